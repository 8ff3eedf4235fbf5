#include "TextEscapes.h"
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {
bool IsControl(char16_t c)
{
  if (c >= 0x20 && c < 0x7F)
    return false;  // printable ASCII, nearly every character of a name or path
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
      || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

bool NeedsEscape(QChar c)
{
  return c == u'\\' || IsControl(c.unicode());
}

// "\xHH" for a code below 256, else "\uHHHH"; upper-case digits, as names
// are upper case. A shell reads "\xHH" as a byte, not a character: for it a
// C1 control is "\u00HH".
void AppendHex(QString& out, char16_t c, bool forShell)
{
  static const char digits[] = "0123456789ABCDEF";
  const bool byte = c < 0x80 || (c <= 0xFF && !forShell);
  const int count = byte ? 2 : 4;
  out += byte ? QLatin1String("\\x") : QLatin1String("\\u");
  for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
    out += QLatin1Char(digits[(c >> shift) & 0xF]);
}

void AppendEscaped(QString& out, QChar ch, bool forShell)
{
  const char16_t c = ch.unicode();
  if (c == u'\\')
    out += QLatin1String("\\\\");
  else if (c == u'\n')
    out += QLatin1String("\\n");
  else if (c == u'\r')
    out += QLatin1String("\\r");
  else if (c == u'\t')
    out += QLatin1String("\\t");
  else if (IsControl(c))
    AppendHex(out, c, forShell);
  else
    out += ch;
}

// The value of upper-case hex digits, -1 where one is not.
int HexValue(QStringView digits)
{
  int value = 0;
  for (const QChar ch : digits) {
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
      value = value * 16 + (c - u'0');
    else if (c >= u'A' && c <= u'F')
      value = value * 16 + (c - u'A' + 10);
    else
      return -1;
  }
  return value;
}
}  // namespace

QString VisibleText(const QString& text)
{
  if (std::none_of(text.cbegin(), text.cend(), NeedsEscape))
    return text;
  QString out;
  out.reserve(text.size() + 16);
  for (const QChar ch : text)
    AppendEscaped(out, ch, false);
  return out;
}

QString RealText(const QString& shown)
{
  if (!shown.contains(u'\\'))
    return shown;
  QString out;
  out.reserve(shown.size());
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const QChar c = shown[i];
    const QChar next = i + 1 < shown.size() ? shown[i + 1] : QChar();
    const qsizetype digits = next == u'x' ? 2 : next == u'u' ? 4 : 0;
    const bool whole = digits && i + 2 + digits <= shown.size();
    const int code = whole ? HexValue(QStringView(shown).mid(i + 2, digits)) : -1;
    if (c != u'\\') {
      out += c;
    } else if (next == u'\\' || next == u'n' || next == u'r' || next == u't') {
      out += next == u'n' ? u'\n' : next == u'r' ? u'\r' : next == u't' ? u'\t' : u'\\';
      ++i;
    } else if (code >= 0) {
      out += QChar(char16_t(code));
      i += 1 + digits;
    } else {
      out += c;  // no escape VisibleText writes
    }
  }
  return out;
}

void AppendShellWord(QString& out, QStringView argument)
{
  // Characters a shell reads as part of a word, looked up: every argument
  // of every program started passes here.
  static const auto plainAscii = [] {
    std::array<bool, 128> table{};
    for (int c = 0; c < 128; ++c)
      table[size_t(c)] = std::isalnum(c) || (c && std::strchr("_@%+=:,./-", c));
    return table;
  }();
  const auto plain = [](QChar ch) {
    const char16_t c = ch.unicode();
    return c < 0x80 ? plainAscii[c] : !IsControl(c);
  };
  if (!argument.isEmpty() && std::all_of(argument.cbegin(), argument.cend(), plain)) {
    out += argument;
    return;
  }
  if (std::none_of(argument.cbegin(), argument.cend(), [](QChar c) { return IsControl(c.unicode()); })) {
    out += u'\'';
    for (const QChar c : argument)
      out += c == u'\'' ? QStringLiteral("'\\''") : QString(c);
    out += u'\'';
    return;
  }
  out += QLatin1String("$'");
  for (const QChar c : argument) {
    if (c == u'\'')
      out += QLatin1String("\\'");
    else
      AppendEscaped(out, c, true);
  }
  out += u'\'';
}
