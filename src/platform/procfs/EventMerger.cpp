#include "EventMerger.h"
#include "platform/core/TextEscapes.h"

#include <QScopeGuard>
#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace {
// Whether a fork at `forkNs` (kernel monotonic time) is the start of an
// instance that started at `startTicks` clock ticks after boot.
bool SameStart(std::uint64_t startTicks, std::uint64_t forkNs)
{
  static const long ticksPerSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  // Start times count from boot, suspended time included; the event's clock
  // stops while suspended. The gap between the two is the same now as at
  // the fork, unless the machine slept in between.
  timespec boot{}, mono{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const std::int64_t sleptNs =
      (std::int64_t(boot.tv_sec) - mono.tv_sec) * 1000000000ll + (std::int64_t(boot.tv_nsec) - mono.tv_nsec);
  const std::uint64_t forkTicks =
      (forkNs + std::uint64_t(std::max<std::int64_t>(sleptNs, 0))) / (1000000000ull / std::uint64_t(ticksPerSecond));
  return (forkTicks > startTicks ? forkTicks - startTicks : startTicks - forkTicks) <= 1;
}

// When the event happened, on the clock of `nowMs`.
qint64 EventMs(const TRawProcEvent& e, qint64 nowMs)
{
  return e.TimeNs ? std::min(qint64(e.TimeNs / 1000000), nowMs) : nowMs;
}

// The file name given to exec, where the kernel told it.
std::string_view ExecFileOf(const TProcIdentity& atEvent)
{
  return atEvent.Kernel ? std::string_view(atEvent.ExecFile) : std::string_view();
}

// Where the kernel found it at its exec: its working directory and cgroup.
void ApplyKernelPlacement(TProcSnapshot& snap, const TProcIdentity& atEvent)
{
  snap.WorkingDirectory = SystemText(atEvent.Cwd.data(), qsizetype(atEvent.Cwd.size()));
  if (!atEvent.Cgroup.empty())
    snap.Unit = UnitFromCgroup("0::" + atEvent.Cgroup);
}

// The stat the feed read whole at the event of this very instance.
bool StatAtEvent(std::int32_t pid, const TProcIdentity& atEvent, TProcStat& out)
{
  return !atEvent.Stat.empty() && ParseProcStat(atEvent.Stat.data(), atEvent.Stat.size(), out) && out.Pid == pid
      && out.StartTicks == atEvent.StartTicks;
}

}  // namespace

QString TEventMerger::CommandLineOf(const std::string& cmdline)
{
  if (cmdline != FLastCmdline || FLastCommandLine.isNull()) {
    FLastCmdline = cmdline;
    FLastCommandLine = JoinArguments(cmdline);
  }
  return FLastCommandLine;
}

void TEventMerger::Apply(TRawProcEvent&& e, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  if (e.TimeNs && EventMs(e, nowMs) > FFeedMs) {
    // Forks whose grace period ended before this event are settled first.
    FFeedMs = EventMs(e, nowMs);
    if (!FHeld.empty())
      ExpireForks(TForkExpiry::DueOnly, nowMs, out);
  }
  // What this event reports happened at its time, unless it carries the
  // time of its own (a fork folded into its exec).
  const size_t first = out.size();
  const std::uint64_t timeNs = e.TimeNs;
  const auto stamp = qScopeGuard([&] {
    for (size_t i = first; i < out.size(); ++i)
      if (out[i].TimeNs == 0)
        out[i].TimeNs = timeNs;
  });
  switch (e.What) {
  case TRawProcEvent::Fork:
    OnFork(std::move(e), nowMs, out);
    break;
  case TRawProcEvent::Exec:
    OnExec(e, nowMs, out);
    break;
  case TRawProcEvent::Exit:
    OnExit(e, nowMs, out);
    break;
  case TRawProcEvent::Overflow:
  case TRawProcEvent::Hello:
    break;  // the source reconciles with a scan
  }
}

