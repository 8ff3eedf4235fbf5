#pragma once
// The /proc scan: brings the table of instances up to date with what /proc
// shows now, and says what changed.
//
// Contract:
// - A scan prepares the table (a new generation), walks the PIDs of /proc,
//   and culls what it did not see: a new instance gives a Creation, one gone
//   a Deletion carrying its last snapshot, one whose name, parent or
//   counters changed a Modification. A PID that holds another process than
//   before (another start time) is a Deletion of the old instance and a
//   Creation of the new one.
// - Which PIDs: /proc is listed on the first scan, after a wrap of the PID
//   counter, when more PIDs were handed out since the last scan than
//   kMaxProbedPids or a quarter of the PIDs known (a probe costs about
//   three times what a listed PID costs), and every kListEveryScans scans;
//   otherwise the scan looks at the known PIDs and probes each PID handed
//   out since the last scan.
// - Kernel threads are read on listings and where their PID was handed out
//   since the last scan (another may have it now); a scan between listings
//   takes a known one as it was.
// - What is read: the stat of a known process only when one of its threads
//   has run since the last read, on every kFullReadEveryScans-th scan, and
//   on the scan after its parent ended (an adopted process has a new
//   parent); through a held file where the descriptor limit allows. Path
//   and command line only for a new instance or after an exec (comm
//   changed). What others change in a sleeping process is so reported
//   within kFullReadEveryScans scans.
// - PIDs the caller holds (forks in their grace period) are left alone, and
//   so are instances already reported gone that /proc still shows.
// - Given the kernel's task list (KernelTaskList.h), a scan takes its PIDs
//   from it instead of /proc, and reads the stat of a known process only
//   where its entry differs from the one of the stat's last read (run time,
//   parent, priority, threads, memory, name): no CPU clocks, no probes, no
//   listing, no full reads (what others change in a sleeping process shows
//   in its entry). What it reports is what the scan of /proc reports: the
//   same reads make the same snapshots.
#include "InstanceTable.h"
#include "KernelTaskList.h"

#include <functional>

class TProcScanner {
public:
  static constexpr qint32 kMaxProbedPids = 64;
  static constexpr int kListEveryScans = 10;
  static constexpr std::uint64_t kFullReadEveryScans = 8;

  TProcScanner(const TProcReader& reader, TInstanceTable& table) : FReader(reader), FTable(table) {}

  // `events` may be null: the baseline reports nothing.
  // `tasks`: the kernel's task list, read just now; null: /proc is read.
  void Scan(std::vector<TProcessEvent>* events, qint64 nowMs, const std::function<bool(qint32)>& isHeld,
            const std::vector<TTaskEntry>* tasks = nullptr);
  // What of a task list's entry tells a change: equal when none of the
  // fields a stat would show differently did.
  static std::uint64_t TaskPrint(const TTaskEntry& t);
  // Number of processes the last scan looked at.
  size_t LastScanCount() const { return FPids.size(); }
  // Forgets the PID counter: the next scan lists /proc.
  void Reset();

  // A new process that started after `startTicks` (clock ticks since boot)
  // is left to the event feed, which has not yet passed its start and will
  // report it named at its exec (the scan would find a zombie, or a process
  // between fork and exec); 0 leaves none.
  void SetFeedHorizon(std::uint64_t startTicks) { FFeedHorizon = startTicks; }

private:
  std::uint64_t FFeedHorizon = 0;
  std::vector<qint32> FLeftToFeed;  // looked at again by the next scan
  enum class TFilter { ReadAlways, SkipIfIdle };
  // Replaced: the held file's process is gone and another has its PID.
  enum class TRead { Gone, Unchanged, Read, Replaced };
  enum class TOutcome { Settled, Replaced };

  void CollectPids(const std::function<bool(qint32)>& isHeld);
  void ScanTask(const TTaskEntry& task, std::vector<TProcessEvent>* events);
  // Reads the stat of the process under `t`'s PID, through its held file
  // or one it then holds where the descriptor limit allows.
  bool ReadTracked(qint32 pid, TTracked& t, TProcStat& out);
  // The instance's stat read anew: a Modification where it changed.
  void Update(qint32 pid, TInstance& inst, const TProcStat& stat, std::vector<TProcessEvent>* events);
  void ScanPid(qint32 pid, bool fullRead, std::vector<TProcessEvent>* events);
  TOutcome UpdateInstance(qint32 pid, TInstance& inst, bool fullRead, TProcStat& stat,
                          std::vector<TProcessEvent>* events);
  void AddNew(qint32 pid, TTracked tracked, const TProcStat& stat, std::vector<TProcessEvent>* events);
  // Reads the stat of a known PID into `out`, through a held file where the
  // descriptor limit allows; with SkipIfIdle, not when none of its threads
  // has run since the last read.
  TRead ReadKnown(qint32 pid, TTracked& t, TFilter filter, TProcStat& out);

  const TProcReader& FReader;
  TInstanceTable& FTable;
  std::vector<qint32> FPids;
  std::optional<qint32> FLastPid;  // the kernel's last PID at the last scan
  int FScansSinceListing = 0;
  // The kernel's last PID before the PIDs this scan probes; none when it
  // lists /proc.
  std::optional<qint32> FProbedSince;
  int FHeldFileRoom = 0;
};
