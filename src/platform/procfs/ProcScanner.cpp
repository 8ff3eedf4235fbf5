#include "ProcScanner.h"

#include <algorithm>
#include <cstring>

void TProcScanner::Reset()
{
  FLastPid.reset();
  FScansSinceListing = 0;
}

void TProcScanner::Scan(std::vector<TProcessEvent>* events, qint64 nowMs, const std::function<bool(qint32)>& isHeld,
                        const std::vector<TTaskEntry>* tasks)
{
  const std::uint64_t generation = FTable.BeginScan();
  if (tasks) {
    FPids.clear();
    FLeftToFeed.clear();  // the next list has them again
    if (FReader.CanHoldFiles())
      FHeldFileRoom = TProcReader::HeldFileRoom(tasks->size() + 64);
    bool init = false;
    for (const TTaskEntry& t : *tasks) {
      FPids.push_back(t.Pid);
      init |= t.Pid == 1;
      if (!isHeld(t.Pid))
        ScanTask(t, events);
    }
    // What the list did not give is looked at in /proc before it is taken
    // for gone: most often it is, and that costs a failed read. (Some
    // kernels' iterators start past PID 1, which always exists.)
    std::vector<qint32> unseen;
    FTable.ForEachInstance([&](qint32 pid, const TTracked& t) {
      if (t.Generation != generation && !isHeld(pid))
        unseen.push_back(pid);
    });
    if (!init && !FTable.Find(1) && !isHeld(1))
      unseen.push_back(1);
    for (const qint32 pid : unseen)
      ScanPid(pid, true, events);
    FTable.CullUnseen(events, nowMs);
    // A scan of /proc after this one cannot tell which PIDs were handed
    // out since: it lists /proc.
    FLastPid.reset();
    return;
  }
  CollectPids(isHeld);
  if (FReader.CanHoldFiles())
    FHeldFileRoom = TProcReader::HeldFileRoom(FPids.size() + 64);
  for (const qint32 pid : FPids) {
    if (isHeld(pid))
      continue;  // its fork is being held; the grace period decides
    ScanPid(pid, (std::uint64_t(pid) + generation) % kFullReadEveryScans == 0, events);
  }
  FTable.CullUnseen(events, nowMs);
}

void TProcScanner::CollectPids(const std::function<bool(qint32)>& isHeld)
{
  const std::optional<qint32> last = FReader.LastPid();
  const std::optional<qint32> previous = std::exchange(FLastPid, last);
  FPids.clear();
  std::vector<qint32> left = std::exchange(FLeftToFeed, {});
  const qint64 probeAtMost = std::max<qint64>(kMaxProbedPids, qint64(FTable.Size() / 4));
  if (!last || !previous || *last < *previous || *last - *previous > probeAtMost
      || ++FScansSinceListing >= kListEveryScans) {
    // First scan, a wrap of the PID counter, many new PIDs, or time for a
    // full listing anyway.
    FPids = FReader.ListPids();
    FScansSinceListing = 0;
    FProbedSince.reset();
    return;
  }
  FProbedSince = previous;
  // Every new process since the last scan has one of the PIDs handed out
  // since; the known ones are read through their held files.
  FPids.reserve(FTable.Size() + size_t(*last - *previous));
  FTable.ForEachPid([this](qint32 pid) { FPids.push_back(pid); });
  // (Those reported gone since the last scan are among the known ones.)
  for (qint32 pid = *previous + 1; pid <= *last; ++pid)
    if (!FTable.Knows(pid) && !FTable.VisitsGone(pid) && !isHeld(pid) && FReader.IsProcess(pid))
      FPids.push_back(pid);
  // Those left to the feed last time, which it has not reported yet.
  for (const qint32 pid : left)
    if ((pid <= *previous || pid > *last) && !FTable.Knows(pid) && !isHeld(pid) && FReader.IsProcess(pid))
      FPids.push_back(pid);
}

