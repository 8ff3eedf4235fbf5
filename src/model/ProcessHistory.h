#pragma once
// Every process seen since the capture began (or since Clear), as a forest by
// parent: fed with the records the store takes, in the order it takes them.
// QtCore only.
//
// Contract:
// - One node per process instance: a Started record begins one; Accessed and
//   Stopped records of a PID with a running node update it (an exec renames
//   it; a stop ends it), and make one of their own for a process not seen
//   before. A parent that was never seen itself gets a node from what its
//   children tell (PID and name), so the children of a shell started before
//   the capture still hang under it.
// - A node's parent is the running node of its parent PID when it appeared;
//   a process never moves to another parent. Children are kept in the order
//   they were first seen (Seq ascending).
// - Bounded: past Capacity() nodes, the node that ended first among those
//   without children goes; where none has ended, the oldest without children
//   goes. So a node is never dropped before its children, and no child ever
//   loses its parent.
// - Slots are reused after a drop; Seq tells a reused slot from the node it
//   held. Nothing here allocates per event beyond the node itself.
// - Observers, added while a view is open, hear of every change as it
//   happens; with none, a change costs no call.
#include "ProcessRecord.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

constexpr qint64 kUnknownTime = std::numeric_limits<qint64>::min();

struct TProcessNode {
  quint64 Seq = 0;  // when first seen, counting from 1; 0: a free slot
  qint32 Pid = 0;
  qint32 ParentPid = 0;  // 0: none known
  qint32 Parent = -1;  // the parent's slot; -1: a root
  qint32 ChildCount = 0;
  qint64 StartMs = kUnknownTime;  // ms since the epoch; unknown for one running before the capture
  qint64 EndMs = kUnknownTime;  // unknown while running (or for one whose end was not told)
  qint32 ExitStatus = -1;  // the wait status, where the source told it
  bool Ended = false;
  bool OnlyAsParent = false;  // known only from its children's records
  // The first and the last record of the store taken for this node (0: none).
  quint64 FirstSerial = 0;
  quint64 LastSerial = 0;
  QString Name;  // as the list shows it
  QString Path;
  QString CommandLine;
  QString User;
  // Older and newer nodes of the same PID (slots; -1: none).
  qint32 OlderSamePid = -1;
  qint32 NewerSamePid = -1;
};

class IProcessHistoryObserver {
public:
  virtual ~IProcessHistoryObserver() = default;
  virtual void NodeAdded(qint32 slot) = 0;
  virtual void NodeChanged(qint32 slot) = 0;
  // Before the node goes; it has no children then.
  virtual void NodeRemoving(qint32 slot) = 0;
  virtual void HistoryCleared() = 0;
};

class TProcessHistory {
public:
  static constexpr qint32 kDefaultCapacity = 100000;
  explicit TProcessHistory(qint32 capacity = kDefaultCapacity);

  void Take(const TProcessRecord& record);
  void Clear();

  qint32 Count() const { return FCount; }
  qint32 Capacity() const { return FCapacity; }
  // Slots run below SlotCount(); a slot whose node has Seq 0 is free.
  qint32 SlotCount() const { return qint32(FNodes.size()); }
  const TProcessNode& Node(qint32 slot) const { return FNodes[size_t(slot)]; }
  bool InUse(qint32 slot) const { return slot >= 0 && slot < SlotCount() && FNodes[size_t(slot)].Seq != 0; }
  // The slots in use in the order their nodes were first seen.
  std::vector<qint32> SlotsInOrder() const;
  // When the first and the last record were taken (kUnknownTime: none yet).
  qint64 FirstSeenMs() const { return FFirstSeenMs; }
  qint64 LastSeenMs() const { return FLastSeenMs; }

  // The node a record was taken into; -1 where it has gone since.
  qint32 NodeOfRecord(qint32 pid, quint64 serial) const;
  // Whether `slot` is the node `root` (of Seq `rootSeq`) or below it.
  bool IsWithin(qint32 slot, qint32 root, quint64 rootSeq) const;

  void AddObserver(IProcessHistoryObserver* observer) { FObservers.push_back(observer); }
  void RemoveObserver(IProcessHistoryObserver* observer) { std::erase(FObservers, observer); }

private:
  qint32 NewNode(qint32 pid);
  qint32 NodeForParent(const TProcessRecord& record);
  void Attach(qint32 slot, qint32 parent);
  void EndNode(TProcessNode& node, const TProcessRecord& record);
  void Drop(qint32 slot);
  void DropToCapacity();
  // What a field was given and shared as the last time.
  struct TLastShared {
    QString Given;
    QString Shared;
  };
  QString Shared(const QString& text, TLastShared& last);
  void PushLeaf(qint32 slot);
  void PushEndedLeaf(qint32 slot);
  void CompactQueues();

  qint32 FCapacity;
  qint32 FCount = 0;
  quint64 FLastSeq = 0;
  quint64 FLastEndOrder = 0;
  qint64 FFirstSeenMs = kUnknownTime;
  qint64 FLastSeenMs = kUnknownTime;
  std::vector<TProcessNode> FNodes;
  std::vector<qint32> FFreeSlots;
  QHash<qint32, qint32> FNewestOfPid;  // PID -> its newest node
  // Candidates to drop, with the key they were queued under; entries whose
  // node changed since are skipped when they come up.
  struct TQueued {
    quint64 Key;
    quint64 Seq;
    qint32 Slot;
    bool operator>(const TQueued& o) const { return Key > o.Key; }
  };
  // Lowest key first. Keys mostly come in order (nodes are made and end in
  // order): those go to a queue, at no cost; a key older than the queue's
  // last (a parent whose last child went) goes to a heap beside it.
  class TDropQueue {
  public:
    void Push(const TQueued& q);
    bool Pop(TQueued& q);
    size_t Size() const { return FInOrder.size() + FLate.size(); }
    void Clear();
    // Keeps only the entries `valid` keeps, in their order.
    template <typename Valid>
    void Prune(Valid valid)
    {
      std::erase_if(FInOrder, [&](const TQueued& q) { return !valid(q); });
      std::erase_if(FLate, [&](const TQueued& q) { return !valid(q); });
      std::make_heap(FLate.begin(), FLate.end(), std::greater<>());
    }

  private:
    std::deque<TQueued> FInOrder;
    std::vector<TQueued> FLate;  // min-heap
  };
  TDropQueue FEndedLeaves;  // by end order
  TDropQueue FLeaves;  // by Seq
  std::vector<quint64> FEndOrder;  // per slot: when it ended, counting from 1
  // Names, paths and users repeat across processes: one copy each.
  QSet<QString> FTexts;
  qsizetype FTextsPruneAt = 4096;
  TLastShared FLastName, FLastPath, FLastUser, FLastParentName;
  std::vector<IProcessHistoryObserver*> FObservers;
  template <typename Call>
  void Tell(Call call)
  {
    for (IProcessHistoryObserver* o : FObservers)
      call(*o);
  }
};
