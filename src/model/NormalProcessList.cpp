#include "NormalProcessList.h"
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

TNormalProcessList::TNormalProcessList(const QLocale& locale)
  : FCollator(locale)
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
  if (index < FNames.size() && Compare(FNames.at(index), name) == 0)
    return index;
  FNames.insert(index, name);
  return index;
}

qsizetype TNormalProcessList::IndexOf(const QString& name) const
{
  const qsizetype index = LowerBound(name);
  if (index < FNames.size() && Compare(FNames.at(index), name) == 0)
    return index;
  return -1;
}
