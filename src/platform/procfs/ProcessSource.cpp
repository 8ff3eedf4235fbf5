#include "ProcessSource.h"
#include "platform/core/MemoryTrim.h"

#include <QPointer>
#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace {
// The clock on which the kernel stamps its process events.
qint64 MonotonicMs()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

TProcessSource::TProcessSource(QString root, QObject* parent)
    : TCaptureSource(parent), FReader(std::move(root)), FClock(MonotonicMs)
{
  FTimer.setTimerType(Qt::CoarseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TProcessSource::Poll);
  FGraceTimer.setSingleShot(true);
  connect(&FGraceTimer, &QTimer::timeout, this, &TProcessSource::SettleDueForks);
}

TProcessSource::~TProcessSource()
{
  StopEvents();
}

int TProcessSource::Subscribe(TProcessEventKind kind, int intervalMs, Callback callback)
{
  if (!FHaveBaseline) {
    // Events first, so that nothing between the baseline and them is lost.
    StartEvents();
    Scan(nullptr);
    FHaveBaseline = true;
  }
  const int handle = FSubscriptions.Add(kind, intervalMs, std::move(callback));
  UpdateTimer();
  return handle;
}

void TProcessSource::Unsubscribe(int handle)
{
  FSubscriptions.Remove(handle);
  UpdateTimer();
}

void TProcessSource::UpdateTimer()
{
  if (FSubscriptions.Empty()) {
    FTimer.stop();
    StopEvents();
    Forget();
    return;
  }
  const int shortest = FSubscriptions.ShortestIntervalMs();
  if (!FTimer.isActive() || FTimer.interval() != shortest)
    FTimer.start(shortest);
}

void TProcessSource::Forget()
{
  // The next subscriber gets a fresh baseline, not the changes of the gap.
  FHaveBaseline = false;
  FTable.Clear();
  FScanner.Reset();
  FMerger.Clear();
}

void TProcessSource::Poll()
{
  if (FSubscriptions.Empty())
    return;
  // What the feed already holds goes first: an exit read there says how the
  // process ended, which a scan that finds it gone cannot.
  if (FFeed) {
    const QPointer<TProcessSource> alive(this);
    FFeed->ReadWaiting();
    if (!alive || FSubscriptions.Empty())
      return;
  }
  std::vector<TProcessEvent> events;
  Scan(&events);
  FEventsSincePoll += events.size();
  FSubscriptions.Deliver(events, this);
  TrimAfterBurst();
}

void TProcessSource::TrimAfterBurst()
{
  // Thousands of events leave the heap holding what their records, texts
  // and table entries used. Hand it back once they are many and the
  // capture has been calm for longer than the table keeps what ended
  // processes were: mid-storm the pages would only be taken again, and
  // just after it most are still held. Once more when it forgets that they
  // ended. A machine that is never calm (a build farm) gets it every
  // 100,000 events. At a steady 100 programs a second this is about once a
  // minute, a few milliseconds each time.
  constexpr std::uint64_t kTrimAfterEvents = 10000;
  constexpr std::uint64_t kTrimAnywayAfterEvents = 100000;
  constexpr std::uint64_t kStormEventsPerPoll = 1000;
  const qint64 now = FClock();
  FEventsSinceTrim += FEventsSincePoll;
  if (FEventsSincePoll >= kStormEventsPerPoll)
    FCalmSinceMs = -1;
  else if (FCalmSinceMs < 0)
    FCalmSinceMs = now;
  FEventsSincePoll = 0;
  const bool calm = FCalmSinceMs >= 0 && now - FCalmSinceMs >= TInstanceTable::kGoneSnapshotMs + 1000;
  if ((FEventsSinceTrim >= kTrimAfterEvents && calm) || FEventsSinceTrim >= kTrimAnywayAfterEvents) {
    ReturnFreedMemory();
    FEventsSinceTrim = 0;
    FTrimAgainAtMs = now + TInstanceTable::kGoneMemoryMs - TInstanceTable::kGoneSnapshotMs;
  } else if (FTrimAgainAtMs >= 0 && now >= FTrimAgainAtMs && calm) {
    ReturnFreedMemory();
    FTrimAgainAtMs = -1;
  }
}

