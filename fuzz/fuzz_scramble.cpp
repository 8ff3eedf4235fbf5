// UnscrambleFromHex on any text, and the scramble round trip.
#include "FuzzCommon.h"
#include "settings/Scramble.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  const QByteArray key = "QuistelWendleHexA";
  const QString hex = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  // Two characters make one byte whether or not they are hex digits, and an odd last one adds
  // nothing: five characters give two bytes.
  FUZZ_CHECK(UnscrambleFromHex(key, hex).size() == hex.size() / 2);
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  FUZZ_CHECK(UnscrambleFromHex(key, ScrambleToHex(key, bytes)) == bytes);
  return 0;
}
