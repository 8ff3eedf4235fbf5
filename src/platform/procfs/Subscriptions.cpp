/*
 * Keeps the subscriptions in a map ordered by growing handle, so an event reaches its listeners in
 * the order they subscribed.
 */
#include "Subscriptions.h"

#include <climits>

int TSubscriptions::Add(TProcessEventKind kind, int intervalMs, TCaptureSource::Callback callback)
{
  const int handle = FNextHandle++;
  FItems.emplace(
      handle, Item{kind, qMax(1, intervalMs), std::make_shared<const TCaptureSource::Callback>(std::move(callback))});
  return handle;
}

int TSubscriptions::ShortestIntervalMs() const
{
  // With no subscriptions the result stays INT_MAX, so check Empty() before using it as an
  // interval.
  int shortest = INT_MAX;
  for (const auto& [handle, s] : FItems)
    shortest = qMin(shortest, s.IntervalMs);
  return shortest;
}

void TSubscriptions::Deliver(const std::vector<TProcessEvent>& events, const QObject* owner)
{
  if (events.empty())
    return;
  const QPointer<const QObject> alive(owner);
  // A snapshot of the handles: callbacks may change FItems during the loop, and a subscription
  // added by one waits for the next delivery.
  std::vector<int> handles;
  handles.reserve(FItems.size());
  for (const auto& [handle, s] : FItems)
    handles.push_back(handle);
  for (const TProcessEvent& e : events) {
    for (const int handle : handles) {
      // Look up each time: a callback may have cancelled any subscription.
      const auto it = FItems.find(handle);
      if (it == FItems.end() || it->second.Kind != e.Kind)
        continue;
      const auto fn = it->second.Fn;  // survives an unsubscribe inside the call
      (*fn)(e);
      // FItems died with the owner, so it must not be touched again.
      if (!alive)
        return;
    }
  }
}
