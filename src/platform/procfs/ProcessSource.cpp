#include "ProcessSource.h"
#include <QPointer>

TProcessSource::TProcessSource(QString root, QObject* parent)
  : QObject(parent), FReader(std::move(root))
{
  FTimer.setTimerType(Qt::CoarseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TProcessSource::Poll);
}

TProcessSource::~TProcessSource() = default;

int TProcessSource::Subscribe(TProcessEventKind kind, int intervalMs, Callback callback)
{
  if (!FHaveBaseline) {
    Rescan(nullptr);
    FHaveBaseline = true;
  }
  const int handle = FNextHandle++;
  FSubscriptions.emplace(handle, Subscription{kind, qMax(1, intervalMs), std::move(callback)});
  UpdateTimer();
  return handle;
}

void TProcessSource::Unsubscribe(int handle)
{
  FSubscriptions.erase(handle);
  UpdateTimer();
}

void TProcessSource::UpdateTimer()
{
  if (FSubscriptions.empty()) {
    FTimer.stop();
    // The next subscriber gets a fresh baseline, not the changes of the gap.
    FHaveBaseline = false;
    FInstances.clear();
    return;
  }
  int shortest = INT_MAX;
  for (const auto& [handle, s] : FSubscriptions)
    shortest = qMin(shortest, s.IntervalMs);
  if (!FTimer.isActive() || FTimer.interval() != shortest)
    FTimer.start(shortest);
}

void TProcessSource::Poll()
{
  if (FSubscriptions.empty())
    return;
  std::vector<TProcessEvent> events;
  Rescan(&events);
  Deliver(events);
}

void TProcessSource::Rescan(std::vector<TProcessEvent>* events)
{
  const std::uint64_t generation = ++FGeneration;
  const std::vector<qint32> pids = FReader.ListPids();
  FLastScanCount = pids.size();
  TProcStat stat;
  for (const qint32 pid : pids) {
    if (!FReader.ReadStat(pid, stat) || stat.IsKernelThread())
      continue;
    auto it = FInstances.find(pid);
    if (it != FInstances.end() && it->second.StartTicks == stat.StartTicks) {
      Instance& inst = it->second;
      inst.Generation = generation;
      if (inst.Snapshot->Stat.SameCounters(stat))
        continue;
      auto changed = std::make_shared<TProcSnapshot>(*inst.Snapshot);
      const bool execed = changed->Stat.Comm != stat.Comm;
      changed->Stat = stat;
      // Path and command line change only with an exec, which renames comm.
      if (execed)
        FReader.ReadIdentity(pid, *changed);
      inst.Snapshot = std::move(changed);
      if (events)
        events->push_back({TProcessEventKind::Modification, inst.Snapshot});
      continue;
    }
    if (it != FInstances.end()) {
      // Same PID, other start time: the old instance ended, a new one began.
      if (events)
        events->push_back({TProcessEventKind::Deletion, it->second.Snapshot});
      FInstances.erase(it);
    }
    auto snap = std::make_shared<TProcSnapshot>();
    snap->Stat = stat;
    FReader.ReadIdentity(pid, *snap);
    FInstances.emplace(pid, Instance{stat.StartTicks, snap, generation});
    if (events)
      events->push_back({TProcessEventKind::Creation, std::move(snap)});
  }
  for (auto it = FInstances.begin(); it != FInstances.end();) {
    if (it->second.Generation != generation) {
      if (events)
        events->push_back({TProcessEventKind::Deletion, it->second.Snapshot});
      it = FInstances.erase(it);
    } else {
      ++it;
    }
  }
}

void TProcessSource::Deliver(const std::vector<TProcessEvent>& events)
{
  if (events.empty())
    return;
  QPointer<TProcessSource> alive(this);
  std::vector<int> handles;
  handles.reserve(FSubscriptions.size());
  for (const auto& [handle, s] : FSubscriptions)
    handles.push_back(handle);
  for (const TProcessEvent& e : events) {
    for (const int handle : handles) {
      // Look up each time: a callback may have cancelled any subscription.
      const auto it = FSubscriptions.find(handle);
      if (it == FSubscriptions.end() || it->second.Kind != e.Kind)
        continue;
      const Callback fn = it->second.Fn;  // survives an unsubscribe inside the call
      fn(e);
      if (!alive)
        return;
    }
  }
}
