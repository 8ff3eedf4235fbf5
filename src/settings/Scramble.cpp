/*
 * Turns bytes into scrambled hex text and back; both directions apply the same XOR by byte
 * position, so the same key undoes it, and an empty key leaves plain hex.
 */
#include "Scramble.h"

QString ScrambleToHex(const QByteArray& key, const QByteArray& text)
{
  static const char digits[] = "0123456789abcdef";
  QString out;
  out.reserve(text.size() * 2);
  for (qsizetype i = 0; i < text.size(); ++i) {
    uchar b = uchar(text[i]);
    if (!key.isEmpty())
      b ^= uchar(key[i % key.size()]);
    out += QLatin1Char(digits[b >> 4]);
    out += QLatin1Char(digits[b & 0xF]);
  }
  return out;
}

namespace {
int HexDigit(QChar c)
{
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9')
    return u - u'0';
  if (u >= u'a' && u <= u'f')
    return u - u'a' + 10;
  if (u >= u'A' && u <= u'F')
    return u - u'A' + 10;
  return -1;
}
}  // namespace

QByteArray UnscrambleFromHex(const QByteArray& key, const QString& hex)
{
  QByteArray out;
  out.reserve(hex.size() / 2);
  for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    // The 0x20 goes in before the XOR, so an unreadable pair still yields one byte and the bytes
    // after it keep their key positions.
    uint b = high < 0 || low < 0 ? 0x20u : uint(high * 16 + low);
    const qsizetype index = i / 2;
    if (!key.isEmpty())
      b ^= uchar(key[index % key.size()]);
    out += char(b);
  }
  return out;
}
