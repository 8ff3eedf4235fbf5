// The capture helper's record reader and the connector's datagram parser.
#include "FuzzCommon.h"
#include "platform/procfs/ProcEventRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  for (size_t at = 0; at + sizeof(TProcEventRecord) <= size; at += sizeof(TProcEventRecord)) {
    TRawProcEvent e;
    if (DecodeProcEventRecord(data + at, sizeof(TProcEventRecord), e)) {
      FUZZ_CHECK(e.What >= TRawProcEvent::Fork && e.What <= TRawProcEvent::Overflow);
      if (e.What != TRawProcEvent::Overflow)
        FUZZ_CHECK(e.Pid > 0 && e.Tgid > 0);
    }
  }
  std::vector<std::int64_t> seq;
  std::vector<TRawProcEvent> out;
  ParseConnectorDatagram(data, size, seq, out);
  FUZZ_CHECK(seq.size() <= 4096);
  return 0;
}