void TProcScanner::ScanPid(qint32 pid, bool fullRead, std::vector<TProcessEvent>* events)
{
  TProcStat stat;
  TTracked carried;  // held files of a process gone from this PID, for the next
  if (TInstance* inst = FTable.Find(pid)) {
    if (UpdateInstance(pid, *inst, fullRead, stat, events) == TOutcome::Settled)
      return;
    carried = FTable.TakeInstance(pid);
  } else if (TTracked* k = FTable.FindKernelThread(pid)) {
    if (FProbedSince && FLastPid && !(pid > *FProbedSince && pid <= *FLastPid)) {
      // Not handed out again since the last scan: the same kernel thread,
      // which never becomes a process once started. One gone is dropped
      // by the next listing.
      FTable.MarkSeen(*k);
      return;
    }
    // Only an exec makes a kernel thread a process, and that means running.
    const TRead read = ReadKnown(pid, *k, fullRead ? TFilter::ReadAlways : TFilter::SkipIfIdle, stat);
    if (read == TRead::Gone)
      return;
    if (read == TRead::Unchanged
        || (read == TRead::Read && stat.IsKernelThread() && stat.StartTicks == k->StartTicks)) {
      FTable.MarkSeen(*k);
      return;
    }
    carried = FTable.TakeKernelThread(pid);
  } else if (ReadKnown(pid, carried, TFilter::ReadAlways, stat) == TRead::Gone) {
    return;
  } else if (FTable.StillShowsGone(pid, stat.StartTicks)) {
    return;  // reported gone already; a zombie not yet reaped
  }
  AddNew(pid, std::move(carried), stat, events);
}

std::uint64_t TProcScanner::TaskPrint(const TTaskEntry& t)
{
  // A 64-bit mix of the fields (splitmix64's finaliser per word): two
  // entries that differ anywhere hash alike once in 2^64.
  std::uint64_t comm[2];
  std::memcpy(comm, t.Comm, sizeof comm);
  const std::uint64_t words[] = {t.RunTimeNs,
                                 t.VirtualPages,
                                 std::uint64_t(t.ResidentPages),
                                 (std::uint64_t(std::uint32_t(t.Parent)) << 32) | std::uint32_t(t.KernelPriority),
                                 (std::uint64_t(t.Threads) << 32) | t.Flags,
                                 comm[0],
                                 comm[1]};
  std::uint64_t h = 0x9e3779b97f4a7c15u;
  for (std::uint64_t w : words) {
    h ^= w + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9u;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebu;
    h ^= h >> 31;
  }
  return h ? h : 1;  // 0 means "not known"
}

void TProcScanner::ScanTask(const TTaskEntry& task, std::vector<TProcessEvent>* events)
{
  const qint32 pid = task.Pid;
  const std::uint64_t start = task.StartTicks();
  const std::uint64_t print = TaskPrint(task);
  TProcStat stat;
  TTracked carried;  // where another process had the PID: nothing of it is kept
  if (TInstance* inst = FTable.Find(pid)) {
    if (inst->StartTicks == start) {
      if (inst->TaskPrint == print) {
        FTable.MarkSeen(*inst);
        return;
      }
      if (!ReadTracked(pid, *inst, stat))
        return;  // ended meanwhile: the cull reports it
      if (stat.StartTicks == start) {
        inst->TaskPrint = print;
        FTable.MarkSeen(*inst);
        Update(pid, *inst, stat, events);
        return;
      }
    }
    // Same PID, another process: the old instance ended, a new one began.
    if (events)
      events->push_back({TProcessEventKind::Deletion, inst->Snapshot});
    FTable.TakeInstance(pid);
  } else if (TTracked* k = FTable.FindKernelThread(pid)) {
    if (k->StartTicks == start) {
      FTable.MarkSeen(*k);
      return;
    }
    FTable.TakeKernelThread(pid);
  } else if (FTable.StillShowsGone(pid, start)) {
    return;  // reported gone already; a zombie not yet reaped
  }
  if (task.IsKernelThread()) {
    carried.StartTicks = start;
    FTable.AddKernelThread(pid, std::move(carried));
    return;
  }
  if (FFeedHorizon && start > FFeedHorizon)
    return;  // the feed reports it; else the next scan
  if (stat.Pid != pid && !ReadTracked(pid, carried, stat))
    return;
  // A process that took the PID after the list was read is read again at
  // the next scan.
  carried.TaskPrint = stat.StartTicks == start ? print : 0;
  AddNew(pid, std::move(carried), stat, events);
}

bool TProcScanner::ReadTracked(qint32 pid, TTracked& t, TProcStat& out)
{
  if (t.StatFile.IsOpen()) {
    if (FReader.ReadStatFrom(t.StatFile, pid, out))
      return true;
    t.StatFile.Close();  // its process is gone
    return false;
  }
  if (FReader.CanHoldFiles() && TProcFile::Held() < FHeldFileRoom) {
    t.StatFile = FReader.OpenStat(pid);
    return FReader.ReadStatFrom(t.StatFile, pid, out);
  }
  return FReader.ReadStat(pid, out);
}

