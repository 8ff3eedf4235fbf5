#pragma once
// The fork/exec/exit merger: turns the kernel's process events into
// instance events on the table of instances.
//
// Contract:
// - Threads are never instances: events of a thread that is not its
//   group's leader are ignored. Nor are kernel threads: a fork whose stat
//   (at the event or when it settles) shows one is dropped, and so is a
//   child of kthreadd gone before anything of it was read that never
//   exec'd.
// - A fork is held for kForkGracePeriodMs, so that an exec that follows
//   folds into one Creation naming the new program; a vfork (posix_spawn),
//   whose parent waits for its exec or end, up to kGoneForkWaitMs after it
//   was read: on a busy machine its exec may wait for a processor. A fork held past its
//   grace period is reported as a copy of its parent: a Creation named
//   after the parent's program. One that is gone by then waits for its
//   exit (until the feed has passed the moment it was found gone, at most
//   kGoneForkWaitMs), so that an exec still on the way names it.
// - A parent is reported before its child: a held fork whose child (or
//   grandchild) is reported first is settled then, as a copy of its parent
//   (its own exec, should it follow, is a Modification), from what its fork
//   read where it is gone already (its exit, still to come, deletes it).
// - The grace period runs on the kernel's clock (the event's own time,
//   CLOCK_MONOTONIC, as `nowMs` must be too): an event later than a fork's
//   grace period settles that fork first, so a batch read late neither
//   folds a late exec into its fork nor holds the fork anew. Without a
//   later event, a fork is held at least one grace period after it was
//   read (its exec may still wait in the feed). An event without a time
//   counts as read when it happened.
// - An exec of a known instance ends one program run and begins another:
//   a Deletion of its last snapshot (EndedByExec, no exit status), then a
//   Creation of the new program, same PID (nothing where a scan found the
//   new program already: the same path and command line). An exec of a process forked
//   before the feed listened is a Creation, unless that process was
//   already reported gone (a late event after an overflow).
// - An exit is the Deletion of the instance with its last snapshot (not
//   read again: its counters are those of the last read), the parent the
//   exit names where the feed gives one, and the exit's wait status. A
//   process that
//   ends while its fork is held is reported created, then deleted.
// - A fork of a PID that the table holds under another start time ends
//   that instance first.
// - The program of a process is read from /proc while it lives (a zombie
//   no longer shows it); else from the identity the feed read at the event
//   (start time, comm, argv[0], executable); else from the file the kernel
//   opened for its exec where the feed knows it; a fork without exec, from
//   the nearest ancestor whose program is known (its parent, or the parent's
//   parent when the parent is itself a held fork or gone), or, where the
//   table does not know that ancestor yet, from what runs under its PID. A
//   process whose stat was read once is never nameless: its comm names it
//   at least.
#include "EventFeed.h"
#include "InstanceTable.h"
#include "ProcessNames.h"

#include <array>

// How long a new process may take to exec before it is reported as a copy
// of its parent.
constexpr int kForkGracePeriodMs = 30;
// How much longer a fork found gone at the end of its grace period waits
// for its exit: its exec may come first (the helper passes events on later
// than the kernel sends them, and further behind in a burst).
constexpr int kGoneForkWaitMs = 1000;

// Which forks a call settles.
enum class TForkExpiry { DueOnly, All };
// What a process did last, so what names it: its parent's program (a fork
// without exec) or its own (an exec).
enum class TLastDeed { Fork, Exec };

// What a look at a process's stat found, so that it is not read twice.
struct TStatLook {
  bool Looked = false;
  bool Found = false;
  TProcStat Stat;
};

class TEventMerger {
public:
  TEventMerger(const TProcReader& reader, TInstanceTable& table) : FReader(reader), FTable(table) {}

  // The feed that may know the programs of execs; null for none.
  void SetFeed(TEventFeed* feed) { FFeed = feed; }
  // Takes the identity out of `e` where it keeps it (a held fork's).
  void Apply(TRawProcEvent&& e, qint64 nowMs, std::vector<TProcessEvent>& out);
  void ExpireForks(TForkExpiry which, qint64 nowMs, std::vector<TProcessEvent>& out);
  bool IsHeld(std::int32_t pid) const { return FHeld.count(pid) != 0; }
  bool HasHeld() const { return !FHeld.empty(); }
  // The time of the latest event the feed handed over (its clock's ms; 0: none yet).
  qint64 FeedMs() const { return FFeedMs; }
  void Clear() { FHeld.clear(); }

private:
  struct HeldFork {
    std::int32_t Parent;
    qint64 EventMs;  // when it forked
    qint64 ReadMs;  // when the merger learnt of it
    TProcIdentity AtFork;
    qint64 GoneSinceMs = -1;  // when it was found gone, if it was
    bool Vfork = false;  // its parent waits for its exec or end
    std::uint64_t EventNs = 0;  // when it forked, where the feed told it
  };

