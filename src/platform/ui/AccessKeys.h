#pragma once
// Access keys: the underlined letter of a caption, marked by '&', that
// works the control with Alt (or alone in an open menu).
//
// Contract:
// - AccessKeyOf: the letter a caption marks, upper-cased; a null QChar when
//   it marks none ("&&" is a literal ampersand, not a mark).
// - GiveAccessKeys: every entry of `menu` that marks no letter gets one that
//   no other entry of the menu has: the first free letter that starts a
//   word, else the first free letter anywhere; an entry whose letters are
//   all taken keeps its caption. Entries that mark one keep it. For menus
//   whose captions come from a table or from the user's language; call it
//   again after changing the captions.
#include <QChar>
#include <QString>

class QMenu;

QChar AccessKeyOf(const QString& caption);
void GiveAccessKeys(QMenu& menu);
