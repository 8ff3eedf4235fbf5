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

// A surrogate that is not half of a pair: a byte SystemText kept, or (from
// elsewhere) a unit no UTF-8 holds.
bool IsLoneSurrogate(QStringView text, qsizetype i)
{
  const char16_t c = text[i].unicode();
  if (QChar::isHighSurrogate(c))
    return i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode());
  if (QChar::isLowSurrogate(c))
    return i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode());
  return false;
}

bool IsKeptByte(char16_t c)
{
  return c >= 0xDC80 && c <= 0xDCFF;
}

bool NeedsEscape(QStringView text, qsizetype i)
{
  const char16_t c = text[i].unicode();
  return c == u'\\' || IsControl(c) || (QChar::isSurrogate(c) && IsLoneSurrogate(text, i));
}

bool AnyNeedsEscape(QStringView text)
{
  for (qsizetype i = 0; i < text.size(); ++i)
    if (NeedsEscape(text, i))
      return true;
  return false;
}

// `count` upper-case hex digits of `value`, as names are upper case.
void AppendHex(QString& out, unsigned value, int count)
{
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
    out += QLatin1Char(digits[(value >> shift) & 0xF]);
}

// The escape of text[i] (or the character itself): "\xHH" stands for a
// byte, as a shell reads it, so a character past ASCII is "\uHHHH".
void AppendEscaped(QString& out, QStringView text, qsizetype i)
{
  const char16_t c = text[i].unicode();
  if (c == u'\\') {
    out += QLatin1String("\\\\");
  } else if (c == u'\n') {
    out += QLatin1String("\\n");
  } else if (c == u'\r') {
    out += QLatin1String("\\r");
  } else if (c == u'\t') {
    out += QLatin1String("\\t");
  } else if (QChar::isSurrogate(c) && IsLoneSurrogate(text, i) && IsKeptByte(c)) {
    out += QLatin1String("\\x");
    AppendHex(out, c - 0xDC00u, 2);
  } else if (c < 0x80 && IsControl(c)) {
    out += QLatin1String("\\x");
    AppendHex(out, c, 2);
  } else if (IsControl(c) || (QChar::isSurrogate(c) && IsLoneSurrogate(text, i))) {
    out += QLatin1String("\\u");
    AppendHex(out, c, 4);
  } else {
    out += text[i];
  }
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

QString SystemText(const char* bytes, qsizetype size)
{
  // Nearly every text is valid UTF-8, which Qt decodes with no U+FFFD
  // unless the bytes hold one.
  QString text = QString::fromUtf8(bytes, size);
  if (!text.contains(QChar(QChar::ReplacementCharacter)))
    return text;
  QString out;
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (qsizetype i = 0; i < size;) {
    const unsigned char lead = p[i];
    const int more = lead < 0x80                     ? 0
                   : lead >= 0xC2 && lead <= 0xDF ? 1
                   : lead >= 0xE0 && lead <= 0xEF ? 2
                   : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                   : -1;
    char32_t code = more == 0 ? lead : more == 1 ? lead & 0x1Fu : more == 2 ? lead & 0x0Fu : lead & 0x07u;
    bool whole = more >= 0 && i + more < size;
    for (int k = 1; whole && k <= more; ++k) {
      whole = (p[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (p[i + k] & 0x3Fu);
    }
    // No longer form than needed, no surrogate, nothing past U+10FFFF.
    whole = whole && !(more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
         && !(more == 3 && (code < 0x10000 || code > 0x10FFFF));
    if (!whole) {
      out += QChar(char16_t(0xDC00 + lead));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      out += QChar(QChar::highSurrogate(code));
      out += QChar(QChar::lowSurrogate(code));
    } else {
      out += QChar(char16_t(code));
    }
    i += 1 + more;
  }
  return out;
}

QString VisibleText(const QString& text)
{
  if (!AnyNeedsEscape(text))
    return text;
  QString out;
  out.reserve(text.size() + 16);
  for (qsizetype i = 0; i < text.size(); ++i)
    AppendEscaped(out, text, i);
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
      // "\xHH" past ASCII is a byte that was no UTF-8.
      out += QChar(char16_t(digits == 2 && code >= 0x80 ? 0xDC00 + code : code));
      i += 1 + digits;
    } else {
      out += c;  // no escape VisibleText writes
    }
  }
  return out;
}

QByteArray Utf8Text(QStringView text)
{
  const auto lone = [&](qsizetype i) {
    return QChar::isSurrogate(text[i].unicode()) && IsLoneSurrogate(text, i);
  };
  qsizetype i = 0;
  while (i < text.size() && !lone(i))
    ++i;
  if (i == text.size())
    return text.toUtf8();
  QByteArray out = text.first(i).toUtf8();
  for (qsizetype from = i; i <= text.size(); ++i) {
    if (i < text.size() && !lone(i))
      continue;
    out += text.sliced(from, i - from).toUtf8();
    if (i < text.size()) {
      QString escape;
      AppendEscaped(escape, text, i);
      out += escape.toLatin1();
    }
    from = i + 1;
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
  const auto plain = [&](qsizetype i) {
    const char16_t c = argument[i].unicode();
    return c < 0x80 ? plainAscii[c] : !IsControl(c) && !(QChar::isSurrogate(c) && IsLoneSurrogate(argument, i));
  };
  bool allPlain = !argument.isEmpty();
  bool escapes = false;  // a character no quotes but $'...' can hold
  for (qsizetype i = 0; i < argument.size(); ++i) {
    if (plain(i))
      continue;
    allPlain = false;
    const char16_t c = argument[i].unicode();
    escapes = escapes || IsControl(c) || (QChar::isSurrogate(c) && IsLoneSurrogate(argument, i));
  }
  if (allPlain) {
    out += argument;
    return;
  }
  if (!escapes) {
    out += u'\'';
    for (const QChar c : argument)
      out += c == u'\'' ? QStringLiteral("'\\''") : QString(c);
    out += u'\'';
    return;
  }
  out += QLatin1String("$'");
  for (qsizetype i = 0; i < argument.size(); ++i) {
    if (argument[i] == u'\'')
      out += QLatin1String("\\'");
    else
      AppendEscaped(out, argument, i);
  }
  out += u'\'';
}
