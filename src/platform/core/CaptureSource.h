#pragma once
// What a capture source offers the WMI facade: instance events of the
// processes of this computer, whatever kernel interface serves them.
//
// Contract:
// - An instance is one process (thread group) from its start to its end; a
//   reused PID is another instance. A source tells them apart by its own
//   key (on Linux, the start time).
// - Subscribe returns a handle for Unsubscribe; `intervalMs` is how late a
//   change may be reported at most where the source has to look for it.
// - The first subscription takes a silent baseline: what runs then is never
//   reported as created.
// - Callbacks run on the thread that owns the source, from its Qt event loop
//   (nested loops of modal dialogs included). A callback may unsubscribe
//   anything, the source's last subscription included, and may destroy the
//   source.
// - Every process has a name: a source that cannot read one says so with an
//   empty name rather than inventing one.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

enum class TProcessEventKind { Creation, Deletion, Modification };

// The counters the Win32_Process class shows.
struct TProcessCounters {
  std::uint64_t MinorFaults = 0;
  std::uint64_t MajorFaults = 0;
  std::uint64_t UserTicks = 0;
  std::uint64_t KernelTicks = 0;
  std::int64_t Priority = 0;
  std::int64_t Threads = 0;
  std::uint64_t VirtualBytes = 0;
  std::int64_t ResidentPages = 0;
  bool operator==(const TProcessCounters&) const = default;
};

// What only the Linux source knows of a process: its stat line's own fields.
struct TLinuxProcFields {
  std::uint64_t StartTicks = 0;  // clock ticks after boot; with the PID, the instance's key
  // When it started (its fork), on the kernel's CLOCK_MONOTONIC in ns,
  // where a feed told it; 0 where only /proc's ticks tell it.
  std::uint64_t StartNs = 0;
  std::string Comm;  // raw bytes of the name field, at most 15 of them
  char State = '?';
  std::uint32_t Flags = 0;
};

// One process as a capture source reports it.
struct TProcSnapshot {
  qint32 Pid = 0;
  qint32 ParentPid = 0;
  QString ParentName;  // the name of the instance under ParentPid when known
  TProcessCounters Counters;
  std::optional<QString> ExecutablePath;  // none when it cannot be read
  QString Name;
  // Arguments joined by spaces, each quoted as a shell would need it; no
  // control character is left as it is (in $'...' quotes it is escaped).
  QString CommandLine;
  std::optional<std::uint32_t> UserId;  // whom it runs as; none when unknown
  // How it ended, where the source learnt it: its wait status, as waitpid()
  // gives it (exit code << 8, or the signal's number).
  std::optional<std::uint16_t> ExitStatus;
  // The program run ended because its process exec'd another (a deletion
  // followed by the new program's creation, same PID).
  bool EndedByExec = false;
  // Its path and how it ended were left out because it is another user's
  // process, of which Linux shows them to that user and root alone.
  bool PrivateWithheld = false;
  // Where it runs, read once with its program (empty where it could not
  // be): its working directory, and the systemd unit or container its
  // cgroup places it in ("session-2.scope", "cron.service", "docker-<id>").
  QString WorkingDirectory;
  QString Unit;
  TLinuxProcFields Linux;
};

struct TProcessEvent {
  TProcessEventKind Kind;
  std::shared_ptr<const TProcSnapshot> Instance;
  // When it happened, on the kernel's CLOCK_MONOTONIC, where the feed told
  // it; 0 where it was found (a scan) rather than told.
  std::uint64_t TimeNs = 0;
};

class TCaptureSource : public QObject {
  Q_OBJECT
public:
  using Callback = std::function<void(const TProcessEvent&)>;
  using QObject::QObject;

  // Whether the source can see the processes at all.
  virtual bool IsUsable() const = 0;
  virtual int Subscribe(TProcessEventKind kind, int intervalMs, Callback callback) = 0;
  virtual void Unsubscribe(int handle) = 0;
  virtual int SubscriptionCount() const = 0;
  // The shortest interval among the live subscriptions.
  virtual int IntervalMs() const = 0;
  // Looks once now, delivering what it finds.
  virtual void Poll() = 0;
  // What serves creations and deletions now: "polling", or the name of the
  // event feed ("connector", "helper").
  virtual QString ActiveEventSource() const = 0;
  // While it looks once a second: why the kernel's events were refused,
  // where there is more to say than a want of privilege; else empty.
  virtual QString EventsRefusal() const { return {}; }
  // Why the kernel's programs could not be loaded in this process, while
  // the process connector serves in their place; else empty.
  virtual QString KernelEventsRefusal() const { return {}; }

signals:
  // Events were lost (the kernel's queue overflowed while its reader was
  // slow or stopped): emitted in order with the events, after those of
  // before the loss and before the look at the processes that follows it.
  // `count`: how many events the kernel numbered that never arrived (0
  // where it does not tell).
  void EventsLost(quint64 count);
};

// Makes the source of a connection; `root` is where it reads the processes.
using TCaptureSourceFactory = std::function<std::shared_ptr<TCaptureSource>(const QString& root)>;