void TProcessSource::Scan(std::vector<TProcessEvent>* events, bool reconcile)
{
  // What started after the feed's latest event is the feed's to report: its
  // events are on their way (read in batches, or through the helper). The
  // processors stamp their events a little out of order: a margin.
  constexpr qint64 kOutOfOrderMs = 100;
  std::uint64_t horizon = 0;
  if (FFeed && !reconcile && FMerger.FeedMs() > 0) {
    static const long perSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
    timespec boot{}, mono{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const qint64 sleptMs = (qint64(boot.tv_sec) - mono.tv_sec) * 1000 + (boot.tv_nsec - mono.tv_nsec) / 1000000;
    horizon = std::uint64_t(qMax<qint64>(1, FMerger.FeedMs() - kOutOfOrderMs + sleptMs)) * std::uint64_t(perSecond) / 1000u;
  }
  FScanner.SetFeedHorizon(horizon);
  const std::uint64_t scan = ++FScans;
  FTasks.clear();
  bool listed = FTaskList && FTaskList->Read(FTasks);
  if (!listed && FFeed && !FTaskList) {
    const QPointer<TProcessSource> alive(this);
    // The helper's list comes after the events before it, which are taken
    // in first; a scan they made meanwhile (after a loss) read a later
    // moment than the list's, which is then too old to use.
    listed = FFeed->ReadTasks(FTasks);
    if (!alive)
      return;
    listed = listed && FScans == scan && FFeed;
  }
  FScanner.Scan(events, FClock(), [this](qint32 pid) { return FMerger.IsHeld(pid); }, listed ? &FTasks : nullptr);
}

// --- events ----------------------------------------------------------------

QString TProcessSource::ActiveEventSource() const
{
  return FFeed ? FFeed->Name() : QStringLiteral("polling");
}

void TProcessSource::StartEvents()
{
  if (FReader.Root() != u"/proc")
    return;
  const std::vector<TEventFeedFactory> feeds = FCustomFeeds ? *FCustomFeeds : EventFeedsFor(FMode, FFeedSettings);
  FRefusal.clear();
  FKernelRefusal.clear();
  for (const TEventFeedFactory& make : feeds) {
    std::unique_ptr<TEventFeed> feed = make();
    const auto onEvents = [this](std::vector<TRawProcEvent> events) {
      const QPointer<TProcessSource> alive(this);  // a subscriber may destroy the source
      ++FInFeedCall;
      HandleRawEvents(std::move(events));
      if (alive)
        --FInFeedCall;
    };
    const auto onFailed = [this] {
      // Polling carries on alone.
      ++FInFeedCall;
      StopEvents();
      --FInFeedCall;
    };
    if (feed && feed->Start(onEvents, onFailed)) {
      FFeed = std::move(feed);
      FMerger.SetFeed(FFeed.get());
      if (FFeed->Name() == u"kernel") {
        // Where the programs load, so does the list, but for a kernel that
        // refuses it alone: /proc is read then.
        auto list = std::make_unique<TKernelTaskList>();
        std::string why;
        if (list->Open(why))
          FTaskList = std::move(list);
      }
      return;
    }
    if (feed && FRefusal.isEmpty())
      FRefusal = feed->Refusal();
    if (const auto* kernel = dynamic_cast<const TKernelFeed*>(feed.get()); kernel && FKernelRefusal.isEmpty())
      FKernelRefusal = kernel->WhyRefused();
  }
}

void TProcessSource::StopEvents()
{
  FGraceTimer.stop();
  FMerger.SetFeed(nullptr);
  FTaskList.reset();
  if (!FFeed)
    return;
  FFeed->Detach();
  if (FInFeedCall > 0)
    FFeed.release()->deleteLater();  // the feed's own call is still running
  else
    FFeed.reset();
}

void TProcessSource::HandleRawEvents(std::vector<TRawProcEvent> events)
{
  if (events.empty() || !FHaveBaseline)
    return;
  // Messages of different processors may arrive out of order.
  // (An overflow noticed by the socket has no time: it goes last.)
  // Most batches come in order already: sorting would move every event.
  const auto key = [](const TRawProcEvent& e) { return e.TimeNs ? e.TimeNs : UINT64_MAX; };
  const auto earlier = [&key](const TRawProcEvent& a, const TRawProcEvent& b) { return key(a) < key(b); };
  if (!std::is_sorted(events.begin(), events.end(), earlier))
    std::stable_sort(events.begin(), events.end(), earlier);
  bool overflow = false;
  quint64 lost = 0;
  size_t lostAt = 0;  // what came before the loss
  std::vector<TProcessEvent> out;
  const qint64 now = FClock();
  for (TRawProcEvent& e : events) {
    if (e.What == TRawProcEvent::Overflow) {
      if (!overflow)
        lostAt = out.size();
      overflow = true;
      lost += e.Lost;
    }
    FMerger.Apply(std::move(e), now, out);
  }
  if (overflow) {
    // Some events were lost: settle what is held, then let a scan report
    // what still runs and what has gone.
    ++FOverflows;
    FMerger.ExpireForks(TForkExpiry::All, now, out);
    Scan(&out, true);
  }
  // A fork whose exec came needs no timer: one left running would wake the
  // program for nothing, about once per program under a steady churn.
  if (!FMerger.HasHeld())
    FGraceTimer.stop();
  else if (!FGraceTimer.isActive())
    FGraceTimer.start(kForkGracePeriodMs);
  FEventsSincePoll += out.size();
  if (!overflow) {
    FSubscriptions.Deliver(out, this);
    return;
  }
  // The loss is told where it happened: after what came before it.
  const QPointer<TProcessSource> alive(this);
  FSubscriptions.Deliver(std::vector<TProcessEvent>(out.begin(), out.begin() + qsizetype(lostAt)), this);
  if (!alive)
    return;
  emit EventsLost(lost);
  if (!alive)
    return;
  out.erase(out.begin(), out.begin() + qsizetype(lostAt));
  FSubscriptions.Deliver(out, this);
}

void TProcessSource::SettleDueForks()
{
  // Read what is waiting first: an exec or exit may already be queued.
  const QPointer<TProcessSource> alive(this);
  if (FFeed)
    FFeed->ReadWaiting();
  if (!alive)
    return;
  std::vector<TProcessEvent> out;
  FMerger.ExpireForks(TForkExpiry::DueOnly, FClock(), out);
  if (FMerger.HasHeld())
    FGraceTimer.start(kForkGracePeriodMs);
  FEventsSincePoll += out.size();
  FSubscriptions.Deliver(out, this);
}
