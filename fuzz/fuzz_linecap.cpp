// The line-cap conversion against a plain reference, and the edit's
// key-release rule, which must leave its own result unchanged.
#include "FuzzCommon.h"
#include "model/LineCap.h"
#include <string>

namespace {
std::optional<qint32> Reference(const std::string& s)
{
  // Spaces are skipped at the front and nowhere else; a tab or a trailing space fails the digit
  // test below.
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos)
    return std::nullopt;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-')
    negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    // The prefixes $, x and 0x all mean hexadecimal, after the sign if there is one: "-$10" is
    // -16. A lone "0" has no second character and stays decimal.
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size())
    return std::nullopt;
  long double v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d = c >= '0' && c <= '9'             ? c - '0'
        : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
        : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (d < 0)
      return std::nullopt;
    v = v * base + d;
    // Far above the 32-bit range, so stopping here cannot refuse a valid number, and long input
    // cannot grow the value without bound.
    if (v > 1e12L)
      return std::nullopt;
  }
  if (negative)
    v = -v;
  // Tested after the sign is applied, because the range is uneven: -2147483648 passes, 2147483648
  // does not.
  if (v > 2147483647.0L || v < -2147483648.0L)
    return std::nullopt;
  return qint32(v);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  const std::string s(reinterpret_cast<const char*>(data), size);
  bool ascii = true;
  for (const char c : s)
    ascii = ascii && uchar(c) < 0x80;
  // The reference works on bytes, so the two are compared on ASCII input alone.
  if (ascii)
    FUZZ_CHECK(ParseInt32(QString::fromLatin1(s.data(), qsizetype(s.size()))) == Reference(s));
  const QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
  const QString normal = NormalizeLineCapText(text);
  FUZZ_CHECK(NormalizeLineCapText(normal) == normal);
  return 0;
}