  bool IsDue(const HeldFork& fork, qint64 nowMs) const;
  // Reports a held fork as what it is now; a fork found gone is kept
  // instead (DueOnly) while its exit may still come, unless a child of it
  // is about to be reported (`forChild`): it is then created from what is
  // known of it, and its exit deletes it.
  void SettleFork(std::unordered_map<std::int32_t, HeldFork>::iterator it, TForkExpiry which, qint64 nowMs,
                  std::vector<TProcessEvent>& out, bool forChild = false);
  // Settles the held forks among the ancestors of a held fork about to be
  // reported, from the eldest down, so that a parent is never reported
  // after its child.
  void SettleHeldParents(std::int32_t pid, qint64 nowMs, std::vector<TProcessEvent>& out);
  // Whether a held fork, with what `look` found, is a kernel thread.
  static bool IsKernelThread(std::int32_t pid, const HeldFork& fork, const TStatLook& look);

  void OnFork(TRawProcEvent&& e, qint64 nowMs, std::vector<TProcessEvent>& out);
  void OnExec(const TRawProcEvent& e, qint64 nowMs, std::vector<TProcessEvent>& out);
  void OnExit(const TRawProcEvent& e, qint64 nowMs, std::vector<TProcessEvent>& out);
  // How it ended, where the feed may tell this user.
  static void TakeExitStatus(TProcSnapshot& snap, const TRawProcEvent& exit);
  // A snapshot of the process as it runs; none when it is gone or a
  // zombie. After an exec, what the feed read at the event where it read it
  // all (`withheld`: all this user may learn); else read now. `look` tells
  // SnapshotOfGone what was found.
  std::shared_ptr<TProcSnapshot> ReadLiving(std::int32_t pid, TLastDeed deed, const TProcIdentity& atEvent,
                                            TStatLook* look = nullptr, bool withheld = false);
  // Path, name, command line and user from an exec's read at its event.
  void ApplyExecRead(std::int32_t pid, TProcSnapshot& snap, const TProcIdentity& atEvent);
  // What can be said of a process that is gone: its program from what was
  // read at its event, from its exec, or from its ancestors.
  std::shared_ptr<TProcSnapshot> SnapshotOfGone(std::int32_t pid, std::int32_t parent, TLastDeed deed,
                                                const TProcIdentity& atEvent, const TStatLook& look = {});
  // Where /proc no longer names the program: what was read at the event of
  // the same instance, else the file the kernel opened for its exec.
  void ApplyEventIdentity(TProcSnapshot& snap, const TProcIdentity& atEvent);
  void ApplyExecPath(TProcSnapshot& snap, TLastDeed deed);
  // The program of the nearest ancestor that is known, from `parent` up.
  void NameAfterAncestors(TProcSnapshot& snap, std::int32_t parent);
  // A living fork read while it had no memory is named after its ancestors.
  void NameForkWithoutMemory(TProcSnapshot& snap, std::int32_t parent);
  // The text of a command line: a churn of programs runs the same few
  // over and over, so the text decoded before is shared.
  QString CommandLineOf(const std::string& cmdline);
  // A process whose whole life fell between two looks: created, then deleted.
  void ReportBrief(std::shared_ptr<const TProcSnapshot> snap, qint64 nowMs, std::vector<TProcessEvent>& out);

  const TProcReader& FReader;
  TInstanceTable& FTable;
  TEventFeed* FFeed = nullptr;
  std::unordered_map<std::int32_t, HeldFork> FHeld;
  std::vector<std::pair<qint64, std::int32_t>> FDue;  // (when it forked, PID): kept for its room
  qint64 FFeedMs = 0;  // the time of the latest event the feed handed over
  TExecutablePaths FExecutablePaths;
  std::string FLastCmdline;
  QString FLastCommandLine;
};
