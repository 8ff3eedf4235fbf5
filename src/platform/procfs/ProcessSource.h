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
// - A scan reads the stat of a known process only when the process has run
//   since the last read, on every 8th scan, and on the scan after its parent
//   ended: what others change in a sleeping process (its priority, name or
//   resident memory) is reported within 8 scans.
// - The scan made when the first subscription arrives is the baseline and
//   reports nothing; later subscriptions share it.
// - Events: where the kernel's process connector can be used (directly, with
//   CAP_NET_ADMIN, or through the capture helper), creations and deletions
//   are reported as they happen: an exit at once with the last snapshot; a
//   fork held for kForkGracePeriodMs so that an exec that follows folds into
//   one creation naming the new program; an exec of a known process gives a
//   modification; a process that ends within the grace period is reported
//   created, then deleted. Polling goes on at the subscriptions' interval
//   for modifications and catches whatever the events missed; an overflow
//   of the connector starts a scan at once. Nothing is reported twice: one
//   table of instances serves both.
// - Events apply only to the real /proc; a source over another root polls.
// - Callbacks run on the thread that owns the source, from its Qt event loop
//   (nested loops of modal dialogs included). A callback may unsubscribe
//   anything, the source's last subscription included.
#include "ExecNames.h"
#include "ProcEventRecord.h"
#include "ProcReader.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

enum class TProcessEventKind { Creation, Deletion, Modification };

// How creations and deletions are learnt.
enum class TEventMode {
  Auto,  // the connector directly, else through the helper, else polling
  PollingOnly,  // /proc scans alone
  Direct,  // the connector in this process only
  Helper,  // the connector through the capture helper only
};

// How long a new process may take to exec before it is reported as a copy
// of its parent.
constexpr int kForkGracePeriodMs = 30;

class QProcess;
class QSocketNotifier;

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

  // Chosen before the first subscription; Auto by default.
  void SetEventMode(TEventMode mode) { FMode = mode; }
  // The capture helper's path (default: "wendle-proc-helper" beside the
  // running executable).
  void SetHelperPath(const QString& path) { FHelperPath = path; }
  void SetReceiveBufferBytes(int bytes) { FBufferBytes = bytes; }
  // "polling", "connector" or "helper": what serves creations and deletions now.
  QString ActiveEventSource() const;
  std::uint64_t Overflows() const { return FOverflows; }
  bool ExecNamesActive() const { return FExecNames != nullptr; }
  // Handles events as the connector reports them (the helper's records and
  // tests come in here too).
  void HandleRawEvents(std::vector<TRawProcEvent> events);
  // Number of processes the last scan looked at.
  size_t LastScanCount() const { return FLastScanCount; }

private:
  struct Subscription {
    TProcessEventKind Kind;
    int IntervalMs;
    Callback Fn;
  };
  // What a scan keeps of every process it knows, reported or not.
  struct Tracked {
    std::uint64_t StartTicks = 0;
    std::uint64_t Generation = 0;
    std::uint64_t RunTimeNs = 0;  // read just before the last stat; 0: unknown
    std::optional<clockid_t> Clock;  // of whatever process has the PID
    TProcFile StatFile;
  };
  struct Instance : Tracked {
    std::shared_ptr<const TProcSnapshot> Snapshot;
  };
  // Kernel threads are never reported, but known, so that a scan reads them
  // as cheaply as processes.
  using KernelThread = Tracked;
  // Replaced: the held file's process is gone and another has its PID.
  enum class TRead { Gone, Unchanged, Read, Replaced };

  struct PendingFork {
    std::int32_t Parent;
    qint64 DeadlineMs;
  };

  void Rescan(std::vector<TProcessEvent>* events);
  // The PIDs a scan looks at, into FScanPids.
  void CollectPids();
  // A known process for this scan: its stat is read, through a held file
  // where the descriptor limit allows, unless it cannot have changed
  // (`mayFilter`: none of its threads has run since the last read).
  TRead ReadKnown(qint32 pid, Tracked& t, bool mayFilter, TProcStat& out);
  void Deliver(const std::vector<TProcessEvent>& events);
  void UpdateTimer();
  void StartEvents();
  void StopEvents();
  bool StartDirect();
  bool StartHelper();
  void OnConnectorReadable();
  void OnHelperOutput();
  void OnFork(const TRawProcEvent& e, std::vector<TProcessEvent>& out);
  void OnExec(const TRawProcEvent& e, std::vector<TProcessEvent>& out);
  void OnExit(const TRawProcEvent& e, std::vector<TProcessEvent>& out);
  void ExpireForks(bool all, std::vector<TProcessEvent>& out);
  void OnGraceTimer();
  // A snapshot read now; where /proc no longer names the program, the file
  // the kernel opened for its exec does.
  bool ReadFresh(std::int32_t pid, TProcSnapshot& snap, bool afterExec);
  std::shared_ptr<TProcSnapshot> SnapshotOfGone(std::int32_t pid, std::int32_t parent, bool afterExec);
  void Remember(const std::shared_ptr<TProcSnapshot>& snap);

  TProcReader FReader;
  QTimer FTimer;
  std::map<int, Subscription> FSubscriptions;
  int FNextHandle = 1;
  std::unordered_map<qint32, Instance> FInstances;
  std::unordered_map<qint32, KernelThread> FKernelThreads;
  int FHeldFileRoom = 0;
  std::vector<qint32> FScanPids;
  std::optional<qint32> FLastPid;  // the kernel's last PID at the last scan
  int FScansSinceListing = 0;
  std::uint64_t FGeneration = 0;
  bool FHaveBaseline = false;
  size_t FLastScanCount = 0;

  TEventMode FMode = TEventMode::Auto;
  QString FHelperPath;
  int FBufferBytes = 8 << 20;
  int FConnectorFd = -1;
  QSocketNotifier* FConnectorNotifier = nullptr;
  QProcess* FHelper = nullptr;
  QByteArray FHelperBuffer;
  std::vector<std::int64_t> FLastSeq;
  std::unique_ptr<TExecNames> FExecNames;
  std::unordered_map<std::int32_t, PendingFork> FPending;
  // Processes already reported gone whose late events (after an overflow)
  // must not bring them back; a new fork of the PID clears its entry.
  std::unordered_map<std::int32_t, qint64> FRecentlyGone;
  QTimer FGraceTimer;
  std::uint64_t FOverflows = 0;
};
