#pragma once
// A feed of the kernel's process events (fork, exec, exit, overflow), and
// the feeds there are: the kernel's process programs (BPF) or the connector
// read in this process, or either through the capture helper.
//
// Contract:
// - Start() returns true once the feed listens: from then on every event
//   reaches `onEvents`, on the thread that started it, from its Qt event
//   loop. It returns false, having reported no failure, where the feed
//   cannot be had here (no privilege, no helper, a malformed start).
// - A feed that fails for good later (its socket or its helper gone, a
//   malformed record) first hands over what it decoded, then calls
//   `onFailed` once, and reports nothing more. The source then lets it go
//   and polls alone.
// - ReadWaiting() hands over at once what has arrived but not been read.
// - ExecPaths() is the feed of the programs execs open (fanotify,
//   FanotifyFeed.h) that serves beside this one, where it can be had
//   (CAP_SYS_ADMIN) and this feed does not read them itself: the
//   connector's reader, in process or in the helper, reads /proc, and the
//   helper cannot read the executables of processes with more
//   capabilities than it has left (root's, when root runs it). Null else.
// - Refusal() says why Start() returned false where the user should hear
//   it (empty for want of privilege or of the helper, which the window
//   explains itself): /proc shows another PID namespace than the one the
//   kernel's events speak of (a container), or this user runs as many
//   helpers as one user may.
#include "FanotifyFeed.h"
#include "KernelTaskList.h"
#include "ProcEventRecord.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <sys/types.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TEventFeed : public QObject {
  Q_OBJECT
public:
  using EventsHandler = std::function<void(std::vector<TRawProcEvent>)>;
  using FailureHandler = std::function<void()>;

  TEventFeed();
  ~TEventFeed() override;
  bool Start(EventsHandler onEvents, FailureHandler onFailed);
  // Nothing more is handed over: the source lets the feed go (it may be
  // inside one of the feed's calls, so the feed is deleted later).
  void Detach();
  // "kernel", "connector", "helper (kernel)", "helper (connector)": what
  // ActiveEventSource() shows.
  virtual QString Name() const = 0;
  virtual void ReadWaiting() {}
  virtual TFanotifyFeed* ExecPaths() const { return nullptr; }
  // The kernel's task list where the feed can give it (the helper's, after
  // the events before it are handed over); false where it cannot now.
  virtual bool ReadTasks(std::vector<TTaskEntry>&) { return false; }
  const QString& Refusal() const { return FRefusal; }

protected:
  void SetRefusal(QString why) { FRefusal = std::move(why); }
  // Opens the feed; false where it cannot be had here.
  virtual bool Open() = 0;
  void Hand(std::vector<TRawProcEvent> events);
  void Fail();

private:
  EventsHandler FOnEvents;
  FailureHandler FOnFailed;
  bool FStarting = false;
  QString FRefusal;
};

using TEventFeedFactory = std::function<std::unique_ptr<TEventFeed>()>;

class QSocketNotifier;
class TKernelProcEvents;

// The kernel's process programs loaded and read in this process (needs
// CAP_BPF and CAP_PERFMON: root). The ring is read in batches: when
// records come to an empty ring the feed waits kKernelReadPauseMs, then
// reads all that came meanwhile; a ring a quarter full is read at once.
// Records lost to a full ring come as an Overflow. ReadWaiting() reads at
// once. Why it could not open is kept for the log (WhyRefused()).
class TKernelFeed : public TEventFeed {
public:
  explicit TKernelFeed(std::uint32_t ringBytes = 1 << 20);
  ~TKernelFeed() override;
  QString Name() const override { return QStringLiteral("kernel"); }
  void ReadWaiting() override;
  QString WhyRefused() const { return FWhyRefused; }

protected:
  bool Open() override;

private:
  void Close();

  std::uint32_t FRingBytes;
  std::unique_ptr<TKernelProcEvents> FEvents;
  QSocketNotifier* FNotifier = nullptr;
  QTimer FPause;
  QString FWhyRefused;
};

constexpr int kKernelReadPauseMs = 10;

// The connector read in this process (needs CAP_NET_ADMIN).
class TConnectorFeed : public TEventFeed {
public:
  explicit TConnectorFeed(int bufferBytes);
  ~TConnectorFeed() override;
  QString Name() const override { return QStringLiteral("connector"); }
  void ReadWaiting() override;
  TFanotifyFeed* ExecPaths() const override { return FExecPaths.get(); }

protected:
  bool Open() override;

private:
  void Close();

  int FBufferBytes;
  int FFd = -1;
  QSocketNotifier* FNotifier = nullptr;
  std::vector<std::int64_t> FLastSeq;
  std::unique_ptr<TFanotifyFeed> FExecPaths;
};

// The connector through the capture helper, which holds CAP_NET_ADMIN and
// passes the events on as records on its standard output: a child of this
// program, read through a pipe, ended (SIGKILL) and reaped when the feed
// stops. Open() returns once the helper has written (it writes its first
// record when it listens) and its output is good so far; its end, or a
// record that breaks the format, fails the feed. The helper reads each
// process at its event, so its output is not read the moment it comes:
// after a read, the next waits 10 ms (ReadWaiting() reads at once).
class THelperFeed : public TEventFeed {
public:
  explicit THelperFeed(QString path);
  ~THelperFeed() override;
  QString Name() const override
  {
    return FHelperFeed == kHelloKernel        ? QStringLiteral("helper (kernel)")
        : FHelperFeed == kHelloConnector ? QStringLiteral("helper (connector)")
                                         : QStringLiteral("helper");
  }
  void ReadWaiting() override;
  TFanotifyFeed* ExecPaths() const override { return FExecPaths.get(); }

protected:
  bool Open() override;

private:
  // True when something was read.
  bool ReadAndHand();
  bool ReadTasks(std::vector<TTaskEntry>& out) override;
  void Stop();
  // Why the helper went, once its output has closed.
  QString HowItEnded();

  QString FPath;
  pid_t FPid = 0;
  bool FListening = false;  // Open() succeeded
  int FFd = -1;  // the read end of its standard output, non-blocking
  QSocketNotifier* FNotifier = nullptr;
  QTimer FPause;
  QByteArray FBuffer;
  std::int32_t FHelperFeed = 0;  // what its first record said, if it said it
  int FRequestFd = -1;  // its standard input: asks for task lists
  std::uint32_t FTasksSeq = 0;  // the last list asked for
  std::uint32_t FAwaitedSeq = 0;  // the list being waited for; 0: none
  std::vector<TTaskEntry>* FTasksOut = nullptr;
  bool FGotTasks = false;
  std::unique_ptr<TFanotifyFeed> FExecPaths;
};

// How creations and deletions are learnt.
enum class TEventMode {
  Auto,  // the kernel's programs, else the connector, in this process; else the helper; else polling
  PollingOnly,  // /proc scans alone
  Direct,  // the connector in this process only
  Helper,  // the capture helper only (its kernel programs, else its connector)
  Kernel,  // the kernel's programs in this process only
};

// Whether /proc shows the initial PID namespace, the one whose PIDs the
// kernel's process events give.
bool ProcShowsInitialPidNamespace();

// "wendle-proc-helper" beside the running executable.
QString DefaultHelperPath();

struct TFeedSettings {
  QString HelperPath;  // empty: DefaultHelperPath()
  int BufferBytes = 8 << 20;
};

// The feeds a mode tries, in order.
std::vector<TEventFeedFactory> EventFeedsFor(TEventMode mode, const TFeedSettings& settings);
