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
// - Bounded: past Capacity() nodes, or past TextBudget() bytes of texts
//   (a build machine's command lines run to kilobytes each), the node that
//   ended first among those without children goes; where none has ended,
//   the oldest without children goes. So a node is never dropped before its
//   children, and no child ever loses its parent.
// - Slots are reused after a drop; Seq tells a reused slot from the node it
//   held. Nothing here allocates per event beyond room for the node and for
//   a text no node holds yet.
// - Each text (name, path, command line, user) is kept once however many
//   nodes hold it, and goes with the last node that holds it.
// - Observers, added while a view is open, hear of every change as it
//   happens; with none, a change costs no call.
#include "ProcessRecord.h"

#include <QString>
#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

constexpr qint64 kUnknownTime = std::numeric_limits<qint64>::min();
constexpr qint32 kInEndQueue = -2;

// A text a node holds, by number: TProcessHistory::Text gives it back.
struct TTextId {
  quint32 Id = 0;  // 0: the empty text
  bool operator==(const TTextId&) const = default;
};

// Plain data, its texts by number: the window keeps up to 100,000 of these,
// so each byte here is 100 KB there.
struct TProcessNode {
  quint64 Seq = 0;  // when first seen, counting from 1; 0: a free slot
  quint64 EndOrder = 0;  // when it ended, counting from 1; 0: running
  qint64 StartMs = kUnknownTime;  // ms since the epoch; unknown for one running before the capture
  qint64 EndMs = kUnknownTime;  // unknown while running (or for one whose end was not told)
  // The first and the last record of the store taken for this node (0: none).
  quint64 FirstSerial = 0;
  quint64 LastSerial = 0;
  qint32 Pid = 0;
  qint32 ParentPid = 0;  // 0: none known
  qint32 Parent = -1;  // the parent's slot; -1: a root
  qint32 ChildCount = 0;
  qint32 ExitStatus = -1;  // the wait status, where the source told it
  // The older node of the same PID (slot; -1: none).
  qint32 OlderSamePid = -1;
  // Where it stands among the nodes that may go: its place in the heap;
  // kInEndQueue; -1: it has children.
  qint32 LeafAt = -1;
  TTextId Name;  // as the list shows it
  TTextId Path;
  TTextId CommandLine;
  TTextId User;
  bool Ended = false;
  bool OnlyAsParent = false;  // known only from its children's records
};
static_assert(std::is_trivially_copyable_v<TProcessNode>);
static_assert(sizeof(void*) != 8 || sizeof(TProcessNode) == 96);

class IProcessHistoryObserver {
public:
  virtual ~IProcessHistoryObserver() = default;
  virtual void NodeAdded(qint32 slot) = 0;
  virtual void NodeChanged(qint32 slot) = 0;
  // Before the node goes; it has no children then.
  virtual void NodeRemoving(qint32 slot) = 0;
  virtual void HistoryCleared() = 0;
};

namespace HistoryParts {
// Fixed blocks of items: growing never moves an item nor leaves more than a
// block unused.
template <typename T>
class TBlocks {
public:
  static constexpr size_t kBits = 10;
  T& operator[](size_t i) { return FBlocks[i >> kBits][i & kMask]; }
  const T& operator[](size_t i) const { return FBlocks[i >> kBits][i & kMask]; }
  size_t Size() const { return FSize; }
  T& Append()
  {
    if (FSize == FBlocks.size() << kBits)
      FBlocks.push_back(std::make_unique<T[]>(size_t(1) << kBits));
    return (*this)[FSize++];
  }
  void Clear()
  {
    FBlocks.clear();
    FSize = 0;
  }

private:
  static constexpr size_t kMask = (size_t(1) << kBits) - 1;
  std::vector<std::unique_ptr<T[]>> FBlocks;
  size_t FSize = 0;
};

// An open-addressing set of numbers (1 and up) whose keys live elsewhere:
// four bytes a place, at most half the places used.
class TNumberTable {
public:
  // The number whose key hashes to `hash` and passes `is`; 0: none.
  template <typename Is>
  quint32 Find(quint64 hash, Is is) const
  {
    if (FPlaces.empty())
      return 0;
    for (size_t i = Home(hash);; i = (i + 1) & Mask()) {
      const quint32 v = FPlaces[i];
      if (v == 0 || is(v))
        return v;
    }
  }
  // `number` not there yet; `hashOf` gives any number's key's hash.
  template <typename HashOf>
  void Insert(quint64 hash, quint32 number, HashOf hashOf)
  {
    if ((FUsed + 1) * 2 > FPlaces.size())
      Grow(hashOf);
    Place(hash, number);
    ++FUsed;
  }
  // Puts `now` where `before` is; both of the same key.
  void Replace(quint64 hash, quint32 before, quint32 now);
  template <typename HashOf>
  void Erase(quint64 hash, quint32 number, HashOf hashOf)
  {
    size_t i = Home(hash);
    while (FPlaces[i] != number)
      i = (i + 1) & Mask();
    // Those after it that would no longer be found move back.
    for (size_t j = (i + 1) & Mask(); FPlaces[j] != 0; j = (j + 1) & Mask()) {
      const size_t home = Home(hashOf(FPlaces[j]));
      if (((j - home) & Mask()) >= ((j - i) & Mask())) {
        FPlaces[i] = FPlaces[j];
        i = j;
      }
    }
    FPlaces[i] = 0;
    --FUsed;
  }
  void Clear()
  {
    FPlaces = {};
    FUsed = 0;
  }

private:
  size_t Mask() const { return FPlaces.size() - 1; }
  size_t Home(quint64 hash) const { return size_t((hash * 0x9E3779B97F4A7C15ull) >> FShift); }
  void Place(quint64 hash, quint32 number)
  {
    size_t i = Home(hash);
    while (FPlaces[i] != 0)
      i = (i + 1) & Mask();
    FPlaces[i] = number;
  }
  template <typename HashOf>
  void Grow(HashOf hashOf)
  {
    std::vector<quint32> old = std::move(FPlaces);
    const size_t size = old.empty() ? 64 : old.size() * 2;
    FPlaces.assign(size, 0);
    FShift = 64 - std::countr_zero(size);
    for (const quint32 v : old)
      if (v != 0)
        Place(hashOf(v), v);
  }

