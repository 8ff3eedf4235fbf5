#include "EventFeed.h"

#include <QCoreApplication>

bool TEventFeed::Start(EventsHandler onEvents, FailureHandler onFailed)
{
  FOnEvents = std::move(onEvents);
  FOnFailed = std::move(onFailed);
  FStarting = true;
  const bool open = Open() && FOnFailed;
  FStarting = false;
  if (!open)
    Detach();
  return open;
}

void TEventFeed::Detach()
{
  FOnEvents = nullptr;
  FOnFailed = nullptr;
}

void TEventFeed::Hand(std::vector<TRawProcEvent> events)
{
  // A copy: the handler may detach this feed.
  if (const EventsHandler handler = FOnEvents; handler && !events.empty())
    handler(std::move(events));
}

void TEventFeed::Fail()
{
  if (FStarting) {
    // Open() returns false: refused, not failed.
    FOnFailed = nullptr;
    return;
  }
  const FailureHandler handler = std::exchange(FOnFailed, nullptr);
  FOnEvents = nullptr;
  if (handler)
    handler();
}

std::vector<TEventFeedFactory> EventFeedsFor(TEventMode mode, const TFeedSettings& settings)
{
  std::vector<TEventFeedFactory> feeds;
  if (mode == TEventMode::Auto || mode == TEventMode::Direct)
    feeds.push_back([bytes = settings.BufferBytes] { return std::make_unique<TConnectorFeed>(bytes); });
  if (mode == TEventMode::Auto || mode == TEventMode::Helper) {
    QString path = settings.HelperPath;
    if (path.isEmpty())
      path = QCoreApplication::applicationDirPath() + QStringLiteral("/wendle-proc-helper");
    feeds.push_back([path] { return std::make_unique<THelperFeed>(path); });
  }
  return feeds;
}
