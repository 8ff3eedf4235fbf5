/*
 * Parses the one accepted form of event query into an event kind and a polling interval. Tokenize
 * splits the whole text first, so an unterminated string is refused before the grammar is looked
 * at. Parser then walks the tokens once from left to right with one token of lookahead. Both
 * report errors through Refuse, which throws with a character position.
 */
#include "Wql.h"
#include "Wbem.h"

#include <cmath>
#include <vector>

namespace {

struct Token {
  enum Type { Word, Number, String, Symbol, End } type;
  QString text;
  // Counted from 0 in the query text; for a string it is the opening quote.
  qsizetype pos;
};

[[noreturn]] void Refuse(const QString& why, qsizetype pos)
{
  // Positions are shown from 1: a fault in the first character, at 0, reads "character 1".
  throw EWbemError(QStringLiteral("Invalid query at character %1: %2").arg(pos + 1).arg(why));
}

std::vector<Token> Tokenize(const QString& q)
{
  std::vector<Token> tokens;
  qsizetype i = 0;
  const qsizetype n = q.size();
  while (i < n) {
    const QChar c = q[i];
    if (c.isSpace()) {
      ++i;
    } else if (c.isLetter() || c == u'_') {
      const qsizetype start = i;
      while (i < n && (q[i].isLetterOrNumber() || q[i] == u'_'))
        ++i;
      tokens.push_back({Token::Word, q.mid(start, i - start), start});
    } else if (c.isDigit() || (c == u'.' && i + 1 < n && q[i + 1].isDigit())) {
      const qsizetype start = i;
      // Dots are not counted here: "1.2.3" becomes one token, which the conversion to double
      // refuses later. ".5" is a number too, but a lone dot is a symbol.
      while (i < n && (q[i].isDigit() || q[i] == u'.'))
        ++i;
      tokens.push_back({Token::Number, q.mid(start, i - start), start});
    } else if (c == u'\'' || c == u'"') {
      const qsizetype start = i++;
      // A string ends at the quote character that opened it, so the other kind may stand inside.
      // There are no escapes.
      while (i < n && q[i] != c)
        ++i;
      if (i >= n)
        Refuse(QStringLiteral("unterminated string"), start);
      // Leaves out both quotes: with the opening quote at 10 and the closing one at 13, two
      // characters are taken from 11.
      tokens.push_back({Token::String, q.mid(start + 1, i - start - 1), start});
      ++i;
    } else {
      // Any other character is accepted as a symbol and left to the parser. A sign is one as well,
      // so "WITHIN -1" fails for want of a number.
      tokens.push_back({Token::Symbol, QString(c), i});
      ++i;
    }
  }
  // The end mark gives Peek a valid token even for an empty query, and gives errors at the end of
  // the text a position.
  tokens.push_back({Token::End, QString(), n});
  return tokens;
}

// Each step either consumes the token it expects or throws, so Parse returns only a complete
// result. An object serves one call of Parse, as the position is not reset.
class Parser {
public:
  explicit Parser(const QString& q) : FTokens(Tokenize(q)) {}

  TWqlEventQuery Parse()
  {
    Keyword("SELECT");
    if (!(Peek().type == Token::Symbol && Peek().text == u'*'))
      Refuse(QStringLiteral("only SELECT * is supported"), Peek().pos);
    Next();
    Keyword("FROM");
    const Token cls = Expect(Token::Word, QStringLiteral("an event class"));
    TWqlEventQuery result{};
    if (Is(cls.text, "__InstanceCreationEvent"))
      result.Kind = TProcessEventKind::Creation;
    else if (Is(cls.text, "__InstanceDeletionEvent"))
      result.Kind = TProcessEventKind::Deletion;
    else if (Is(cls.text, "__InstanceModificationEvent"))
      result.Kind = TProcessEventKind::Modification;
    else
      Refuse(QStringLiteral("unsupported event class '%1' (supported: __InstanceCreationEvent, "
                            "__InstanceDeletionEvent, __InstanceModificationEvent)")
                 .arg(cls.text),
             cls.pos);
    // Tested with PeekKeyword instead of Keyword, so that the message can explain why the clause
    // is needed.
    if (!PeekKeyword("WITHIN"))
      Refuse(QStringLiteral("a WITHIN clause is required for intrinsic events on Win32_Process"), Peek().pos);
    Next();
    const Token within = Expect(Token::Number, QStringLiteral("a polling interval in seconds"));
    bool ok = false;
    result.WithinSeconds = within.text.toDouble(&ok);
    // Zero is refused here, as is a number too large for a double. The upper bound is 31536000
    // seconds, or 365 days.
    if (!ok || !(result.WithinSeconds > 0) || !std::isfinite(result.WithinSeconds)
        || result.WithinSeconds > 86400 * 365)
      Refuse(QStringLiteral("invalid WITHIN interval '%1'").arg(within.text), within.pos);
    if (!PeekKeyword("WHERE"))
      Refuse(QStringLiteral("a WHERE TargetInstance ISA 'Win32_Process' clause is required"), Peek().pos);
    Next();
    Keyword("TargetInstance");
    Keyword("ISA");
    const Token isa = Expect(Token::String, QStringLiteral("a quoted class name"));
    if (!Is(isa.text, "Win32_Process"))
      Refuse(QStringLiteral("unsupported class '%1' (supported: Win32_Process)").arg(isa.text), isa.pos);
    // Refuses anything after the class name, such as a further AND condition, instead of ignoring
    // it and reporting more events than were asked for.
    if (Peek().type != Token::End)
      Refuse(QStringLiteral("unexpected '%1'").arg(Peek().text), Peek().pos);
    return result;
  }

private:
  static bool Is(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }
  const Token& Peek() const { return FTokens[FPos]; }
  // Stays on the end mark once it is reached, so FPos remains a valid index.
  Token Next() { return FTokens[FPos < FTokens.size() - 1 ? FPos++ : FPos]; }
  // The type is compared too, so a quoted 'WHERE' does not pass for the keyword.
  bool PeekKeyword(const char* word) const { return Peek().type == Token::Word && Is(Peek().text, word); }
  void Keyword(const char* word)
  {
    if (!PeekKeyword(word))
      Refuse(QStringLiteral("expected %1").arg(QLatin1String(word)), Peek().pos);
    Next();
  }
  Token Expect(Token::Type type, const QString& what)
  {
    // Checked before advancing, so that the error points at the token that does not fit.
    if (Peek().type != type)
      Refuse(QStringLiteral("expected %1").arg(what), Peek().pos);
    return Next();
  }

  std::vector<Token> FTokens;
  size_t FPos = 0;
};

}  // namespace

TWqlEventQuery ParseWqlEventQuery(const QString& query)
{
  return Parser(query).Parse();
}
