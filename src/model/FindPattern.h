#pragma once
// What the find bar looks for in a row of the event list.
//
// Typed words must all appear, each in one of the row's texts, case ignored
// (Unicode case folding, the same in every locale). Text written between two
// slashes, "/^ba(sh|t)$/", is a regular expression that one of the row's
// texts must match, case ignored. Nothing typed, or only blanks, matches
// every row. A regular expression that does not compile matches every row
// too, and says why through ErrorText(), so a half-typed pattern never
// empties the list.
//
// Expressions are RE2's (Perl's syntax without backreferences and
// lookaround, which RE2 refuses as not compiling): matching takes time
// linear in the text, so no expression typed, "/(a+)+$/" included, can hold
// the window up.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace re2 {
class RE2;
}

class TFindPattern {
public:
  TFindPattern() = default;
  explicit TFindPattern(const QString& typed);

  // True when every row matches: nothing to look for, or a broken expression.
  bool MatchesAll() const { return FWords.isEmpty() && !FRegex; }
  // True when every row this pattern matches, `wider` matches too: both are
  // words, and each of `wider`'s is within one of these (typing on narrows).
  bool Narrows(const TFindPattern& wider) const;
  // Why the expression does not compile; empty when it does.
  const QString& ErrorText() const { return FError; }

  // `text(i)` gives the row's i-th text, for i below `count`; a text is
  // asked for only when the texts before it did not decide.
  template <typename TextAt>
  bool Matches(int count, TextAt&& text) const;

private:
  bool WordsIn(const QString& text, std::vector<bool>& found) const;
  bool RegexIn(const QString& text) const;

  QStringList FWords;
  std::shared_ptr<const re2::RE2> FRegex;  // shared by the copies: compiled once
  QString FError;
};

template <typename TextAt>
bool TFindPattern::Matches(int count, TextAt&& text) const
{
  if (MatchesAll())
    return true;
  if (FRegex) {
    for (int i = 0; i < count; ++i)
      if (RegexIn(text(i)))
        return true;
    return false;
  }
  std::vector<bool> found(size_t(FWords.size()), false);
  for (int i = 0; i < count; ++i)
    if (WordsIn(text(i), found))
      return true;
  return false;
}
