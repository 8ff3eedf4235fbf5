// The normal-process list's reading rule: reading what it wrote gives the
// same list; no name holds a line end or NUL.
#include "FuzzCommon.h"
#include "model/NormalProcessList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  TNormalProcessList list{QLocale(QStringLiteral("en_US"))};
  list.SetText(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
  for (const QString& name : list.Names())
    FUZZ_CHECK(!name.contains(u'\r') && !name.contains(u'\n') && !name.contains(QChar(0)));
  TNormalProcessList again{QLocale(QStringLiteral("en_US"))};
  again.SetText(list.Text());
  FUZZ_CHECK(again.Names() == list.Names());
  for (const QString& name : list.Names())
    FUZZ_CHECK(list.IndexOf(name) >= 0);
  return 0;
}
