/*
 * Turns typed text into one regular expression or a list of words, and carries the words found
 * from one text of a row to the next.
 */
#include "FindPattern.h"

TFindPattern::TFindPattern(const QString& typed)
{
  const QString t = typed.trimmed();
  // The size test leaves "//" to be searched as a plain word.
  if (t.size() > 2 && t.startsWith(u'/') && t.endsWith(u'/')) {
    QRegularExpression re(t.mid(1, t.size() - 2), QRegularExpression::CaseInsensitiveOption);
    if (re.isValid()) {
      re.optimize();
      FRegex = std::move(re);
    } else {
      FError = re.errorString();
    }
    return;
  }
  FWords = t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Marks the words found in `text`; true once every word has been found.
bool TFindPattern::WordsIn(const QString& text, std::vector<bool>& found) const
{
  bool all = true;
  for (qsizetype w = 0; w < FWords.size(); ++w) {
    // A word found in an earlier text stays found.
    if (!found[size_t(w)])
      found[size_t(w)] = text.contains(FWords[w], Qt::CaseInsensitive);
    all = all && found[size_t(w)];
  }
  return all;
}
