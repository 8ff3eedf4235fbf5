#include "ProcessHistory.h"

#include <algorithm>
#include <functional>

namespace {
// A child whose record comes just after its parent's end still belongs to
// it: a fork is held for its exec while the parent may already exit.
constexpr qint64 kLateChildMs = 2000;
}  // namespace

TProcessHistory::TProcessHistory(qint32 capacity) : FCapacity(qMax(1, capacity)) {}

void TProcessHistory::Clear()
{
  FNodes.clear();
  FFreeSlots.clear();
  FNewestOfPid.clear();
  FEndedLeaves.Clear();
  FLeaves.Clear();
  FEndOrder.clear();
  FTexts.clear();
  FTextsPruneAt = 4096;
  FCount = 0;
  FFirstSeenMs = kUnknownTime;
  FLastSeenMs = kUnknownTime;
  Tell([&](IProcessHistoryObserver& o) { o.HistoryCleared(); });
}

std::vector<qint32> TProcessHistory::SlotsInOrder() const
{
  std::vector<qint32> order;
  order.reserve(size_t(FCount));
  for (qint32 i = 0; i < SlotCount(); ++i)
    if (FNodes[size_t(i)].Seq != 0)
      order.push_back(i);
  std::sort(order.begin(), order.end(), [this](qint32 a, qint32 b) { return Node(a).Seq < Node(b).Seq; });
  return order;
}

qint32 TProcessHistory::NodeOfRecord(qint32 pid, quint64 serial) const
{
  qint32 slot = FNewestOfPid.value(pid, -1);
  // A node known only as a parent holds no record.
  while (slot >= 0 && (Node(slot).FirstSerial > serial || Node(slot).FirstSerial == 0))
    slot = Node(slot).OlderSamePid;
  if (slot < 0 || serial > Node(slot).LastSerial)
    return -1;
  return slot;
}

bool TProcessHistory::IsWithin(qint32 slot, qint32 root, quint64 rootSeq) const
{
  if (!InUse(root) || Node(root).Seq != rootSeq)
    return false;
  // A parent is never dropped before its children: every link leads to a node.
  for (qint32 s = slot; s >= 0; s = Node(s).Parent)
    if (s == root)
      return true;
  return false;
}

QString TProcessHistory::Shared(const QString& text, TLastShared& last)
{
  if (text.isEmpty())
    return QString();
  // The intake hands a run of events the same text: no lookup then.
  if (text.constData() == last.Given.constData() && text.size() == last.Given.size())
    return last.Shared;
  last.Given = text;
  if (const auto it = FTexts.constFind(text); it != FTexts.cend()) {
    last.Shared = *it;
    return *it;
  }
  if (FTexts.size() >= FTextsPruneAt) {
    // Texts no node and no record holds any more.
    for (auto t = FTexts.cbegin(); t != FTexts.cend();)
      t = t->isDetached() ? FTexts.erase(t) : std::next(t);
    FTextsPruneAt = qMax<qsizetype>(4096, FTexts.size() * 2);
  }
  FTexts.insert(text);
  last.Shared = text;
  return text;
}

qint32 TProcessHistory::NewNode(qint32 pid)
{
  qint32 slot;
  if (!FFreeSlots.empty()) {
    slot = FFreeSlots.back();
    FFreeSlots.pop_back();
  } else {
    slot = SlotCount();
    FNodes.emplace_back();
    FEndOrder.push_back(0);
  }
  TProcessNode& n = FNodes[size_t(slot)];
  n.Seq = ++FLastSeq;
  n.Pid = pid;
  FEndOrder[size_t(slot)] = 0;
  const qint32 older = FNewestOfPid.value(pid, -1);
  n.OlderSamePid = older;
  if (older >= 0)
    FNodes[size_t(older)].NewerSamePid = slot;
  FNewestOfPid.insert(pid, slot);
  ++FCount;
  PushLeaf(slot);
  return slot;
}

void TProcessHistory::Attach(qint32 slot, qint32 parent)
{
  FNodes[size_t(slot)].Parent = parent;
  if (parent >= 0)
    ++FNodes[size_t(parent)].ChildCount;
}