std::shared_ptr<TProcSnapshot> TEventMerger::ReadLiving(std::int32_t pid, TLastDeed deed, const TProcIdentity& atEvent,
                                                        TStatLook* look, bool withheld)
{
  // An exec's read at its event is as good as one now, and earlier: a
  // fork's is not (it did not read the program, and the fork may have
  // ended since).
  TProcStat stat;
  bool atExec = deed == TLastDeed::Exec && StatAtEvent(pid, atEvent, stat);
  const bool found = atExec || FReader.ReadStat(pid, stat);
  // The kernel read the exec at the exec: only the counters are read now.
  // (A path too deep for the kernel's walk is read from /proc.) Without the
  // path of another user's program too: /proc, read now, may already show
  // the program it exec'd next (su's shell), named after the wrong one.
  if (!atExec && deed == TLastDeed::Exec && atEvent.Kernel && (!atEvent.ExePath.empty() || withheld) && found
      && stat.StartTicks == atEvent.StartTicks)
    atExec = true;
  if (look) {
    look->Looked = true;
    look->Found = found;
    if (found)
      look->Stat = stat;
  }
  if (!found || stat.State == 'Z' || stat.State == 'X')
    return nullptr;
  auto snap = std::make_shared<TProcSnapshot>();
  ApplyStat(*snap, stat);
  if (atExec) {
    ApplyExecRead(pid, *snap, atEvent);
  } else {
    // The feed read the exe link of this instance at its event already.
    const bool sameInstance = atEvent.StartTicks != 0 && atEvent.StartTicks == stat.StartTicks;
    FReader.ReadIdentity(pid, *snap, sameInstance ? &atEvent.ExePath : nullptr);
  }
  ApplyEventIdentity(*snap, atEvent);
  ApplyExecPath(*snap, deed);
  FTable.NameParent(*snap);
  return snap;
}

void TEventMerger::ApplyExecRead(std::int32_t pid, TProcSnapshot& snap, const TProcIdentity& atEvent)
{
  if (!atEvent.ExePath.empty())
    snap.ExecutablePath = FExecutablePaths.Of(atEvent.ExePath);
  std::string whole;
  const bool readWhole = atEvent.CmdlineCut && FReader.ReadCommandLine(pid, whole);
  const std::string& cmdline = readWhole ? whole : atEvent.Cmdline;
  snap.CommandLine = CommandLineOf(cmdline);
  if (atEvent.Kernel && !atEvent.Comm.empty())
    snap.Linux.Comm = atEvent.Comm;  // as the exec left it
  snap.Name = ProcessNameFrom(snap.ExecutablePath, snap.Linux.Comm, ExecFileOf(atEvent), cmdline);
  snap.UserId = atEvent.HasUserId ? std::optional<std::uint32_t>(atEvent.UserId) : FReader.ReadUserId(pid);
  if (atEvent.Kernel)
    ApplyKernelPlacement(snap, atEvent);
  else
    FReader.ReadPlacement(pid, snap);
}

std::shared_ptr<TProcSnapshot> TEventMerger::SnapshotOfGone(std::int32_t pid, std::int32_t parent, TLastDeed deed,
                                                            const TProcIdentity& atEvent, const TStatLook& look)
{
  auto snap = std::make_shared<TProcSnapshot>();
  // A zombie still has its stat: its start time keys the instance.
  TProcStat stat;
  if (look.Looked ? look.Found : FReader.ReadStat(pid, stat)) {
    if (look.Looked)
      stat = look.Stat;
    ApplyStat(*snap, stat);
    const bool userAtEvent = atEvent.HasUserId && atEvent.StartTicks == stat.StartTicks;
    snap->UserId = userAtEvent ? std::optional<std::uint32_t>(atEvent.UserId) : FReader.ReadUserId(pid);
  }
  snap->Pid = pid;
  snap->ParentPid = parent;
  FTable.NameParent(*snap);
  ApplyEventIdentity(*snap, atEvent);
  ApplyExecPath(*snap, deed);
  // A fork without exec runs its parent's program: where its own was not
  // read, that names it better than its comm.
  if (!snap->ExecutablePath && deed == TLastDeed::Fork)
    NameAfterAncestors(*snap, parent);
  if (snap->Name.isEmpty())
    snap->Name = ProcessNameFrom(snap->ExecutablePath, snap->Linux.Comm, {}, {});
  // Nothing of its own was read in time (an exec in a burst the reader
  // fell behind): it was a copy of its parent until then, the last that is
  // known of it, which names it better than nothing.
  if (snap->Name.isEmpty())
    NameAfterAncestors(*snap, parent);
  return snap;
}