void TProcScanner::Update(qint32 pid, TInstance& inst, const TProcStat& stat, std::vector<TProcessEvent>* events)
{
  const TProcSnapshot& last = *inst.Snapshot;
  if (SameStat(last, stat))
    return;
  auto changed = std::make_shared<TProcSnapshot>(last);
  // Path and command line change only with an exec, which renames comm.
  const bool execed = changed->Linux.Comm != stat.Comm;
  ApplyStat(*changed, stat);
  if (execed)
    FReader.ReadIdentity(pid, *changed);
  FTable.NameParent(*changed, last.ParentPid);
  inst.Snapshot = changed;
  if (events)
    events->push_back({TProcessEventKind::Modification, std::move(changed)});
}

TProcScanner::TOutcome TProcScanner::UpdateInstance(qint32 pid, TInstance& inst, bool fullRead, TProcStat& stat,
                                                    std::vector<TProcessEvent>* events)
{
  const TProcSnapshot& last = *inst.Snapshot;
  // A process whose parent ended is adopted: its stat tells by whom.
  const bool parentKnown = last.ParentPid <= 0 || FTable.Knows(last.ParentPid);
  const TRead read = ReadKnown(pid, inst, parentKnown && !fullRead ? TFilter::SkipIfIdle : TFilter::ReadAlways, stat);
  if (read == TRead::Gone)
    return TOutcome::Settled;  // the cull reports it
  if (read == TRead::Unchanged) {
    FTable.MarkSeen(inst);
    return TOutcome::Settled;
  }
  if (read == TRead::Read && inst.StartTicks == stat.StartTicks) {
    FTable.MarkSeen(inst);
    Update(pid, inst, stat, events);
    return TOutcome::Settled;
  }
  // Same PID, another process: the old instance ended, a new one began.
  if (events)
    events->push_back({TProcessEventKind::Deletion, inst.Snapshot});
  return TOutcome::Replaced;
}

void TProcScanner::AddNew(qint32 pid, TTracked tracked, const TProcStat& stat, std::vector<TProcessEvent>* events)
{
  if (FFeedHorizon && stat.StartTicks > FFeedHorizon && !stat.IsKernelThread()) {
    FLeftToFeed.push_back(pid);  // the feed reports it; else the next scan
    return;
  }
  tracked.StartTicks = stat.StartTicks;
  if (stat.IsKernelThread()) {
    FTable.AddKernelThread(pid, std::move(tracked));
    return;
  }
  auto snap = std::make_shared<TProcSnapshot>();
  ApplyStat(*snap, stat);
  FReader.ReadIdentity(pid, *snap);
  FTable.NameParent(*snap);
  FTable.AddInstance(snap, std::move(tracked));
  if (events)
    events->push_back({TProcessEventKind::Creation, std::move(snap)});
}

TProcScanner::TRead TProcScanner::ReadKnown(qint32 pid, TTracked& t, TFilter filter, TProcStat& out)
{
  const bool hold = !t.StatFile.IsOpen() && FReader.CanHoldFiles() && TProcFile::Held() < FHeldFileRoom;
  if (hold && !t.Clock) {
    // A PID not read before, most often one reported gone since the last
    // scan: the open tells at once whether anything has it.
    t.StatFile = FReader.OpenStat(pid);
    if (!t.StatFile.IsOpen())
      return TRead::Gone;
  }
  if (!t.Clock)
    t.Clock = FReader.CpuClock(pid);
  // The run time is read before the stat, so that a run between the two
  // shows at the next scan rather than hiding. The clock follows the PID,
  // not the process: another process under the PID has another run time.
  // A read that happens anyway leaves the last run time as it was: a run
  // since then only costs one more read at the next scan.
  if (filter == TFilter::SkipIfIdle || t.RunTimeNs == 0) {
    const std::uint64_t run = t.Clock ? TProcReader::RunTimeNs(*t.Clock) : 0;
    if (filter == TFilter::SkipIfIdle && run != 0 && run == t.RunTimeNs)
      return TRead::Unchanged;
    t.RunTimeNs = run;
  }
  if (t.StatFile.IsOpen()) {
    if (FReader.ReadStatFrom(t.StatFile, pid, out))
      return TRead::Read;
    // Its process is gone, so whatever has the PID now is another.
    t.StatFile = FReader.OpenStat(pid);
    return FReader.ReadStatFrom(t.StatFile, pid, out) ? TRead::Replaced : TRead::Gone;
  }
  if (hold) {
    t.StatFile = FReader.OpenStat(pid);
    return FReader.ReadStatFrom(t.StatFile, pid, out) ? TRead::Read : TRead::Gone;
  }
  return FReader.ReadStat(pid, out) ? TRead::Read : TRead::Gone;
}
