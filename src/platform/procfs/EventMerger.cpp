#include "EventMerger.h"

#include <unistd.h>

namespace {
// Whether a fork at `forkNs` (kernel monotonic time) is the start of an
// instance that started at `startTicks` clock ticks after boot.
bool SameStart(std::uint64_t startTicks, std::uint64_t forkNs)
{
  static const long ticksPerSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  const std::uint64_t forkTicks = forkNs / (1000000000ull / std::uint64_t(ticksPerSecond));
  return (forkTicks > startTicks ? forkTicks - startTicks : startTicks - forkTicks) <= 1;
}
}  // namespace

void TEventMerger::Apply(const TRawProcEvent& e, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  switch (e.What) {
  case TRawProcEvent::Fork:
    OnFork(e, nowMs, out);
    break;
  case TRawProcEvent::Exec:
    OnExec(e, nowMs, out);
    break;
  case TRawProcEvent::Exit:
    OnExit(e, nowMs, out);
    break;
  case TRawProcEvent::Overflow:
    break;  // the source reconciles with a scan
  }
}

std::shared_ptr<TProcSnapshot> TEventMerger::ReadLiving(std::int32_t pid, TLastDeed deed)
{
  TProcStat stat;
  if (!FReader.ReadStat(pid, stat))
    return nullptr;
  auto snap = std::make_shared<TProcSnapshot>();
  ApplyStat(*snap, stat);
  FReader.ReadIdentity(pid, *snap);
  ApplyExecPath(*snap, deed);
  return snap;
}

std::shared_ptr<TProcSnapshot> TEventMerger::SnapshotOfGone(std::int32_t pid, std::int32_t parent, TLastDeed deed)
{
  auto snap = std::make_shared<TProcSnapshot>();
  snap->Pid = pid;
  snap->ParentPid = parent;
  if (deed == TLastDeed::Exec) {
    ApplyExecPath(*snap, deed);
    return snap;
  }
  // It ran its parent's program.
  if (const TInstance* p = FTable.Find(parent)) {
    snap->ExecutablePath = p->Snapshot->ExecutablePath;
    snap->Name = p->Snapshot->Name;
    snap->Linux.Comm = p->Snapshot->Linux.Comm;
  }
  return snap;
}

void TEventMerger::ApplyExecPath(TProcSnapshot& snap, TLastDeed deed)
{
  if (deed != TLastDeed::Exec || !FFeed)
    return;
  const auto opened = FFeed->TakeExecPath(snap.Pid);
  // /proc/PID/exe wins where it can be read, so a name never depends on
  // which source served it.
  if (!snap.ExecutablePath && opened) {
    snap.ExecutablePath = QString::fromLocal8Bit(opened->data(), qsizetype(opened->size()));
    snap.Name = ProcessNameFrom(snap.ExecutablePath, snap.Linux.Comm, std::string());
  }
}

void TEventMerger::ReportBrief(std::shared_ptr<const TProcSnapshot> snap, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  FTable.RememberGone(snap->Pid, nowMs);
  out.push_back({TProcessEventKind::Creation, snap});
  out.push_back({TProcessEventKind::Deletion, std::move(snap)});
}

void TEventMerger::OnFork(const TRawProcEvent& e, qint64 nowMs, std::vector<TProcessEvent>& out)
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
  // The feed keeps what it learnt of the exec: it may have come already.
  FHeld[e.Tgid] = HeldFork{e.Parent, nowMs + kForkGracePeriodMs};
}

void TEventMerger::OnExec(const TRawProcEvent& e, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  const std::int32_t pid = e.Tgid;
  if (const auto held = FHeld.find(pid); held != FHeld.end()) {
    const std::int32_t parent = held->second.Parent;
    FHeld.erase(held);
    std::shared_ptr<TProcSnapshot> snap = ReadLiving(pid, TLastDeed::Exec);
    if (!snap)
      snap = SnapshotOfGone(pid, parent, TLastDeed::Exec);
    FTable.Remember(snap);
    out.push_back({TProcessEventKind::Creation, std::move(snap)});
    return;
  }
  if (FTable.Find(pid)) {
    auto snap = ReadLiving(pid, TLastDeed::Exec);
    if (!snap)
      return;  // its exit follows
    FTable.Remember(snap);
    out.push_back({TProcessEventKind::Modification, std::move(snap)});
    return;
  }
  if (FTable.WasReportedGone(pid, nowMs))
    return;  // the late exec of a process already reported gone
  // Forked before the feed listened: new to us.
  std::shared_ptr<TProcSnapshot> snap = ReadLiving(pid, TLastDeed::Exec);
  if (!snap)
    snap = SnapshotOfGone(pid, 0, TLastDeed::Exec);
  FTable.Remember(snap);
  out.push_back({TProcessEventKind::Creation, std::move(snap)});
}

void TEventMerger::OnExit(const TRawProcEvent& e, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  if (e.Pid != e.Tgid)
    return;  // a thread ended
  const std::int32_t pid = e.Tgid;
  if (const auto held = FHeld.find(pid); held != FHeld.end()) {
    const std::int32_t parent = held->second.Parent;
    FHeld.erase(held);
    std::shared_ptr<TProcSnapshot> snap = ReadLiving(pid, TLastDeed::Fork);
    ReportBrief(snap ? snap : SnapshotOfGone(pid, parent, TLastDeed::Fork), nowMs, out);
    return;
  }
  const TInstance* known = FTable.Find(pid);
  if (!known)
    return;
  // The exiting process can still be read for its last counters.
  std::shared_ptr<const TProcSnapshot> last = known->Snapshot;
  TProcStat stat;
  if (FReader.ReadStat(pid, stat) && stat.StartTicks == known->StartTicks) {
    auto updated = std::make_shared<TProcSnapshot>(*last);
    ApplyStat(*updated, stat);
    last = std::move(updated);
  }
  FTable.TakeInstance(pid);
  if (FFeed)
    FFeed->Forget(pid);
  FTable.RememberGone(pid, nowMs);
  out.push_back({TProcessEventKind::Deletion, std::move(last)});
}

void TEventMerger::ExpireForks(TForkExpiry which, qint64 nowMs, std::vector<TProcessEvent>& out)
{
  for (auto it = FHeld.begin(); it != FHeld.end();) {
    if (which == TForkExpiry::DueOnly && it->second.DeadlineMs > nowMs) {
      ++it;
      continue;
    }
    const std::int32_t pid = it->first;
    const std::int32_t parent = it->second.Parent;
    it = FHeld.erase(it);
    if (auto snap = ReadLiving(pid, TLastDeed::Fork)) {
      FTable.Remember(snap);
      out.push_back({TProcessEventKind::Creation, std::move(snap)});
    } else {
      // Gone already, its exit not yet read: report it whole.
      ReportBrief(SnapshotOfGone(pid, parent, TLastDeed::Fork), nowMs, out);
    }
  }
}
