#pragma once
#include "ProcessRecord.h"
#include <deque>
#include <memory>

// The in-memory event log: records newest first, the counter that numbers
// them and the pause flag that keeps new ones out. Insertion at the head and
// trimming at the tail cost the same whatever the number of records.
//
// Rules it keeps: numbers count every event taken in, from 1 after a Clear,
// and a number once given is never given again before the next Clear (an
// event that fails after it took its number leaves a gap); serials are never
// reused for the run. The pause flag is only a flag: the intake asks it.
// A record stays where it is (references to it hold) until it is trimmed
// or cleared.
class TEventStore {
public:
  TEventStore() = default;
  TEventStore(const TEventStore&) = delete;
  TEventStore& operator=(const TEventStore&) = delete;
  ~TEventStore();

  qsizetype Count() const { return qsizetype(FCount); }
  // Position 0 is the newest record.
  const TProcessRecord& At(qsizetype index) const { return Slot(size_t(index)); }

  bool Paused() const { return FPaused; }
  void SetPaused(bool paused) { FPaused = paused; }

  // Counts one event and gives its number (1 for the first after a Clear).
  qint32 NextNumber() { return ++FLastNumber; }
  // The number the last event took; 0 when none since the last Clear.
  qint32 LastNumber() const { return FLastNumber; }

  // Takes the record and gives it its serial; it becomes position 0.
  void InsertHead(std::unique_ptr<TProcessRecord> record);
  // Keeps the `cap` newest records; a negative cap keeps everything.
  void TrimEvents(qint32 cap);
  // Releases every record; the numbering goes on.
  void ClearEvents();
  // Releases every record; the next event is number 1 again.
  void Clear();

private:
  // Records are kept in blocks of this many, filled from their end, the
  // newest block first. A window keeps thousands of records for hours while
  // storms of events come and go around them: one chunk each would leave
  // them spread over every page the storm's short-lived data took, and the
  // allocator could give none of those pages back.
  static constexpr size_t kBlock = 64;
  struct TBlock {
    alignas(TProcessRecord) unsigned char Bytes[kBlock * sizeof(TProcessRecord)];
    TProcessRecord* At(size_t i) { return reinterpret_cast<TProcessRecord*>(Bytes) + i; }
  };
  TProcessRecord& Slot(size_t index) const
  {
    const size_t at = FFront + index;
    return *FBlocks[at / kBlock]->At(at % kBlock);
  }
  void PopBack();

  std::deque<std::unique_ptr<TBlock>> FBlocks;
  std::unique_ptr<TBlock> FSpare;  // a block emptied by trimming, for the next head
  size_t FFront = 0;  // where the newest record is in the first block
  size_t FCount = 0;
  quint64 FLastSerial = 0;
  qint32 FLastNumber = 0;
  bool FPaused = false;
};

// Sets the pause flag for the lifetime of the guard and then puts back what
// was there, as Clear and the report build do.
class TPauseGuard {
public:
  explicit TPauseGuard(TEventStore& store) : FStore(store), FSaved(store.Paused()) { store.SetPaused(true); }
  ~TPauseGuard() { FStore.SetPaused(FSaved); }
  TPauseGuard(const TPauseGuard&) = delete;
  TPauseGuard& operator=(const TPauseGuard&) = delete;

private:
  TEventStore& FStore;
  bool FSaved;
};
