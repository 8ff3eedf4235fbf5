#include "VisibleText.h"
#include <algorithm>

namespace {
bool NeedsEscape(char16_t c)
{
  if (c >= 0x20 && c < 0x7F)
    return false;  // printable ASCII, nearly every character of a name or path
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
      || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// "\xHH" for a code below 256, else "\uHHHH"; upper-case digits, as names
// are upper case.
void AppendHex(QString& out, char16_t c)
{
  static const char digits[] = "0123456789ABCDEF";
  const int count = c <= 0xFF ? 2 : 4;
  out += c <= 0xFF ? QLatin1String("\\x") : QLatin1String("\\u");
  for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
    out += QLatin1Char(digits[(c >> shift) & 0xF]);
}
}  // namespace

QString VisibleText(const QString& text)
{
  if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return NeedsEscape(c.unicode()); }))
    return text;
  QString out;
  out.reserve(text.size() + 16);
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (!NeedsEscape(c))
      out += ch;
    else if (c == u'\n')
      out += QLatin1String("\\n");
    else if (c == u'\r')
      out += QLatin1String("\\r");
    else if (c == u'\t')
      out += QLatin1String("\\t");
    else
      AppendHex(out, c);
  }
  return out;
}

QString BoundedText(const QString& text, qsizetype maxBytes)
{
  // Each UTF-16 unit is at most 3 bytes of UTF-8 (a surrogate pair, 4 bytes
  // for two units): a short text needs no count.
  if (text.size() * 3 <= maxBytes)
    return text;
  qsizetype bytes = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    const char16_t c = text[i].unicode();
    const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
    const qsizetype units = pair ? 2 : 1;
    const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (bytes + size > maxBytes)
      break;
    bytes += size;
    i += units;
  }
  return text.left(i);
}