void TEventMerger::ApplyEventIdentity(TProcSnapshot& snap, const TProcIdentity& atEvent)
{
  if (atEvent.StartTicks == 0 || (snap.Linux.StartTicks != 0 && snap.Linux.StartTicks != atEvent.StartTicks))
    return;  // nothing read, or another instance's
  snap.Linux.StartTicks = atEvent.StartTicks;
  if (snap.Linux.Comm.empty())
    snap.Linux.Comm = atEvent.Comm;
  if (snap.CommandLine.isEmpty())
    snap.CommandLine = CommandLineOf(atEvent.Cmdline);
  if (!snap.UserId && atEvent.HasUserId)
    snap.UserId = atEvent.UserId;
  if (atEvent.Kernel && snap.WorkingDirectory.isEmpty() && snap.Unit.isEmpty())
    ApplyKernelPlacement(snap, atEvent);
  if (snap.ExecutablePath)
    return;  // /proc named it
  if (!atEvent.ExePath.empty())
    snap.ExecutablePath = ExecutablePathFrom(atEvent.ExePath);
  // Without a path both names are comm, one perhaps completed from an
  // argv[0]: a read at the event without the command line (a fork's, or a
  // stat alone) must not cut back the name /proc gave a moment ago.
  QString named = ProcessNameFrom(snap.ExecutablePath, snap.Linux.Comm, ExecFileOf(atEvent), atEvent.Cmdline);
  if (snap.ExecutablePath || named.size() > snap.Name.size())
    snap.Name = std::move(named);
}

void TEventMerger::ApplyExecPath(TProcSnapshot& snap, TLastDeed deed)
{
  TFanotifyFeed* paths = FFeed ? FFeed->ExecPaths() : nullptr;
  if (deed != TLastDeed::Exec || !paths)
    return;
  // /proc/PID/exe wins where it can be read, so a name never depends on
  // which source served it; the file the kernel opened is looked up only
  // where it could not be.
  if (snap.ExecutablePath) {
    paths->Forget(snap.Pid);
    return;
  }
  if (const auto opened = paths->TakeExecPath(snap.Pid)) {
    snap.ExecutablePath = ExecutablePathFrom(*opened);
    snap.Name = ProcessNameFrom(snap.ExecutablePath, snap.Linux.Comm, {}, {});
  }
}

void TEventMerger::NameAfterAncestors(TProcSnapshot& snap, std::int32_t parent)
{
  const auto take = [&snap](const TProcSnapshot& from) { NameAsForkOf(snap, from); };
  // A short chain: a fork of a fork of a known process. A held fork's
  // identity without a path (its reader may not see the executables of
  // others) only names it if no ancestor further up is known better.
  std::optional<TProcSnapshot> nameOnly;
  for (int depth = 0; depth < 8 && parent > 0; ++depth) {
    if (const TInstance* p = FTable.Find(parent))
      return take(*p->Snapshot);
    const auto held = FHeld.find(parent);
    if (held == FHeld.end()) {
      if (const TProcSnapshot* gone = FTable.GoneSnapshot(parent))
        return take(*gone);
      // Not known yet (its own fork was lost in an overflow, or came before
      // the first scan): what runs there now is read, a zombie's comm at
      // least.
      if (TProcSnapshot live; FReader.ReadSnapshot(parent, live) && (live.ExecutablePath || !nameOnly))
        nameOnly = std::move(live);
      break;
    }
    if (held->second.AtFork.StartTicks != 0) {
      TProcSnapshot copy;
      ApplyEventIdentity(copy, held->second.AtFork);
      if (copy.ExecutablePath)
        return take(copy);
      if (!nameOnly)
        nameOnly = std::move(copy);
    }
    parent = held->second.Parent;
  }
  if (nameOnly)
    take(*nameOnly);
}

