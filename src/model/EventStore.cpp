/*
 * Keeps records newest first in blocks filled downward, constructing them in place and destroying
 * them by hand; trimming and clearing both remove records through PopBack.
 */
#include "EventStore.h"

TEventStore::~TEventStore()
{
  ClearEvents();
}

void TEventStore::InsertHead(std::unique_ptr<TProcessRecord> record)
{
  record->Serial = ++FLastSerial;
  if (FBlocks.empty() || FFront == 0) {
    FBlocks.push_front(FSpare ? std::move(FSpare) : std::make_unique<TBlock>());
    FFront = kBlock;
  }
  new (FBlocks.front()->At(FFront - 1)) TProcessRecord(std::move(*record));
  --FFront;
  ++FCount;
}

void TEventStore::PopBack()
{
  const size_t at = FFront + FCount - 1;
  FBlocks.back()->At(at % kBlock)->~TProcessRecord();
  --FCount;
  // With FFront 62 and three records, the tail is at 64, slot 0 of the second block, which is now
  // empty.
  if (at % kBlock == 0 || FCount == 0) {
    FSpare = std::move(FBlocks.back());
    FBlocks.pop_back();
    if (FCount == 0)
      FFront = 0;
  }
}

void TEventStore::TrimEvents(qint32 cap)
{
  if (cap < 0)
    return;
  while (FCount > size_t(cap))
    PopBack();
}

void TEventStore::ClearEvents()
{
  while (FCount > 0)
    PopBack();
  FSpare.reset();
}

void TEventStore::Clear()
{
  ClearEvents();
  FLastNumber = 0;
}
