#pragma once
// The process source: instance events of the processes in a /proc tree.
//
// Contract:
// - An instance is a thread group identified by (PID, start time), so a
//   reused PID is a new instance. Kernel threads are never instances.
// - Polling: every subscription names an interval; the source scans at the
//   shortest interval among the live ones. A new instance gives a Creation,
//   a vanished one a Deletion carrying its last snapshot, an instance whose
//   counters changed a Modification.
// - The scan made when the first subscription arrives is the baseline and
//   reports nothing; later subscriptions share it.
// - Callbacks run on the thread that owns the source, from its Qt event loop
//   (nested loops of modal dialogs included). A callback may unsubscribe
//   anything, the source's last subscription included.
#include "ProcReader.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

enum class TProcessEventKind { Creation, Deletion, Modification };

struct TProcessEvent {
  TProcessEventKind Kind;
  std::shared_ptr<const TProcSnapshot> Instance;
};

class TProcessSource : public QObject {
  Q_OBJECT
public:
  using Callback = std::function<void(const TProcessEvent&)>;

  explicit TProcessSource(QString root = QStringLiteral("/proc"), QObject* parent = nullptr);
  ~TProcessSource() override;

  const TProcReader& Reader() const { return FReader; }

  // Returns a handle for Unsubscribe. `intervalMs` must be positive.
  int Subscribe(TProcessEventKind kind, int intervalMs, Callback callback);
  void Unsubscribe(int handle);
  int SubscriptionCount() const { return int(FSubscriptions.size()); }
  int IntervalMs() const { return FTimer.interval(); }

  // One scan now, delivering what it finds; the timer calls this.
  void Poll();
  // Number of processes the last scan looked at.
  size_t LastScanCount() const { return FLastScanCount; }

private:
  struct Subscription {
    TProcessEventKind Kind;
    int IntervalMs;
    Callback Fn;
  };
  struct Instance {
    std::uint64_t StartTicks;
    std::shared_ptr<const TProcSnapshot> Snapshot;
    std::uint64_t Generation;
  };

  void Rescan(std::vector<TProcessEvent>* events);
  void Deliver(const std::vector<TProcessEvent>& events);
  void UpdateTimer();

  TProcReader FReader;
  QTimer FTimer;
  std::map<int, Subscription> FSubscriptions;
  int FNextHandle = 1;
  std::unordered_map<qint32, Instance> FInstances;
  std::uint64_t FGeneration = 0;
  bool FHaveBaseline = false;
  size_t FLastScanCount = 0;
};