void TEventMerger::NameForkWithoutMemory(TProcSnapshot& snap, std::int32_t parent)
{
  TProcStat flags;
  flags.Flags = snap.Linux.Flags;
  // No path and no command line while it lives: its memory is gone, as
  // while it ends or execs. Its comm may be the new program's already (cut
  // at 15 characters, with no argv[0] to complete it); until the exec is
  // reported it ran its parent's program.
  if (!snap.ExecutablePath && snap.CommandLine.isEmpty() && !flags.IsKernelThread())
    NameAfterAncestors(snap, parent);
}

void TEventMerger::ReportBrief(std::shared_ptr<const TProcSnapshot> snap, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  FTable.RememberGone(snap->Pid, snap->Linux.StartTicks, nowMs, snap);
  out.push_back({TProcessEventKind::Creation, snap});
  out.push_back({TProcessEventKind::Deletion, std::move(snap)});
}

void TEventMerger::OnFork(TRawProcEvent&& e, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  if (e.Pid != e.Tgid)
    return;  // a new thread, not a process
  if (const TInstance* known = FTable.Find(e.Tgid)) {
    TProcStat stat;
    const bool readable = FReader.ReadStat(e.Tgid, stat);
    if ((readable && stat.StartTicks == known->StartTicks)
        || (!readable && known->StartTicks && SameStart(known->StartTicks, e.TimeNs)))
      return;  // a scan saw it first
    out.push_back({TProcessEventKind::Deletion, known->Snapshot});
    FTable.TakeInstance(e.Tgid);
  }
  FTable.ForgetGone(e.Tgid);
  if (TProcStat stat; StatAtEvent(e.Tgid, e.Identity, stat) && stat.IsKernelThread())
    return;  // runs no program; a scan keeps it known
  // The feed keeps what it learnt of the exec: it may have come already.
  FHeld.insert_or_assign(e.Tgid,
                         HeldFork{e.Parent, EventMs(e, nowMs), nowMs, std::move(e.Identity), -1, e.Vfork, e.TimeNs});
}

void TEventMerger::OnExec(const TRawProcEvent& e, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  const std::int32_t pid = e.Tgid;
  SettleHeldParents(pid, nowMs, out);
  if (const auto held = FHeld.find(pid); held != FHeld.end()) {
    const HeldFork fork = std::move(held->second);
    FHeld.erase(held);
    TStatLook look;
    std::shared_ptr<TProcSnapshot> snap = ReadLiving(pid, TLastDeed::Exec, e.Identity, &look, e.Withheld);
    // An exec read too late: its stat at the fork keys it (and its comm
    // then names it, where nothing better is known).
    if (!snap)
      snap = SnapshotOfGone(pid, fork.Parent, TLastDeed::Exec, e.Identity.StartTicks ? e.Identity : fork.AtFork, look);
    snap->Linux.StartNs = fork.EventNs;
    FTable.Remember(snap);
    out.push_back({TProcessEventKind::Creation, std::move(snap), fork.EventNs});
    return;
  }
  if (const TInstance* known = FTable.Find(pid)) {
    auto snap = ReadLiving(pid, TLastDeed::Exec, e.Identity, nullptr, e.Withheld);
    if (!snap)
      return;  // its exit follows
    // The same process: its lifetime runs on from its fork.
    if (snap->Linux.StartTicks == known->StartTicks)
      snap->Linux.StartNs = known->Snapshot->Linux.StartNs;
    // A look at /proc after a loss may have found the new program already:
    // the same run, not another.
    if (known->Snapshot->ExecutablePath == snap->ExecutablePath && known->Snapshot->CommandLine == snap->CommandLine) {
      FTable.Remember(snap);
      return;
    }
    // Each program run is its own: the old program ends here, the new one
    // starts, under the same PID.
    auto ended = std::make_shared<TProcSnapshot>(*known->Snapshot);
    ended->ExitStatus.reset();
    ended->EndedByExec = true;
    out.push_back({TProcessEventKind::Deletion, std::move(ended)});
    FTable.Remember(snap);
    out.push_back({TProcessEventKind::Creation, std::move(snap)});
    return;
  }
  if (FTable.WasReportedGone(pid))
    return;  // the late exec of a process already reported gone
  // Forked before the feed listened: new to us.
  TStatLook look;
  std::shared_ptr<TProcSnapshot> snap = ReadLiving(pid, TLastDeed::Exec, e.Identity, &look, e.Withheld);
  if (!snap)
    snap = SnapshotOfGone(pid, 0, TLastDeed::Exec, e.Identity, look);
  FTable.Remember(snap);
  out.push_back({TProcessEventKind::Creation, std::move(snap)});
}