qint32 TProcessHistory::NodeForParent(const TProcessRecord& r)
{
  const qint32 ppid = r.ParentPid;
  if (ppid <= 0 || ppid == r.ProcessID)
    return -1;
  const qint32 newest = FNewestOfPid.value(ppid, -1);
  if (newest >= 0) {
    const TProcessNode& p = Node(newest);
    const qint64 t = r.DateTime.isValid() ? r.DateTime.toMSecsSinceEpoch() : kUnknownTime;
    if (!p.Ended || p.EndMs == kUnknownTime || t == kUnknownTime || p.EndMs >= t - kLateChildMs)
      return newest;
  }
  // Running since before the capture: known by what its child tells.
  const qint32 slot = NewNode(ppid);
  TProcessNode& p = FNodes[size_t(slot)];
  p.OnlyAsParent = true;
  p.Name = Shared(r.ParentName, FLastParentName);
  Tell([&](IProcessHistoryObserver& o) { o.NodeAdded(slot); });
  return slot;
}

void TProcessHistory::EndNode(TProcessNode& n, const TProcessRecord& r)
{
  const qint64 t = r.DateTime.isValid() ? r.DateTime.toMSecsSinceEpoch() : kUnknownTime;
  n.Ended = true;
  n.EndMs = t;
  n.ExitStatus = r.ExitStatus;
  if (n.StartMs == kUnknownTime && r.LifetimeMs >= 0 && t != kUnknownTime)
    n.StartMs = t - r.LifetimeMs;
  const qint32 slot = qint32(&n - FNodes.data());
  FEndOrder[size_t(slot)] = ++FLastEndOrder;
  if (n.ChildCount == 0)
    PushEndedLeaf(slot);
}

void TProcessHistory::Take(const TProcessRecord& r)
{
  const qint64 t = r.DateTime.isValid() ? r.DateTime.toMSecsSinceEpoch() : kUnknownTime;
  if (FFirstSeenMs == kUnknownTime)
    FFirstSeenMs = t;
  if (t != kUnknownTime)
    FLastSeenMs = qMax(FLastSeenMs, t);
  qint32 slot = FNewestOfPid.value(r.ProcessID, -1);
  const bool running = slot >= 0 && !Node(slot).Ended;
  if (running && r.EventType != etStarted) {
    TProcessNode& n = FNodes[size_t(slot)];
    // An exec renames the process; a stop ends it.
    const QString path = r.Path.isEmpty() && r.EventType == etStopped ? n.Path : r.Path;
    bool changed = n.OnlyAsParent || n.Name != r.ProcessName || n.Path != path || n.CommandLine != r.CommandLine
        || (n.User.isEmpty() && !r.User.isEmpty());
    if (changed) {
      n.Name = Shared(r.ProcessName, FLastName);
      n.Path = Shared(path, FLastPath);
      if (!r.CommandLine.isEmpty())
        n.CommandLine = r.CommandLine;
      if (!r.User.isEmpty())
        n.User = Shared(r.User, FLastUser);
    }
    n.OnlyAsParent = false;
    if (n.FirstSerial == 0)
      n.FirstSerial = r.Serial;
    n.LastSerial = r.Serial;
    if (r.EventType == etStopped) {
      EndNode(n, r);
      changed = true;
    }
    if (changed)
      Tell([&](IProcessHistoryObserver& o) { o.NodeChanged(slot); });
    return;
  }
  if (running) {
    // A start under a PID still running here: its end was not told.
    TProcessNode& old = FNodes[size_t(slot)];
    old.Ended = true;
    FEndOrder[size_t(slot)] = ++FLastEndOrder;
    if (old.ChildCount == 0)
      PushEndedLeaf(slot);
    Tell([&](IProcessHistoryObserver& o) { o.NodeChanged(slot); });
  }
  const qint32 parent = NodeForParent(r);
  slot = NewNode(r.ProcessID);
  TProcessNode& n = FNodes[size_t(slot)];
  n.ParentPid = r.ParentPid;
  n.Name = Shared(r.ProcessName, FLastName);
  n.Path = Shared(r.Path, FLastPath);
  n.CommandLine = r.CommandLine;
  n.User = Shared(r.User, FLastUser);
  n.FirstSerial = n.LastSerial = r.Serial;
  // Seen first as Accessed: running since before the capture, start unknown.
  if (r.EventType == etStarted)
    n.StartMs = t;
  Attach(slot, parent);
  if (r.EventType == etStopped)
    EndNode(n, r);
  Tell([&](IProcessHistoryObserver& o) { o.NodeAdded(slot); });
  DropToCapacity();
}

