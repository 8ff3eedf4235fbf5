#pragma once
#include "ProcessRecord.h"
#include <deque>
#include <memory>

// The in-memory event log: records newest first, the counter that numbers
// them and the pause flag that keeps new ones out. Insertion at the head and
// trimming at the tail cost the same whatever the number of records.
class TEventStore {
public:
  bool FPaused = false;
  qint32 FEventCounter = 0;

  qsizetype Count() const { return qsizetype(FEvents.size()); }
  // Position 0 is the newest record.
  const TProcessRecord& At(qsizetype index) const { return *FEvents[size_t(index)]; }

  // Takes ownership and gives the record its serial; it becomes position 0.
  void InsertHead(std::unique_ptr<TProcessRecord> record);
  // Keeps the `cap` newest records; a negative cap keeps everything.
  void TrimEvents(qint32 cap);
  // Releases every record; the counter is left alone.
  void ClearEvents();

private:
  std::deque<std::unique_ptr<TProcessRecord>> FEvents;
  quint64 FLastSerial = 0;
};

// Sets the pause flag for the lifetime of the guard and then puts back what
// was there, as Clear and the report build do.
class TPauseGuard {
public:
  explicit TPauseGuard(TEventStore& store) : FStore(store), FSaved(store.FPaused) { store.FPaused = true; }
  ~TPauseGuard() { FStore.FPaused = FSaved; }
  TPauseGuard(const TPauseGuard&) = delete;
  TPauseGuard& operator=(const TPauseGuard&) = delete;

private:
  TEventStore& FStore;
  bool FSaved;
};