void TEventMerger::TakeExitStatus(TProcSnapshot& snap, const TRawProcEvent& exit)
{
  if (exit.Withheld)
    snap.PrivateWithheld = true;
  else
    snap.ExitStatus = exit.ExitStatus;
}

void TEventMerger::OnExit(const TRawProcEvent& e, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  if (e.Pid != e.Tgid)
    return;  // a thread ended
  const std::int32_t pid = e.Tgid;
  SettleHeldParents(pid, nowMs, out);
  if (const auto held = FHeld.find(pid); held != FHeld.end()) {
    const HeldFork fork = std::move(held->second);
    FHeld.erase(held);
    TStatLook look;
    std::shared_ptr<TProcSnapshot> snap = ReadLiving(pid, TLastDeed::Fork, fork.AtFork, &look);
    if (snap)
      NameForkWithoutMemory(*snap, fork.Parent);
    if (IsKernelThread(pid, fork, look))
      return;
    if (!snap)
      snap = SnapshotOfGone(pid, fork.Parent, TLastDeed::Fork, fork.AtFork, look);
    snap->Linux.StartNs = fork.EventNs;
    TakeExitStatus(*snap, e);
    ReportBrief(std::move(snap), nowMs, out);
    out[out.size() - 2].TimeNs = fork.EventNs;  // it started at its fork
    return;
  }
  TInstance ended = FTable.TakeInstance(pid);
  if (!ended.Snapshot)
    return;
  const std::uint64_t start = ended.StartTicks;
  // Where the table held the only reference (the events that showed it
  // are delivered), nobody can see it change: it becomes the last one.
  auto last = ended.Snapshot.use_count() == 1 ? std::const_pointer_cast<TProcSnapshot>(std::move(ended.Snapshot))
                                              : std::make_shared<TProcSnapshot>(*ended.Snapshot);
  TakeExitStatus(*last, e);
  // Not read again: what the list shows of a process that ends is what its
  // exec or the last scan read, but its parent at the end (it may have been
  // adopted since), which the kernel gives with the exit.
  if (e.Parent > 0 && e.Parent != last->ParentPid) {
    const qint32 parent = last->ParentPid;
    last->ParentPid = e.Parent;
    FTable.NameParent(*last, parent);
  }
  if (TFanotifyFeed* paths = FFeed ? FFeed->ExecPaths() : nullptr)
    paths->Forget(pid);
  FTable.RememberGone(pid, start, nowMs, last);
  out.push_back({TProcessEventKind::Deletion, std::move(last)});
}

bool TEventMerger::IsDue(const HeldFork& fork, qint64 nowMs) const
{
  // The feed has passed its grace period (an exec in time would have come),
  // or a grace period has passed since it was read (the feed may be quiet,
  // or its reader behind).
  if (fork.Vfork)
    return nowMs >= fork.ReadMs + kGoneForkWaitMs;
  return FFeedMs >= fork.EventMs + kForkGracePeriodMs || nowMs >= fork.ReadMs + kForkGracePeriodMs;
}

