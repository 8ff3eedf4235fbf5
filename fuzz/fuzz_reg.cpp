// The .reg reader: any bytes give a hive; writing it and reading it back
// gives the same text.
#include "FuzzCommon.h"
#include "platform/registry/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  const TRegistryHive hive = TRegistryHive::Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  const QByteArray text = hive.Serialize();
  FUZZ_CHECK(TRegistryHive::Parse(text).Serialize() == text);
  return 0;
}
