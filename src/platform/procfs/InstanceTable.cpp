/*
 * Keeps three maps by PID, for reported instances, kernel threads and instances reported gone, and
 * stamps entries with a shared generation counter. A scan raises the counter, stamps what it
 * finds, then calls CullUnseen, which takes any other stamp to mean the process has ended. Culled
 * instances move to the gone map, which later scans consult so as not to report them again.
 */
#include "InstanceTable.h"

QString TInstanceTable::NameOf(qint32 pid) const
{
  const auto it = FInstances.find(pid);
  return it == FInstances.end() ? QString() : it->second.Snapshot->Name;
}

// With the default old parent of 0, a nonzero parent PID is looked up even if a name is set; an
// unknown parent leaves the name empty.
void TInstanceTable::NameParent(TProcSnapshot& snap, qint32 oldParentPid) const
{
  if (snap.ParentName.isEmpty() || snap.ParentPid != oldParentPid)
    snap.ParentName = NameOf(snap.ParentPid);
}

TInstance* TInstanceTable::Find(qint32 pid)
{
  const auto it = FInstances.find(pid);
  return it == FInstances.end() ? nullptr : &it->second;
}

TTracked* TInstanceTable::FindKernelThread(qint32 pid)
{
  const auto it = FKernelThreads.find(pid);
  return it == FKernelThreads.end() ? nullptr : &it->second;
}

// The maps are walked directly, so `fn` must not add or remove entries.
void TInstanceTable::ForEachPid(const std::function<void(qint32)>& fn) const
{
  for (const auto& [pid, inst] : FInstances)
    fn(pid);
  for (const auto& [pid, k] : FKernelThreads)
    fn(pid);
  for (const auto& [pid, g] : FGone)
    if (Visited(pid, g))
      fn(pid);
}

bool TInstanceTable::VisitsGone(qint32 pid) const
{
  const auto it = FGone.find(pid);
  return it != FGone.end() && Visited(pid, it->second);
}

// An entry last seen in generation 7 is visited in 7 and 8, but in 9 only if StillShowsGone()
// stamped it during 8.
bool TInstanceTable::Visited(qint32 pid, const Gone& g) const
{
  // A gone instance only while /proc showed it at the last scan: once its
  // entry is gone it cannot come back, and a new process under its PID is
  // among the PIDs handed out since.
  return g.SeenGeneration + 1 >= FGeneration && !FInstances.count(pid) && !FKernelThreads.count(pid);
}

void TInstanceTable::Remember(std::shared_ptr<const TProcSnapshot> snap)
{
  TInstance& inst = FInstances[snap->Pid];
  if (inst.StartTicks != snap->Linux.StartTicks) {
    // Held for the instance this one replaces.
    inst.StatFile.Close();
    // These describe the replaced process; 0 marks them unknown. Clock stays, since it belongs to
    // the PID.
    inst.RunTimeNs = 0;
    inst.TaskPrint = 0;
  }
  inst.StartTicks = snap->Linux.StartTicks;
  inst.Snapshot = std::move(snap);
  inst.Generation = FGeneration;
}

void TInstanceTable::AddInstance(std::shared_ptr<const TProcSnapshot> snap, TTracked tracked)
{
  // Read before `snap` is moved from below.
  const qint32 pid = snap->Pid;
  TInstance inst;
  static_cast<TTracked&>(inst) = std::move(tracked);
  inst.StartTicks = snap->Linux.StartTicks;
  inst.Generation = FGeneration;
  inst.Snapshot = std::move(snap);
  FInstances.insert_or_assign(pid, std::move(inst));
}

void TInstanceTable::AddKernelThread(qint32 pid, TTracked tracked)
{
  tracked.Generation = FGeneration;
  FKernelThreads.insert_or_assign(pid, std::move(tracked));
}

// Leaves no gone memory: a caller reporting the end must call RememberGone() itself.
TInstance TInstanceTable::TakeInstance(qint32 pid)
{
  TInstance taken;
  if (const auto it = FInstances.find(pid); it != FInstances.end()) {
    taken = std::move(it->second);
    FInstances.erase(it);
  }
  return taken;
}

TTracked TInstanceTable::TakeKernelThread(qint32 pid)
{
  TTracked taken;
  if (const auto it = FKernelThreads.find(pid); it != FKernelThreads.end()) {
    taken = std::move(it->second);
    FKernelThreads.erase(it);
  }
  return taken;
}

void TInstanceTable::CullUnseen(std::vector<TProcessEvent>* events, qint64 nowMs)
{
  for (auto it = FInstances.begin(); it != FInstances.end();) {
    if (it->second.Generation == FGeneration) {
      ++it;
      continue;
    }
    if (events)
      events->push_back({TProcessEventKind::Deletion, it->second.Snapshot});
    RememberGone(it->first, it->second.StartTicks, nowMs, it->second.Snapshot);
    it = FInstances.erase(it);
  }
  // Kernel threads go without an event or gone memory.
  std::erase_if(FKernelThreads, [this](const auto& k) { return k.second.Generation != FGeneration; });
  // Forgotten once /proc no longer shows them, and not at once; what they
  // were goes sooner.
  for (auto it = FGone.begin(); it != FGone.end();) {
    Gone& g = it->second;
    // Gone at 5,000 ms and unseen since: a scan at 9,000 drops the snapshot, one at 15,000 the
    // entry.
    if (g.SeenGeneration != FGeneration && nowMs - g.AtMs >= kGoneMemoryMs) {
      it = FGone.erase(it);
      continue;
    }
    if (g.SeenGeneration != FGeneration && nowMs - g.AtMs >= kGoneSnapshotMs)
      g.Last.reset();
    ++it;
  }
}

void TInstanceTable::RememberGone(qint32 pid, std::uint64_t startTicks, qint64 nowMs,
                                  std::shared_ptr<const TProcSnapshot> last)
{
  // Stamped with the current generation, so the cull that adds it keeps it.
  FGone[pid] = Gone{startTicks, FGeneration, nowMs, std::move(last)};
}

const TProcSnapshot* TInstanceTable::GoneSnapshot(qint32 pid) const
{
  const auto it = FGone.find(pid);
  return it == FGone.end() ? nullptr : it->second.Last.get();
}

bool TInstanceTable::StillShowsGone(qint32 pid, std::uint64_t startTicks)
{
  const auto it = FGone.find(pid);
  if (it == FGone.end() || it->second.StartTicks == 0 || it->second.StartTicks != startTicks)
    return false;
  // Restamping keeps the entry through this scan's cull, however old, and has the next scan visit
  // it.
  it->second.SeenGeneration = FGeneration;
  return true;
}

// The generation counter runs on.
void TInstanceTable::Clear()
{
  FInstances.clear();
  FKernelThreads.clear();
  FGone.clear();
}
