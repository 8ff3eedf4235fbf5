/*
 * Reads the line cap from typed text and corrects that text to the allowed range. Parsing is
 * strict, so trailing blanks fail unless they are trimmed first, as the normalizing does.
 */
#include "LineCap.h"
#include "NormalProcessList.h"

std::optional<qint32> ParseInt32(const QString& text)
{
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == u' ')
    ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i < n && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n)
    return std::nullopt;

  // Accumulate in 64 bits and stop as soon as the magnitude leaves the range.
  constexpr qint64 limit = qint64(1) << 31;  // |INT32_MIN|
  qint64 value = 0;
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    // The value is at most 2^31 before each step, so the product cannot overflow 64 bits.
    value = value * base + digit;
    if (value > limit)
      return std::nullopt;
  }
  if (negative)
    value = -value;
  // The loop lets 2147483648 through for either sign; it fits only as a negative number.
  if (value > INT32_MAX || value < INT32_MIN)
    return std::nullopt;
  return static_cast<qint32>(value);
}

qint32 LineCapFromText(const QString& text)
{
  return ParseInt32(text).value_or(kDefaultLineCap);
}

QString NormalizeLineCapText(const QString& text)
{
  const QString trimmed = TrimControls(text);
  const qint32 value = LineCapFromText(trimmed);
  // Empty text would read as the default 1000, hence its own test. "abc" also reads as 1000, so it
  // is returned unchanged.
  if (trimmed.isEmpty() || value < kMinLineCap)
    return QString::number(kMinLineCap);
  if (value > kMaxLineCap)
    return QString::number(kMaxLineCap);
  return trimmed;
}
