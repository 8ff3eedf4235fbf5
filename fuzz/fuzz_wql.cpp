// The WQL event-query parser: accepts or refuses with EWbemError, nothing else.
#include "FuzzCommon.h"
#include "platform/wbem/Wbem.h"
#include "platform/wbem/Wql.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  const QString query = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const TWqlEventQuery q = ParseWqlEventQuery(query);
    FUZZ_CHECK(q.WithinSeconds > 0);
  } catch (const EWbemError&) {
  }
  return 0;
}
