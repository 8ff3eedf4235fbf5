/*
 * Turns a stream of process records into a bounded forest of process nodes. Take looks up the
 * newest node of the record's PID and either updates it or makes a new one under its parent's
 * node, then drops childless nodes until the limits hold. A node that may be dropped stands either
 * in the heap FLeaves or in FEndQueue, and its LeafAt says which; a node with children stands in
 * neither. Texts are counted references into FTexts, so each one a node holds must be released
 * when it is replaced or the node is dropped.
 */
#include "ProcessHistory.h"

#include <QHashFunctions>
#include <algorithm>

namespace {
// A child whose record comes just after its parent's end still belongs to
// it: a fork is held for its exec while the parent may already exit.
constexpr qint64 kLateChildMs = 2000;

qint64 MsOf(const TProcessRecord& r)
{
  return r.DateTime.isValid() ? r.DateTime.toMSecsSinceEpoch() : kUnknownTime;
}
}  // namespace

namespace HistoryParts {
void TNumberTable::Replace(quint64 hash, quint32 before, quint32 now)
{
  size_t i = Home(hash);
  // `before` must be in the table: the search does not stop at an empty place.
  while (FPlaces[i] != before)
    i = (i + 1) & Mask();
  FPlaces[i] = now;
}

TTextId TTextPool::Hold(const QString& text)
{
  if (text.isEmpty())
    return {};
  const quint32 hash = quint32(qHash(text, 0));
  // Numbers are the entry's index plus one, since 0 marks an empty place in the table.
  quint32 id = FTable.Find(hash, [&](quint32 v) {
    const TEntry& e = FEntries[v - 1];
    return e.Hash == hash && e.Text == text;
  });
  if (id == 0) {
    if (!FFree.empty()) {
      id = FFree.back();
      FFree.pop_back();
    } else {
      FEntries.Append();
      id = quint32(FEntries.Size());
    }
    TEntry& e = FEntries[id - 1];
    e.Text = text;
    e.Hash = hash;
    FBytes += CostOf(text);
    FTable.Insert(hash, id, [this](quint32 v) { return HashOf(v); });
  }
  ++FEntries[id - 1].Holders;
  return {id};
}

TTextId TTextPool::Hold(const QString& text, TTextId& last)
{
  // Empty texts are ruled out because a freed entry holds an empty QString, whose data pointer
  // could match and bring the entry back to life.
  if (last.Id != 0 && !text.isEmpty()) {
    // A freed or reused entry holds other data (or the same text).
    TEntry& e = FEntries[last.Id - 1];
    if (e.Text.constData() == text.constData() && e.Text.size() == text.size()) {
      ++e.Holders;
      return last;
    }
  }
  const TTextId id = Hold(text);
  if (id.Id != 0)
    last = id;
  return id;
}

void TTextPool::Release(TTextId id)
{
  if (id.Id == 0)
    return;
  TEntry& e = FEntries[id.Id - 1];
  if (--e.Holders != 0)
    return;
  FTable.Erase(e.Hash, id.Id, [this](quint32 v) { return HashOf(v); });
  // Subtracted before the text is cleared, as the cost is read from the text's own capacity.
  FBytes -= CostOf(e.Text);
  e.Text = QString();
  FFree.push_back(id.Id);
}

void TTextPool::Clear()
{
  FEntries.Clear();
  FFree = {};
  FTable.Clear();
  FBytes = 0;
}
}  // namespace HistoryParts

TProcessHistory::TProcessHistory(qint32 capacity, qint64 textBudget)
    : FCapacity(qMax(1, capacity)), FTextBudget(textBudget)
{
}

void TProcessHistory::Clear()
{
  FNodes.Clear();
  FFreeSlots = {};
  FNewestOfPid.Clear();
  FLeaves = {};
  FEndQueue = {};
  FTexts.Clear();
  // These numbers index the pool just emptied; kept, the next Hold would read an entry that is
  // gone. FLastSeq and FLastEndOrder run on instead, so a Seq remembered from before never matches
  // a new node.
  FLastName = FLastPath = FLastCommandLine = FLastUser = FLastParentName = {};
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
    if (Node(i).Seq != 0)
      order.push_back(i);
  // Slots are reused, so their own order says nothing of age.
  std::sort(order.begin(), order.end(), [this](qint32 a, qint32 b) { return Node(a).Seq < Node(b).Seq; });
  return order;
}

