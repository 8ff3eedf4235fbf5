/*
 * Keeps process names in a sorted QStringList and finds them by binary search, with text helpers
 * that fold, trim and split names. LowerBound gives the place for both Add and IndexOf, so both
 * depend on FNames staying sorted by Compare. IndexOf remembers its results in FAnswers; an
 * insertion or removal shifts indexes, so whatever changes FNames must also clear FAnswers.
 */
#include "NormalProcessList.h"
#include "BoundedText.h"
#include "platform/core/TextEscapes.h"
#include <QFile>
#include <algorithm>

QString AsciiUpper(const QString& text)
{
  QString result = text;
  for (QChar& c : result) {
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z')
      c = QChar(char16_t(u - (u'a' - u'A')));
  }
  return result;
}

QString ListedName(const QString& given)
{
  // The escaping comes last, so its output is neither upper-cased nor cut by the length bound.
  return VisibleText(BoundedText(AsciiUpper(given), kMaxNameBytes));
}

QString TrimControls(const QString& text)
{
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= 32)
    ++first;
  while (last > first && text[last - 1].unicode() <= 32)
    --last;
  // A text of nothing but blanks ends with first == last and gives an empty result. "  a b\t" ends
  // with first 2 and last 5, which gives "a b".
  return text.mid(first, last - first);
}

TNormalProcessList::TNormalProcessList(const QLocale& locale) : FCollator(locale)
{
  FCollator.setCaseSensitivity(Qt::CaseInsensitive);
}

int TNormalProcessList::Compare(const QString& a, const QString& b) const
{
  // ICU still tells i from I in a Turkish locale: fold ASCII case first so
  // that "firefox" finds "FIREFOX" everywhere.
  return FCollator.compare(AsciiUpper(a), AsciiUpper(b));
}

qsizetype TNormalProcessList::LowerBound(const QString& name) const
{
  const auto it = std::lower_bound(FNames.cbegin(), FNames.cend(), name,
                                   [this](const QString& item, const QString& key) { return Compare(item, key) < 0; });
  return it - FNames.cbegin();
}

qsizetype TNormalProcessList::Add(const QString& name)
{
  const qsizetype index = LowerBound(name);
  // The index equals the list's size when every name sorts before this one, so it is tested before
  // the name there is read.
  if (index < FNames.size() && Compare(FNames.at(index), name) == 0)
    return index;
  FNames.insert(index, name);
  FAnswers.clear();
  return index;
}

qsizetype TNormalProcessList::IndexOf(const QString& name) const
{
  constexpr qsizetype kAnswersKept = 512;
  const auto known = FAnswers.constFind(name);
  if (known != FAnswers.cend())
    return *known;
  const qsizetype found = LowerBound(name);
  const qsizetype index = found < FNames.size() && Compare(FNames.at(found), name) == 0 ? found : -1;
  // Misses (-1) are kept too, so a stream of new names would grow the table without end; it is
  // emptied whole at 512 entries.
  if (FAnswers.size() >= kAnswersKept)
    FAnswers.clear();
  FAnswers.insert(name, index);
  return index;
}

QString TNormalProcessList::Text() const
{
  QString text;
  for (const QString& name : FNames) {
    text += name;
    text += QLatin1String("\r\n");
  }
  return text;
}

QStringList SplitTextLines(const QString& text)
{
  QStringList lines;
  const QChar* p = text.constData();
  const QChar* const end = p + text.size();
  while (p < end && *p != u'\0') {
    const QChar* start = p;
    while (p < end && *p != u'\0' && *p != u'\r' && *p != u'\n')
      ++p;
    // Pushed even when empty: "a\r\n\nb" gives "a", "" and "b", as CR LF is skipped as one line
    // end.
    lines << QString(start, p - start);
    if (p < end && *p == u'\r')
      ++p;
    if (p < end && *p == u'\n')
      ++p;
  }
  return lines;
}

void TNormalProcessList::SetText(const QString& text)
{
  Clear();
  // Going through Add sorts the lines and drops repeats, so the list can be shorter than the text.
  for (const QString& line : SplitTextLines(text))
    Add(line);
}

QStringList DefaultProcessNames(const QString& executablePath)
{
  QStringList names = {
      QStringLiteral("MSHTA.EXE"),    QStringLiteral("EXPLORER.EXE"), QStringLiteral("SYSTEM IDLE PROCESS"),
      QStringLiteral("SYSTEM"),       QStringLiteral("UNSECAPP.EXE"), QStringLiteral("SVCHOST.EXE"),
      QStringLiteral("SERVICES.EXE"), QStringLiteral("RPCSS.EXE"),    QStringLiteral("LSASS.EXE"),
      QStringLiteral("CSRSS.EXE"),    QStringLiteral("WMIPRVSE.EXE"), QStringLiteral("SMSS.EXE"),
      QStringLiteral("SNMP.EXE"),     QStringLiteral("WINMGMT.EXE"),
  };
  // Without a slash lastIndexOf gives -1, and mid(0) takes the whole text.
  names << AsciiUpper(executablePath.mid(executablePath.lastIndexOf(u'/') + 1));
  return names;
}

QStringList DefaultProcessNames()
{
  return DefaultProcessNames(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

void RestoreDefaultProcessList(TNormalProcessList& list)
{
  list.Clear();
  for (const QString& name : DefaultProcessNames())
    list.Add(name);
}