  std::vector<quint32> FPlaces;
  size_t FUsed = 0;
  int FShift = 64;
};

// Names, paths, command lines and users repeat across processes: each text
// is held once, with a count of the nodes that hold it, and goes with the
// last of them.
class TTextPool {
public:
  TTextId Hold(const QString& text);
  // The same, where `last` is what this field held last: the intake hands a
  // run of records the same text, and that needs no lookup.
  TTextId Hold(const QString& text, TTextId& last);
  void Release(TTextId id);
  const QString& Text(TTextId id) const { return id.Id == 0 ? FEmpty : FEntries[id.Id - 1].Text; }
  void Clear();
  // What the texts held take of the heap, as far as it is theirs alone.
  qint64 Bytes() const { return FBytes; }
  // What a text costs when the pool holds it.
  static qint64 CostOf(const QString& text) { return 32 + 2 * qint64(text.capacity()); }

private:
  struct TEntry {
    QString Text;
    quint32 Hash = 0;
    quint32 Holders = 0;
  };
  quint64 HashOf(quint32 id) const { return FEntries[id - 1].Hash; }

  QString FEmpty;
  TBlocks<TEntry> FEntries;  // entry i is text i + 1
  std::vector<quint32> FFree;
  TNumberTable FTable;
  qint64 FBytes = 0;
};
}  // namespace HistoryParts

class TProcessHistory {
public:
  static constexpr qint32 kDefaultCapacity = 100000;
  // With the nodes themselves (about 12 MB at capacity), the history stays
  // under 40 MB whatever its processes' command lines.
  static constexpr qint64 kDefaultTextBudget = qint64(24) << 20;
  explicit TProcessHistory(qint32 capacity = kDefaultCapacity, qint64 textBudget = kDefaultTextBudget);

  void Take(const TProcessRecord& record);
  void Clear();

  qint32 Count() const { return FCount; }
  qint32 Capacity() const { return FCapacity; }
  qint64 TextBudget() const { return FTextBudget; }
  qint64 TextBytes() const { return FTexts.Bytes(); }
  // Slots run below SlotCount(); a slot whose node has Seq 0 is free.
  qint32 SlotCount() const { return qint32(FNodes.Size()); }
  const TProcessNode& Node(qint32 slot) const { return FNodes[size_t(slot)]; }
  bool InUse(qint32 slot) const { return slot >= 0 && slot < SlotCount() && FNodes[size_t(slot)].Seq != 0; }
  // A node's text; the reference holds while the node keeps that text.
  const QString& Text(TTextId id) const { return FTexts.Text(id); }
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
  TProcessNode& At(qint32 slot) { return FNodes[size_t(slot)]; }
  qint32 NewestOfPid(qint32 pid) const;
  void SetNewestOfPid(qint32 pid, qint32 before, qint32 now);
  qint32 NewNode(qint32 pid);
  qint32 NodeForParent(const TProcessRecord& record);
  void Attach(qint32 slot, qint32 parent);
  void EndNode(qint32 slot, const TProcessRecord& record);
  void MarkEnded(qint32 slot);
  void SetText(TTextId& id, const QString& text, TTextId& last);
  void Drop(qint32 slot);
  void DropToCapacity();
  // The nodes without children go in this order: the ended before the
  // running, the ended by end order, the running by Seq. Most end without
  // children, each after the one before: those wait in a queue in end order.
  // The others (the running, and an ended parent whose last child went) are
  // in a heap; the first of the queue's and the heap's goes.
  bool GoesBefore(qint32 a, qint32 b) const;
  struct TEnded {
    quint32 Slot;
    quint32 EndOrder;  // its low half: tells the node from a later one in the slot
  };
  bool Waiting(const TEnded& e) const;
  void LeafPush(qint32 slot);
  void LeafRemove(qint32 slot);
  void LeafMoved(qint32 slot);
  void LeafPut(size_t at, qint32 slot);
  void SiftUp(size_t at);
  void SiftDown(size_t at);

  qint32 FCapacity;
  qint64 FTextBudget;
  qint32 FCount = 0;
  quint64 FLastSeq = 0;
  quint64 FLastEndOrder = 0;
  qint64 FFirstSeenMs = kUnknownTime;
  qint64 FLastSeenMs = kUnknownTime;
  HistoryParts::TBlocks<TProcessNode> FNodes;
  std::vector<qint32> FFreeSlots;
  HistoryParts::TNumberTable FNewestOfPid;  // PID -> its newest node (slot + 1)
  std::vector<qint32> FLeaves;
  std::deque<TEnded> FEndQueue;  // where a node left it, its entry is skipped
  HistoryParts::TTextPool FTexts;
  TTextId FLastName, FLastPath, FLastCommandLine, FLastUser, FLastParentName;
  std::vector<IProcessHistoryObserver*> FObservers;
  template <typename Call>
  void Tell(Call call)
  {
    for (IProcessHistoryObserver* o : FObservers)
      call(*o);
  }
};
