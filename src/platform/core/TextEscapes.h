#pragma once
// Texts any user can choose (program names, paths, arguments) as a line of
// the list, the report or a log may show them: a line end or other control
// character in one must never make one record look like two, and the text
// shown must still name one text only. Linux names are bytes, and not all
// bytes are UTF-8: such a byte is kept, never turned into U+FFFD (two names
// would look alike, and a shell given the command line would get another
// argument).
#include <QByteArray>
#include <QString>

// Bytes the system gave (a name, a path, arguments) as text: UTF-8, and
// each byte that is no part of a UTF-8 character kept as the lone surrogate
// U+DC80..U+DCFF (as Python's "surrogateescape"), so that the escapes below
// show it as "\xHH".
QString SystemText(const char* bytes, qsizetype size);
inline QString SystemText(const QByteArray& bytes)
{
  return SystemText(bytes.constData(), bytes.size());
}

// The text with each control character written as a visible escape: "\n",
// "\r", "\t", "\xHH" for the other C0 controls and DEL, "\uHHHH" for the C1
// controls, the line and paragraph separators and the bidirectional
// controls (they break or reorder a line in some readers), and "\xHH" for a
// byte kept by SystemText (as a shell reads "\xHH": a byte); a backslash is
// written "\\", so that no two texts look alike. A text without either
// stays as it is.
QString VisibleText(const QString& text);

// The text that VisibleText showed as `shown`.
QString RealText(const QString& shown);

// The text in UTF-8, for a file: a byte kept by SystemText, which no UTF-8
// can hold, is written as its escape "\xHH", as the list shows it.
QByteArray Utf8Text(QStringView text);

// One argument as a shell needs it typed: as it is where every character is
// plain, in single quotes where a blank or a shell character needs them
// ('two words', 'it'\''s', ''), and in $'...' where a control character or
// a byte that is not UTF-8 does ($'new\nline', $'bad\xFF'), with the
// escapes VisibleText writes.
void AppendShellWord(QString& out, QStringView argument);
