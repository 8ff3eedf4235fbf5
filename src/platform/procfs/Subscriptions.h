#pragma once
// The subscriptions of a source and the delivery of its events to them.
//
// Contract:
// - Each subscription names a kind and an interval; ShortestIntervalMs() is
//   the least among the live ones.
// - Deliver() hands each event, in order, to every subscription of its kind
//   that was live when delivery began and is still live when its turn
//   comes: a callback may cancel any subscription, its own included, and a
//   cancelled one hears nothing more. A callback may destroy the owner (and
//   with it this list): delivery then stops at once.
#include "platform/core/CaptureSource.h"

#include <QPointer>
#include <map>
#include <memory>
#include <vector>

class TSubscriptions {
public:
  int Add(TProcessEventKind kind, int intervalMs, TCaptureSource::Callback callback);
  void Remove(int handle) { FItems.erase(handle); }
  int Count() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  int ShortestIntervalMs() const;
  // `owner` owns this list; delivery stops when a callback destroys it.
  void Deliver(const std::vector<TProcessEvent>& events, const QObject* owner);

private:
  struct Item {
    TProcessEventKind Kind;
    int IntervalMs;
    // Shared, so that a call keeps it alive through an unsubscribe inside
    // it without a copy of the callback for every event.
    std::shared_ptr<const TCaptureSource::Callback> Fn;
  };
  std::map<int, Item> FItems;
  int FNextHandle = 1;
};
