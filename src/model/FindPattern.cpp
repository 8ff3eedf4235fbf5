/*
 * Turns typed text into either an RE2 expression or a list of words, which the matching helpers
 * then use. An expression that fails to compile sets neither, only the error text, so MatchesAll
 * holds.
 */
#include "FindPattern.h"

#include <QRegularExpression>
#include <algorithm>
#include <re2/re2.h>

TFindPattern::TFindPattern(const QString& typed)
{
  const QString t = typed.trimmed();
  // More than two characters are required, so "//" is searched for as a word.
  if (t.size() > 2 && t.startsWith(u'/') && t.endsWith(u'/')) {
    const QByteArray pattern = t.mid(1, t.size() - 2).toUtf8();
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);  // the bar says why
    auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.constData(), size_t(pattern.size())), options);
    if (re->ok())
      FRegex = std::move(re);
    else
      FError = QString::fromStdString(re->error());
    return;
  }
  FWords = t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

bool TFindPattern::RegexIn(const QString& text) const
{
  const QByteArray utf8 = text.toUtf8();
  return re2::RE2::PartialMatch(re2::StringPiece(utf8.constData(), size_t(utf8.size())), *FRegex);
}

// Marks the words found in `text`; true once every word has been found.
bool TFindPattern::Narrows(const TFindPattern& wider) const
{
  if (FRegex || wider.FRegex || FWords.isEmpty() || wider.FWords.isEmpty())
    return false;
  // "bash" narrows "ba", since it contains it.
  return std::all_of(wider.FWords.cbegin(), wider.FWords.cend(), [this](const QString& w) {
    return std::any_of(FWords.cbegin(), FWords.cend(), [&w](const QString& mine) { return mine.contains(w, Qt::CaseInsensitive); });
  });
}

bool TFindPattern::WordsIn(const QString& text, std::vector<bool>& found) const
{
  bool all = true;
  for (qsizetype w = 0; w < FWords.size(); ++w) {
    // Marks carry over from the row's earlier texts, so two words may be found in different ones;
    // `found` needs one entry per word.
    if (!found[size_t(w)])
      found[size_t(w)] = text.contains(FWords[w], Qt::CaseInsensitive);
    all = all && found[size_t(w)];
  }
  return all;
}