bool TEventMerger::IsKernelThread(std::int32_t pid, const HeldFork& fork, const TStatLook& look)
{
  if (look.Found)
    return look.Stat.IsKernelThread();
  if (TProcStat stat; StatAtEvent(pid, fork.AtFork, stat))
    return stat.IsKernelThread();
  // Nothing of it was read: kthreadd forks kernel threads, and helpers of
  // the kernel that run a program only once they exec (which this did not).
  return fork.Parent == kKthreaddPid;
}

void TEventMerger::ExpireForks(TForkExpiry which, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  FDue.clear();
  for (const auto& [pid, held] : FHeld)
    if (which == TForkExpiry::All || IsDue(held, nowMs))
      FDue.emplace_back(held.EventMs, pid);
  // In the order they forked: a parent before its children.
  std::sort(FDue.begin(), FDue.end());
  for (const auto& [forkedMs, pid] : FDue) {
    SettleHeldParents(pid, nowMs, out);
    if (const auto it = FHeld.find(pid); it != FHeld.end())
      SettleFork(it, which, nowMs, out);
  }
}

void TEventMerger::SettleHeldParents(std::int32_t pid, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  const auto child = FHeld.find(pid);
  if (child == FHeld.end())
    return;
  // A short chain: a fork of a fork, as a subshell's.
  std::vector<std::int32_t> chain;
  for (auto it = FHeld.find(child->second.Parent); it != FHeld.end() && chain.size() < 8;
       it = FHeld.find(it->second.Parent))
    chain.push_back(it->first);
  for (auto pid = chain.rbegin(); pid != chain.rend(); ++pid)
    if (const auto it = FHeld.find(*pid); it != FHeld.end())
      SettleFork(it, TForkExpiry::DueOnly, nowMs, out, true);
}

void TEventMerger::SettleFork(std::unordered_map<std::int32_t, HeldFork>::iterator it, TForkExpiry which, qint64 nowMs,
                              std::vector<TProcessEvent>& out, bool forChild)
{
  HeldFork& held = it->second;
  const std::int32_t pid = it->first;
  // Once gone, not read again: its PID may be another process's by now.
  TStatLook look;
  auto snap = held.GoneSinceMs < 0 ? ReadLiving(pid, TLastDeed::Fork, held.AtFork, &look) : nullptr;
  if (snap)
    NameForkWithoutMemory(*snap, held.Parent);
  else if (held.GoneSinceMs < 0)
    held.GoneSinceMs = nowMs;
  // Its exit, perhaps an exec first, comes before anything the kernel
  // reported after it was found gone.
  if (!snap && which == TForkExpiry::DueOnly && !forChild && FFeedMs <= held.GoneSinceMs
      && nowMs - held.GoneSinceMs < kGoneForkWaitMs)
    return;
  const HeldFork fork = std::move(held);
  FHeld.erase(it);
  if (IsKernelThread(pid, fork, look))
    return;
  if (!snap && forChild) {
    // Gone before its batch was read (a subshell whose pipeline ended),
    // but its exit is still to come after its child's events: created now,
    // as what its fork read and its ancestors tell, and deleted at its exit.
    snap = SnapshotOfGone(pid, fork.Parent, TLastDeed::Fork, fork.AtFork, look);
  }
  if (snap) {
    snap->Linux.StartNs = fork.EventNs;
    FTable.Remember(snap);
    out.push_back({TProcessEventKind::Creation, std::move(snap), fork.EventNs});
  } else {
    // Gone already, its exit not yet read: report it whole.
    auto gone = SnapshotOfGone(pid, fork.Parent, TLastDeed::Fork, fork.AtFork, look);
    gone->Linux.StartNs = fork.EventNs;
    ReportBrief(std::move(gone), nowMs, out);
    out[out.size() - 2].TimeNs = fork.EventNs;
  }
}
