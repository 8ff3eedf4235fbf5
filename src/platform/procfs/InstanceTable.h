#pragma once
// The table of what the process source knows: every PID of /proc it has
// seen, as an instance (reported) or a kernel thread (never reported, but
// known, so that a scan reads it as cheaply as a process), with the files
// and clocks a scan keeps for it; and the memory of instances reported gone.
//
// Contract:
// - One entry per PID. An instance is keyed by (PID, start time): the entry
//   under a PID is the instance whose start time it holds, and Remember()
//   with another start time replaces it (its held files go with it).
// - Scans work in generations: BeginScan() starts one, MarkSeen() records
//   that an entry was seen in it, CullUnseen() ends it by removing every
//   entry not seen, reporting each instance among them as deleted and
//   remembering it gone.
// - Gone memory: an instance reported gone is remembered by (PID, start
//   time) for as long as /proc still shows its entry (a zombie whose parent
//   reaps it late, for minutes) and at least kGoneMemoryMs, so that neither
//   a scan nor a late event (after an overflow) brings it back. A new fork
//   of the PID forgets it at once. It keeps the instance's last snapshot
//   where given, for kGoneSnapshotMs and at least until the next scan (so
//   memory grows with the processes gone in that time: a storm of 2,000
//   programs a second leaves thousands).
#include "ProcReader.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// What the table keeps of every PID it knows, reported or not.
struct TTracked {
  std::uint64_t StartTicks = 0;
  std::uint64_t Generation = 0;
  std::uint64_t RunTimeNs = 0;  // read just before the last stat; 0: unknown
  std::optional<clockid_t> Clock;  // of whatever process has the PID
  // What the kernel's task list said of it when its stat was last read
  // (TaskPrint); 0: not known.
  std::uint64_t TaskPrint = 0;
  TProcFile StatFile;
};

struct TInstance : TTracked {
  std::shared_ptr<const TProcSnapshot> Snapshot;
};

class TInstanceTable {
public:
  static constexpr qint64 kGoneMemoryMs = 10000;
  // How long the last snapshot of an instance reported gone is kept, to
  // name a child of it learnt of later: longer than a fork is held
  // (kGoneForkWaitMs, 1 s), much less than the memory of the key, which
  // costs a tenth as much.
  static constexpr qint64 kGoneSnapshotMs = 3000;

  TInstance* Find(qint32 pid);
  // The name of the instance under the PID; empty when none is known.
  QString NameOf(qint32 pid) const;
  // Sets the snapshot's parent name from the table where it is not that of
  // its parent PID yet: once per instance, and again when it is adopted.
  void NameParent(TProcSnapshot& snap, qint32 oldParentPid = 0) const;
  TTracked* FindKernelThread(qint32 pid);
  // Whether the PID is known at all, as an instance or a kernel thread.
  bool Knows(qint32 pid) const { return FInstances.count(pid) || FKernelThreads.count(pid); }
  size_t Size() const { return FInstances.size() + FKernelThreads.size(); }
  // Calls `fn` with every known PID, and with those of instances reported
  // gone that the last scan still found in /proc or that were reported
  // gone since.
  void ForEachPid(const std::function<void(qint32)>& fn) const;
  // Calls `fn` with the PID and entry of every instance.
  void ForEachInstance(const std::function<void(qint32, const TTracked&)>& fn) const
  {
    for (const auto& [pid, inst] : FInstances)
      fn(pid, inst);
  }
  // Whether ForEachPid() calls `fn` with the PID as that of an instance
  // reported gone.
  bool VisitsGone(qint32 pid) const;

  // Records `snap` as the instance under its PID, seen in this generation.
  void Remember(std::shared_ptr<const TProcSnapshot> snap);
  // Adds an entry that a scan read; `tracked` keeps its files and clocks.
  void AddInstance(std::shared_ptr<const TProcSnapshot> snap, TTracked tracked);
  void AddKernelThread(qint32 pid, TTracked tracked);
  // Removes the instance under the PID and returns it (no snapshot when
  // there was none).
  TInstance TakeInstance(qint32 pid);
  TTracked TakeKernelThread(qint32 pid);

  std::uint64_t BeginScan() { return ++FGeneration; }
  std::uint64_t Generation() const { return FGeneration; }
  void MarkSeen(TTracked& t) const { t.Generation = FGeneration; }
  void CullUnseen(std::vector<TProcessEvent>* events, qint64 nowMs);

  // `startTicks` 0: not known (gone before its stat could be read).
  // `last`: what it was last known as, which names a child of it that is
  // only learnt of later.
  void RememberGone(qint32 pid, std::uint64_t startTicks, qint64 nowMs,
                    std::shared_ptr<const TProcSnapshot> last = nullptr);
  // The last snapshot of the instance under the PID reported gone lately,
  // where it was kept.
  const TProcSnapshot* GoneSnapshot(qint32 pid) const;
  void ForgetGone(qint32 pid) { FGone.erase(pid); }
  // Whether an instance under the PID was reported gone lately.
  bool WasReportedGone(qint32 pid) const { return FGone.count(pid) != 0; }
  // For a scan that finds the PID in /proc with this start time: whether
  // that is an instance already reported gone (its memory then lasts on).
  bool StillShowsGone(qint32 pid, std::uint64_t startTicks);

  void Clear();

private:
  std::unordered_map<qint32, TInstance> FInstances;
  std::unordered_map<qint32, TTracked> FKernelThreads;
  struct Gone {
    std::uint64_t StartTicks;
    std::uint64_t SeenGeneration;
    qint64 AtMs;
    std::shared_ptr<const TProcSnapshot> Last;
  };
  std::unordered_map<qint32, Gone> FGone;
  bool Visited(qint32 pid, const Gone& g) const;
  std::uint64_t FGeneration = 0;
};
