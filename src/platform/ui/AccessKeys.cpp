/*
 * Reads and writes the '&' marks of menu captions. GiveAccessKeys goes over the entries twice: it
 * first gathers the letters that captions already mark, then gives unmarked captions letters
 * outside that set, so a mark further down the menu also binds the entries above it.
 */
#include "AccessKeys.h"

#include <QAction>
#include <QMenu>
#include <QSet>

QChar AccessKeyOf(const QString& caption)
{
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&')
      continue;
    if (caption[i + 1] != u'&')
      return caption[i + 1].toUpper();
    ++i;  // "&&": a literal ampersand
  }
  return {};
}

void GiveAccessKeys(QMenu& menu)
{
  QSet<QChar> taken;
  const QList<QAction*> actions = menu.actions();
  for (const QAction* a : actions)
    if (const QChar key = AccessKeyOf(a->text()); !key.isNull())
      taken.insert(key);
  for (QAction* a : actions) {
    const QString caption = a->text();
    if (a->isSeparator() || caption.isEmpty() || !AccessKeyOf(caption).isNull())
      continue;
    qsizetype at = -1;
    // Word starts are tried first, then any letter. With F taken, "File" finds nothing in the
    // first round and becomes "F&ile" in the second.
    for (const bool wordStart : {true, false}) {
      for (qsizetype i = 0; i < caption.size() && at < 0; ++i) {
        const QChar c = caption[i];
        const bool startsWord = i == 0 || !caption[i - 1].isLetterOrNumber();
        if (c.isLetterOrNumber() && (startsWord || !wordStart) && !taken.contains(c.toUpper()))
          at = i;
      }
      if (at >= 0)
        break;
    }
    if (at < 0)
      continue;
    taken.insert(caption[at].toUpper());
    a->setText(QString(caption).insert(at, u'&'));
  }
}
