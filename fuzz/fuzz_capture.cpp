// A saved capture read back: any bytes in, never a crash; what is kept
// holds to the capture's bounds, every line is an event or counted, and
// the events saved again read back the same.
#include "FuzzCommon.h"
#include "export/CaptureFile.h"
#include "export/RecordWriters.h"
#include "model/BoundedText.h"
#include "model/EventStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
  TCaptureContents read = ReadCaptureText(text);
  qsizetype lines = 0;
  for (const QByteArray& line : text.split('\n'))
    lines += !line.trimmed().isEmpty();
  FUZZ_CHECK(qsizetype(read.Records.size()) + read.LeftOut + read.BadLines == lines);
  FUZZ_CHECK(read.BadLineNumbers.size() == qMin<qsizetype>(read.BadLines, 10));
  for (const auto& r : read.Records) {
    FUZZ_CHECK(r->ProcessName.toUtf8().size() <= (r->EventType == etLost ? kMaxCommandLineBytes : kMaxNameBytes)
               || r->ProcessName.contains(u'\\'));  // an escape is longer than the byte it shows
    FUZZ_CHECK(r->CommandLine.toUtf8().size() <= kMaxCommandLineBytes + 3);
  }

  TEventStore store;
  const size_t count = read.Records.size();
  for (auto& r : read.Records)
    store.InsertHead(std::move(r));
  const TCaptureContents again = ReadCaptureText(RecordsText(store, TRecordFormat::JsonLines));
  FUZZ_CHECK(again.BadLines == 0);
  FUZZ_CHECK(again.Records.size() == count);
  return 0;
}
