#include "EventStore.h"

void TEventStore::InsertHead(std::unique_ptr<TProcessRecord> record)
{
  record->Serial = ++FLastSerial;
  FEvents.push_front(std::move(record));
}

void TEventStore::TrimEvents(qint32 cap)
{
  if (cap < 0)
    return;
  while (FEvents.size() > size_t(cap))
    FEvents.pop_back();
}

void TEventStore::ClearEvents()
{
  FEvents.clear();
}

void TEventStore::Clear()
{
  FEvents.clear();
  FLastNumber = 0;
}
