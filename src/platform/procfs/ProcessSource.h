#pragma once
// The process source of Linux: instance events of the processes in a /proc
// tree. It wires together the table of instances (InstanceTable.h), the
// /proc scan (ProcScanner.h), the event feeds (EventFeed.h), the fork/exec/
// exit merger (EventMerger.h) and the subscriptions (Subscriptions.h).
//
// Contract (beyond that of TCaptureSource):
// - An instance is a thread group identified by (PID, start time). Kernel
//   threads are never instances.
// - Polling: the source scans at the shortest interval among the live
//   subscriptions; the scan made when the first subscription arrives is the
//   baseline, and later subscriptions share it. When the last subscription
//   goes, everything is forgotten: the next subscriber gets a new baseline.
// - Events: where a feed can be had (the first of the mode's feeds that
//   starts), creations and deletions are reported as they happen, as the
//   merger says. Polling goes on at the subscriptions' interval for
//   modifications and catches whatever the events missed; an overflow of
//   the feed settles the held forks and scans at once; a feed that fails
//   leaves polling alone. Nothing is reported twice: one table of
//   instances serves both.
// - Scans take the kernel's task list where the kernel's process programs
//   serve (in this process, or in the helper, which then passes the list
//   on), else read /proc: the same events either way, at a fraction of the
//   cost.
// - Events apply only to the real /proc; a source over another root polls.
#include "EventFeed.h"
#include "EventMerger.h"
#include "InstanceTable.h"
#include "ProcReader.h"
#include "ProcScanner.h"
#include "Subscriptions.h"

#include <QTimer>
#include <functional>
#include <memory>

class TProcessSource : public TCaptureSource {
  Q_OBJECT
public:
  explicit TProcessSource(QString root = QStringLiteral("/proc"), QObject* parent = nullptr);
  ~TProcessSource() override;

  const TProcReader& Reader() const { return FReader; }

  bool IsUsable() const override { return FReader.IsUsable(); }
  // `intervalMs` must be positive.
  int Subscribe(TProcessEventKind kind, int intervalMs, Callback callback) override;
  void Unsubscribe(int handle) override;
  int SubscriptionCount() const override { return FSubscriptions.Count(); }
  int IntervalMs() const override { return FTimer.interval(); }
  // One scan now, delivering what it finds; the timer calls this.
  void Poll() override;
  QString ActiveEventSource() const override;
  QString EventsRefusal() const override { return FFeed ? QString() : FRefusal; }
  // Only while the connector serves in this process: through the helper the
  // kernel's events are served or refused there, and a user's want of
  // privilege here is no news.
  QString KernelEventsRefusal() const override
  {
    return FFeed && FFeed->Name() == u"connector" ? FKernelRefusal : QString();
  }

  // Chosen before the first subscription; Auto by default.
  void SetEventMode(TEventMode mode) { FMode = mode; }
  // The capture helper's path (default: "wendle-proc-helper" beside the
  // running executable).
  void SetHelperPath(const QString& path) { FFeedSettings.HelperPath = path; }
  void SetReceiveBufferBytes(int bytes) { FFeedSettings.BufferBytes = bytes; }
  // Feeds to try in this order instead of those of the mode (tests and
  // other transports plug in here).
  void SetEventFeeds(std::vector<TEventFeedFactory> feeds) { FCustomFeeds = std::move(feeds); }
  // The clock of the kernel's event times: CLOCK_MONOTONIC, in ms, unless
  // a clock of the caller's is given (a test's, so that a grace period
  // passes when it says, not in real time).
  using TClock = std::function<qint64()>;
  void SetClock(TClock clock) { FClock = std::move(clock); }
  // Reports the held forks whose grace period is over, as the grace timer
  // does.
  void SettleDueForks();
  std::uint64_t Overflows() const { return FOverflows; }
  // Number of processes the last scan looked at.
  size_t LastScanCount() const { return FScanner.LastScanCount(); }

private:
  // `reconcile`: after a loss, everything the feed may have missed too.
  void Scan(std::vector<TProcessEvent>* events, bool reconcile = false);
  void UpdateTimer();
  void Forget();
  void StartEvents();
  void StopEvents();
  void HandleRawEvents(std::vector<TRawProcEvent> events);
  void TrimAfterBurst();

  TProcReader FReader;
  TInstanceTable FTable;
  TProcScanner FScanner{FReader, FTable};
  TEventMerger FMerger{FReader, FTable};
  TSubscriptions FSubscriptions;
  QTimer FTimer;
  QTimer FGraceTimer;
  bool FHaveBaseline = false;

  TClock FClock;
  TEventMode FMode = TEventMode::Auto;
  TFeedSettings FFeedSettings;
  std::optional<std::vector<TEventFeedFactory>> FCustomFeeds;
  std::unique_ptr<TEventFeed> FFeed;
  // The kernel's task list, where the kernel feed serves in this process.
  std::unique_ptr<TKernelTaskList> FTaskList;
  std::vector<TTaskEntry> FTasks;
  std::uint64_t FScans = 0;
  int FInFeedCall = 0;  // depth of calls from the feed
  std::uint64_t FOverflows = 0;
  QString FRefusal;  // of the first feed that said why it was refused
  QString FKernelRefusal;  // why the kernel's programs did not load here
  // Events delivered since the heap was last trimmed, and since the last
  // poll: the heap is trimmed once a burst has passed (see TrimAfterBurst).
  std::uint64_t FEventsSinceTrim = 0;
  std::uint64_t FEventsSincePoll = 0;
  qint64 FCalmSinceMs = -1;  // since when no poll saw a storm; -1: the last did
  qint64 FTrimAgainAtMs = -1;  // once the ended processes of the burst are forgotten; -1: not due
};
