// The /proc stat, cmdline and naming readers.
#include "FuzzCommon.h"
#include "platform/procfs/ProcReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  TProcStat s;
  if (ParseProcStat(reinterpret_cast<const char*>(data), size, s))
    FUZZ_CHECK(s.Comm.size() < size);
  // Name from comm, the file given to exec and the arguments: the input
  // split at its first two NULs.
  const std::string all(reinterpret_cast<const char*>(data), size);
  const auto nul = all.find('\0');
  const std::string comm = all.substr(0, std::min<size_t>(nul, 15));
  const std::string rest = nul == std::string::npos ? std::string() : all.substr(nul + 1);
  const auto second = rest.find('\0');
  const std::string execFile = rest.substr(0, second);
  const std::string cmdline = second == std::string::npos ? std::string() : rest.substr(second + 1);
  const QString name = ProcessNameFrom(std::nullopt, comm, execFile, cmdline);
  FUZZ_CHECK(!name.contains(QChar(u'/')) || comm.find('/') != std::string::npos);
  return 0;
}
