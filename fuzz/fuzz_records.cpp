// The capture helper's record reader and the connector's datagram parser.
#include "FuzzCommon.h"
#include "platform/procfs/ProcEventRecord.h"

// Runs the same bytes through both parsers: first as back-to-back records until one does not
// decode, then whole as a single datagram.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
  // A stream of records, as the helper's reader takes it.
  for (size_t at = 0; at < size;) {
    TRawProcEvent e;
    size_t used = 0;
    if (DecodeProcEventRecord(data + at, size - at, e, used) != TDecode::Ok)
      break;
    // Each record takes at least a head's length, so the loop always advances, and no more than
    // what is left, so size - at cannot wrap below zero.
    FUZZ_CHECK(used >= sizeof(TProcEventRecordHead) && used <= size - at);
    FUZZ_CHECK(e.What >= TRawProcEvent::Fork && e.What <= TRawProcEvent::Hello);
    if (e.What == TRawProcEvent::Hello)
      FUZZ_CHECK(e.Pid == kHelloConnector || e.Pid == kHelloKernel);
    else if (e.What != TRawProcEvent::Overflow)
      FUZZ_CHECK(e.Pid > 0 && e.Tgid > 0);
    FUZZ_CHECK(e.Lost == 0 || e.What == TRawProcEvent::Overflow);
    FUZZ_CHECK(!e.Withheld || e.What == TRawProcEvent::Exec || e.What == TRawProcEvent::Exit);
    FUZZ_CHECK(e.Identity.Comm.size() <= kMaxIdentityComm && e.Identity.ExePath.size() <= kMaxIdentityPath
               && e.Identity.Cmdline.size() <= kMaxIdentityPath && e.Identity.Stat.size() <= kMaxIdentityStat
               && (e.Identity.HasUserId || e.Identity.UserId == 0));
    // What decodes encodes to the same bytes.
    std::string again;
    EncodeProcEventRecord(e, again);
    FUZZ_CHECK(again.size() == used && std::memcmp(again.data(), data + at, used) == 0);
    at += used;
  }
  std::vector<std::int64_t> seq;
  std::vector<TRawProcEvent> out;
  // The parsed events are not looked at; beyond running the parser on these bytes, only the size
  // of seq is held to a bound.
  ParseConnectorDatagram(data, size, seq, out);
  FUZZ_CHECK(seq.size() <= 4096);
  return 0;
}