void TProcessHistory::PushLeaf(qint32 slot)
{
  FLeaves.Push({Node(slot).Seq, Node(slot).Seq, slot});
}

void TProcessHistory::PushEndedLeaf(qint32 slot)
{
  FEndedLeaves.Push({FEndOrder[size_t(slot)], Node(slot).Seq, slot});
}

void TProcessHistory::Drop(qint32 slot)
{
  Tell([&](IProcessHistoryObserver& o) { o.NodeRemoving(slot); });
  TProcessNode& n = FNodes[size_t(slot)];
  if (n.Parent >= 0) {
    TProcessNode& p = FNodes[size_t(n.Parent)];
    if (--p.ChildCount == 0) {
      if (p.Ended)
        PushEndedLeaf(n.Parent);
      else
        PushLeaf(n.Parent);
    }
  }
  if (n.OlderSamePid >= 0)
    FNodes[size_t(n.OlderSamePid)].NewerSamePid = n.NewerSamePid;
  if (n.NewerSamePid >= 0)
    FNodes[size_t(n.NewerSamePid)].OlderSamePid = n.OlderSamePid;
  else if (n.OlderSamePid >= 0)
    FNewestOfPid.insert(n.Pid, n.OlderSamePid);
  else
    FNewestOfPid.remove(n.Pid);
  n = TProcessNode();
  FEndOrder[size_t(slot)] = 0;
  FFreeSlots.push_back(slot);
  --FCount;
}

void TProcessHistory::TDropQueue::Push(const TQueued& q)
{
  if (FInOrder.empty() || q.Key >= FInOrder.back().Key) {
    FInOrder.push_back(q);
    return;
  }
  FLate.push_back(q);
  std::push_heap(FLate.begin(), FLate.end(), std::greater<>());
}

bool TProcessHistory::TDropQueue::Pop(TQueued& q)
{
  const bool late = !FLate.empty() && (FInOrder.empty() || FLate.front().Key < FInOrder.front().Key);
  if (late) {
    std::pop_heap(FLate.begin(), FLate.end(), std::greater<>());
    q = FLate.back();
    FLate.pop_back();
    return true;
  }
  if (FInOrder.empty())
    return false;
  q = FInOrder.front();
  FInOrder.pop_front();
  return true;
}

void TProcessHistory::TDropQueue::Clear()
{
  FInOrder.clear();
  FLate.clear();
}

void TProcessHistory::DropToCapacity()
{
  auto popValid = [this](TDropQueue& queue, bool ended) -> qint32 {
    TQueued q;
    while (queue.Pop(q)) {
      const TProcessNode& n = FNodes[size_t(q.Slot)];
      if (n.Seq == q.Seq && n.ChildCount == 0 && (!ended || (n.Ended && FEndOrder[size_t(q.Slot)] == q.Key)))
        return q.Slot;
    }
    return -1;
  };
  while (FCount > FCapacity) {
    qint32 slot = popValid(FEndedLeaves, true);
    if (slot < 0)
      slot = popValid(FLeaves, false);
    if (slot < 0)
      break;
    Drop(slot);
  }
  CompactQueues();
}

void TProcessHistory::CompactQueues()
{
  // Entries go stale as nodes end, gain children or go; past twice the nodes
  // the stale ones are dropped (every leaf has its entry already).
  const size_t limit = size_t(FCount) * 2 + 1024;
  if (FLeaves.Size() > limit)
    FLeaves.Prune([this](const TQueued& q) {
      const TProcessNode& n = FNodes[size_t(q.Slot)];
      return n.Seq == q.Seq && n.ChildCount == 0 && !n.Ended;
    });
  if (FEndedLeaves.Size() > limit)
    FEndedLeaves.Prune([this](const TQueued& q) {
      const TProcessNode& n = FNodes[size_t(q.Slot)];
      return n.Seq == q.Seq && n.ChildCount == 0 && n.Ended && FEndOrder[size_t(q.Slot)] == q.Key;
    });
}
