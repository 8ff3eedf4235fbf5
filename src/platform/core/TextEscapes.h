#pragma once
// Texts any user can choose (program names, paths, arguments) as a line of
// the list, the report or a log may show them: a line end or other control
// character in one must never make one record look like two, and the text
// shown must still name one text only.
#include <QString>

// The text with each control character written as a visible escape: "\n",
// "\r", "\t", "\xHH" for the other C0 and C1 controls and DEL, and "\uHHHH"
// for the line and paragraph separators and the bidirectional controls (they
// break or reorder a line in some readers); a backslash is written "\\", so
// that no two texts look alike. A text without either stays as it is.
QString VisibleText(const QString& text);

// The text that VisibleText showed as `shown`.
QString RealText(const QString& shown);

// One argument as a shell needs it typed: as it is where every character is
// plain, in single quotes where a blank or a shell character needs them
// ('two words', 'it'\''s', ''), and in $'...' where a control character
// does ($'new\nline'), with the escapes VisibleText writes (a C1 control
// as "\u00HH": a shell reads "\xHH" as a byte).
void AppendShellWord(QString& out, QStringView argument);