qint32 TProcessHistory::NewestOfPid(qint32 pid) const
{
  // The table holds slot + 1: slot 0 is stored as 1, and Find's 0 for "none" comes out as -1.
  return qint32(FNewestOfPid.Find(quint32(pid), [&](quint32 v) { return Node(qint32(v - 1)).Pid == pid; })) - 1;
}

void TProcessHistory::SetNewestOfPid(qint32 pid, qint32 before, qint32 now)
{
  // The table reads a node's PID back when it grows or closes a gap, so a node must carry its Pid
  // as long as it is listed: NewNode sets it before listing, and Drop wipes it after.
  auto hashOf = [this](quint32 v) { return quint64(quint32(Node(qint32(v - 1)).Pid)); };
  if (before < 0)
    FNewestOfPid.Insert(quint32(pid), quint32(now + 1), hashOf);
  else if (now < 0)
    FNewestOfPid.Erase(quint32(pid), quint32(before + 1), hashOf);
  else
    FNewestOfPid.Replace(quint32(pid), quint32(before + 1), quint32(now + 1));
}

qint32 TProcessHistory::NodeOfRecord(qint32 pid, quint64 serial) const
{
  qint32 slot = NewestOfPid(pid);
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

void TProcessHistory::SetText(TTextId& id, const QString& text, TTextId& last)
{
  if (Text(id) == text)
    return;
  // Held before the old one goes, in case it is the same text.
  const TTextId now = FTexts.Hold(text, last);
  FTexts.Release(id);
  id = now;
}

qint32 TProcessHistory::NewNode(qint32 pid)
{
  qint32 slot;
  if (!FFreeSlots.empty()) {
    slot = FFreeSlots.back();
    FFreeSlots.pop_back();
  } else {
    slot = SlotCount();
    FNodes.Append();
  }
  // The reference outlives later Append calls, as the blocks never move. A reused slot was reset
  // by Drop, so only what differs from the defaults is set.
  TProcessNode& n = At(slot);
  n.Seq = ++FLastSeq;
  n.Pid = pid;
  const qint32 older = NewestOfPid(pid);
  n.OlderSamePid = older;
  SetNewestOfPid(pid, older, slot);
  ++FCount;
  // Comes after Seq is set, since the heap orders running nodes by it.
  LeafPush(slot);
  return slot;
}

void TProcessHistory::Attach(qint32 slot, qint32 parent)
{
  At(slot).Parent = parent;
  // Only the first child takes the parent out of the droppable nodes; later ones find it already
  // out.
  if (parent >= 0 && ++At(parent).ChildCount == 1)
    LeafRemove(parent);
}

qint32 TProcessHistory::NodeForParent(const TProcessRecord& r)
{
  const qint32 ppid = r.ParentPid;
  if (ppid <= 0 || ppid == r.ProcessID)
    return -1;
  const qint32 newest = NewestOfPid(ppid);
  if (newest >= 0) {
    const TProcessNode& p = Node(newest);
    const qint64 t = MsOf(r);
    // For a record at 10000 ms, a parent that ended at 8500 still counts (8500 >= 8000), while one
    // that ended at 7500 is taken for an earlier user of the PID. An unknown time on either side
    // accepts the node.
    if (!p.Ended || p.EndMs == kUnknownTime || t == kUnknownTime || p.EndMs >= t - kLateChildMs)
      return newest;
  }
  // Running since before the capture: known by what its child tells.
  const qint32 slot = NewNode(ppid);
  TProcessNode& p = At(slot);
  p.OnlyAsParent = true;
  p.Name = FTexts.Hold(r.ParentName, FLastParentName);
  Tell([&](IProcessHistoryObserver& o) { o.NodeAdded(slot); });
  return slot;
}

void TProcessHistory::EndNode(qint32 slot, const TProcessRecord& r)
{
  TProcessNode& n = At(slot);
  const qint64 t = MsOf(r);
  n.EndMs = t;
  n.ExitStatus = r.ExitStatus;
  // A stop at 50000 ms with a lifetime of 1200 gives a start of 48800.
  if (n.StartMs == kUnknownTime && r.LifetimeMs >= 0 && t != kUnknownTime)
    n.StartMs = t - r.LifetimeMs;
  MarkEnded(slot);
}

void TProcessHistory::MarkEnded(qint32 slot)
{
  TProcessNode& n = At(slot);
  n.Ended = true;
  n.EndOrder = ++FLastEndOrder;
  // A node that still has children stands in neither place; Drop puts it in the heap when its last
  // child goes. Each push has a higher EndOrder than the one before, which keeps the queue sorted.
  if (n.ChildCount == 0) {
    LeafRemove(slot);
    n.LeafAt = kInEndQueue;
    FEndQueue.push_back({quint32(slot), quint32(n.EndOrder)});
  }
}

void TProcessHistory::Take(const TProcessRecord& r)
{
  const qint64 t = MsOf(r);
  if (FFirstSeenMs == kUnknownTime)
    FFirstSeenMs = t;
  if (t != kUnknownTime)
    FLastSeenMs = qMax(FLastSeenMs, t);
  qint32 slot = NewestOfPid(r.ProcessID);
  const bool running = slot >= 0 && !Node(slot).Ended;
  if (running && r.EventType != etStarted) {
    TProcessNode& n = At(slot);
    // An exec renames the process; a stop ends it.
    const QString& path = r.Path.isEmpty() && r.EventType == etStopped ? Text(n.Path) : r.Path;
    bool changed = n.OnlyAsParent || Text(n.Name) != r.ProcessName || Text(n.Path) != path
        || Text(n.CommandLine) != r.CommandLine || (n.User.Id == 0 && !r.User.isEmpty());
    if (changed) {
      SetText(n.Name, r.ProcessName, FLastName);
      SetText(n.Path, path, FLastPath);
      if (!r.CommandLine.isEmpty())
        SetText(n.CommandLine, r.CommandLine, FLastCommandLine);
      if (!r.User.isEmpty())
        SetText(n.User, r.User, FLastUser);
    }
    n.OnlyAsParent = false;
    // A node made for a child's sake has no serial until its own first record arrives here.
    if (n.FirstSerial == 0)
      n.FirstSerial = r.Serial;
    n.LastSerial = r.Serial;
    if (r.EventType == etStopped) {
      EndNode(slot, r);
      changed = true;
    }
    // A record that repeats what the node holds only moves LastSerial, and observers hear nothing.
    if (changed)
      Tell([&](IProcessHistoryObserver& o) { o.NodeChanged(slot); });
    return;
  }
  if (running) {
    // A start under a PID still running here: its end was not told.
    MarkEnded(slot);
    Tell([&](IProcessHistoryObserver& o) { o.NodeChanged(slot); });
  }
  // Found or made before the child, so a parent made here has the lower Seq and observers hear of
  // it first.
  const qint32 parent = NodeForParent(r);
  slot = NewNode(r.ProcessID);
  TProcessNode& n = At(slot);
  n.ParentPid = r.ParentPid;
  n.Name = FTexts.Hold(r.ProcessName, FLastName);
  n.Path = FTexts.Hold(r.Path, FLastPath);
  n.CommandLine = FTexts.Hold(r.CommandLine, FLastCommandLine);
  n.User = FTexts.Hold(r.User, FLastUser);
  n.FirstSerial = n.LastSerial = r.Serial;
  // Seen first as Accessed: running since before the capture, start unknown.
  if (r.EventType == etStarted)
    n.StartMs = t;
  Attach(slot, parent);
  // A process first seen at its stop gets a node that is ended at once.
  if (r.EventType == etStopped)
    EndNode(slot, r);
  Tell([&](IProcessHistoryObserver& o) { o.NodeAdded(slot); });
  // Runs only after Attach, so a parent just made cannot go before its child. The new node itself
  // may: with a capacity of 1 and an unseen parent, the child is the only leaf and is dropped
  // again.
  DropToCapacity();
}

void TProcessHistory::Drop(qint32 slot)
{
  // Told first, while the node's links and texts can still be read.
  Tell([&](IProcessHistoryObserver& o) { o.NodeRemoving(slot); });
  TProcessNode& n = At(slot);
  LeafRemove(slot);
  // The parent goes to the heap even if it has ended, because its EndOrder may be lower than those
  // already queued.
  if (n.Parent >= 0 && --At(n.Parent).ChildCount == 0)
    LeafPush(n.Parent);
  const qint32 newest = NewestOfPid(n.Pid);
  if (newest == slot) {
    SetNewestOfPid(n.Pid, slot, n.OlderSamePid);
  } else {
    // Only the older link is kept: the newer one is found from the newest.
    qint32 newer = newest;
    while (Node(newer).OlderSamePid != slot)
      newer = Node(newer).OlderSamePid;
    At(newer).OlderSamePid = n.OlderSamePid;
  }
  FTexts.Release(n.Name);
  FTexts.Release(n.Path);
  FTexts.Release(n.CommandLine);
  FTexts.Release(n.User);
  // Sets Seq to 0, which marks the slot as free.
  n = TProcessNode();
  FFreeSlots.push_back(slot);
  --FCount;
}

void TProcessHistory::DropToCapacity()
{
  // One node stays, whatever its texts.
  while (FCount > FCapacity || (FTexts.Bytes() > FTextBudget && FCount > 1)) {
    // Entries are not taken out of the middle of the queue, so stale ones are skipped when they
    // reach the front.
    while (!FEndQueue.empty() && !Waiting(FEndQueue.front()))
      FEndQueue.pop_front();
    qint32 slot;
    if (!FEndQueue.empty() && (FLeaves.empty() || GoesBefore(qint32(FEndQueue.front().Slot), FLeaves.front()))) {
      slot = qint32(FEndQueue.front().Slot);
      FEndQueue.pop_front();
    } else if (!FLeaves.empty()) {
      // Left in place, as LeafRemove in Drop takes it out; a queue entry has to be popped here,
      // since LeafRemove does not touch the queue.
      slot = FLeaves.front();
    } else {
      break;
    }
    Drop(slot);
  }
}

bool TProcessHistory::Waiting(const TEnded& e) const
{
  const TProcessNode& n = Node(qint32(e.Slot));
  // LeafAt rules out a node that gained a late child after its end, and EndOrder a slot that now
  // holds another node.
  return n.LeafAt == kInEndQueue && quint32(n.EndOrder) == e.EndOrder;
}

bool TProcessHistory::GoesBefore(qint32 a, qint32 b) const
{
  const TProcessNode& x = Node(a);
  const TProcessNode& y = Node(b);
  if (x.Ended != y.Ended)
    return x.Ended;
  // EndOrder and Seq are unique, so two different nodes never tie.
  return x.Ended ? x.EndOrder < y.EndOrder : x.Seq < y.Seq;
}

void TProcessHistory::LeafPut(size_t at, qint32 slot)
{
  FLeaves[at] = slot;
  // Keeps LeafAt equal to the node's index in FLeaves, which LeafRemove relies on to find it
  // without a search.
  At(slot).LeafAt = qint32(at);
}

void TProcessHistory::SiftUp(size_t at)
{
  const qint32 slot = FLeaves[at];
  while (at > 0) {
    const size_t up = (at - 1) / 2;
    if (!GoesBefore(slot, FLeaves[up]))
      break;
    LeafPut(at, FLeaves[up]);
    at = up;
  }
  // Written even when nothing moved: for a node just pushed, this is what records its place.
  LeafPut(at, slot);
}

void TProcessHistory::SiftDown(size_t at)
{
  const qint32 slot = FLeaves[at];
  const size_t size = FLeaves.size();
  for (;;) {
    size_t down = at * 2 + 1;
    if (down >= size)
      break;
    // Of the two children (5 and 6 for place 2) the one that goes first moves up, so it stands
    // rightly above the other.
    if (down + 1 < size && GoesBefore(FLeaves[down + 1], FLeaves[down]))
      ++down;
    if (!GoesBefore(FLeaves[down], slot))
      break;
    LeafPut(at, FLeaves[down]);
    at = down;
  }
  LeafPut(at, slot);
}

void TProcessHistory::LeafPush(qint32 slot)
{
  FLeaves.push_back(slot);
  SiftUp(FLeaves.size() - 1);
}

void TProcessHistory::LeafRemove(qint32 slot)
{
  // The node must be in the heap or the queue: a LeafAt of -1 would become a huge index below.
  const qint32 where = Node(slot).LeafAt;
  At(slot).LeafAt = -1;
  if (where == kInEndQueue)
    return;
  const size_t at = size_t(where);
  const qint32 last = FLeaves.back();
  FLeaves.pop_back();
  if (last == slot)
    return;
  LeafPut(at, last);
  LeafMoved(last);
}

void TProcessHistory::LeafMoved(qint32 slot)
{
  const size_t at = size_t(Node(slot).LeafAt);
  // The node moved into the gap may come from another branch, so it may have to rise or sink.
  // LeafAt is read again because SiftUp may have changed it.
  SiftUp(at);
  SiftDown(size_t(Node(slot).LeafAt));
}
