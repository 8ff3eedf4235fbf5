#include "EventFeed.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Read at most this much per wake-up, so that a flood cannot hold the loop.
constexpr qsizetype kReadChunk = 64 * 1024;
constexpr qsizetype kMostPerWakeUp = 1024 * 1024;
// While the helper keeps writing, its output is read at most this often.
// It read each process at its event, so nothing here waits on the
// process; each event read on its own cost a wake-up (three a program).
constexpr int kReadPauseMs = 10;
// Room for what a storm writes while a pause lasts (the limit an ordinary
// user may ask for by default).
constexpr int kPipeBytes = 1024 * 1024;

qint64 MonotonicMs()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reaps `pid`, waiting for it up to a second; false if it had not ended.
bool Reap(pid_t pid, int* status)
{
  const qint64 deadline = MonotonicMs() + 1000;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid, status, WNOHANG)) == 0 && MonotonicMs() < deadline) {
    const timespec pause{0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  return reaped == pid;
}

// Starts `path` with its standard output into `out` and the rest on
// /dev/null; its signals as a new program's are (this program ignores
// SIGPIPE). Returns its PID, or -1.
pid_t Spawn(const QByteArray& path, int in, int out)
{
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&files) != 0)
    return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&files);
    return -1;
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (in >= 0)
    posix_spawn_file_actions_adddup2(&files, in, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(path.constData()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.constData(), &files, &attr, argv, environ) != 0)
    pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  return pid;
}
}  // namespace

THelperFeed::THelperFeed(QString path) : FPath(std::move(path))
{}

THelperFeed::~THelperFeed()
{
  Stop();
}

bool THelperFeed::Open()
{
  const QByteArray path = FPath.toLocal8Bit();
  if (::access(path.constData(), X_OK) != 0)
    return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  ::fcntl(fds[0], F_SETPIPE_SZ, kPipeBytes);  // else the usual 64 KiB
  // Its standard input asks it for the kernel's task list.
  int requests[2] = {-1, -1};
  if (::pipe2(requests, O_CLOEXEC) != 0)
    requests[0] = requests[1] = -1;
  FPid = Spawn(path, requests[0], fds[1]);
  ::close(fds[1]);
  if (requests[0] >= 0)
    ::close(requests[0]);
  FRequestFd = requests[1];
  if (FRequestFd >= 0)
    ::fcntl(FRequestFd, F_SETFL, ::fcntl(FRequestFd, F_GETFL) | O_NONBLOCK);
  FFd = fds[0];
  if (FPid <= 0) {
    FPid = 0;
    Stop();
    return false;
  }
  // Its first record says it listens; only then may the baseline be taken,
  // so that nothing falls between the two. A loaded machine may take
  // seconds to start it.
  const qint64 deadline = MonotonicMs() + 6000;
  for (;;) {
    pollfd p{FFd, POLLIN, 0};
    const int left = int(qMax<qint64>(0, deadline - MonotonicMs()));
    const int n = ::poll(&p, 1, left);
    if (n > 0)
      break;
    if (n == 0 || errno != EINTR) {
      Stop();
      return false;
    }
  }
  ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
  FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    // Read what came; what comes next waits for the end of a pause.
    if (ReadAndHand() && FNotifier) {
      FNotifier->setEnabled(false);
      FPause.start();
    }
  });
  FPause.setSingleShot(true);
  FPause.setInterval(kReadPauseMs);
  connect(&FPause, &QTimer::timeout, this, [this] {
    // Output came during the pause: another pause. Else wait for it.
    if (ReadAndHand())
      FPause.start();
    else if (FNotifier)
      FNotifier->setEnabled(true);
  });
  ReadWaiting();
  if (FFd < 0)
    return false;  // gone or refused: polling carries on alone
  // Names a program gone before /proc showed it, as root (whose
  // processes the helper, without its capabilities, cannot read).
  if (auto paths = std::make_unique<TFanotifyFeed>(); paths->Open())
    FExecPaths = std::move(paths);
  FListening = true;
  return true;
}

void THelperFeed::ReadWaiting()
{
  ReadAndHand();
}

bool THelperFeed::ReadAndHand()
{
  if (FFd < 0)
    return false;
  bool gone = false;
  qsizetype total = 0;
  while (total < kMostPerWakeUp) {
    const qsizetype size = FBuffer.size();
    FBuffer.resize(size + kReadChunk);
    const ssize_t n = ::read(FFd, FBuffer.data() + size, size_t(kReadChunk));
    FBuffer.resize(size + qMax<qsizetype>(n, 0));
    if (n > 0) {
      total += n;
      if (n < kReadChunk)
        break;  // nothing more waits
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    // End of the stream: the helper has gone. EAGAIN: all is read.
    gone = n == 0 || errno != EAGAIN;
    break;
  }
  std::vector<TRawProcEvent> events;
  qsizetype used = 0;
  bool malformed = false;
  for (;;) {
    TTaskListHead list;
    if (FBuffer.size() - used >= qsizetype(sizeof list)) {
      std::memcpy(&list, FBuffer.constData() + used, sizeof list);
      if (list.Magic == kTaskListMagic) {
        if (list.Count > kMostTaskEntries || list.Reserved != 0) {
          malformed = true;
          break;
        }
        const qsizetype whole = qsizetype(sizeof list + size_t(list.Count) * sizeof(TTaskEntry));
        if (FBuffer.size() - used < whole)
          break;
        if (FTasksOut && list.Seq == FAwaitedSeq) {
          FTasksOut->resize(list.Count);
          std::memcpy(static_cast<void*>(FTasksOut->data()), FBuffer.constData() + used + sizeof list,
                      size_t(list.Count) * sizeof(TTaskEntry));
          FGotTasks = true;
        }
        used += whole;  // a list asked for earlier, waited for no more, goes
        if (FGotTasks)
          break;  // what follows is after the list: handed after its scan
        continue;
      }
    }
    TRawProcEvent e;
    size_t size = 0;
    const TDecode result = DecodeProcEventRecord(FBuffer.constData() + used, size_t(FBuffer.size() - used), e, size);
    if (result == TDecode::NeedMore)
      break;
    if (result == TDecode::Malformed) {
      // Trust nothing that breaks the format: stop listening to it.
      malformed = true;
      break;
    }
    used += qsizetype(size);
    if (e.What == TRawProcEvent::Hello)
      FHelperFeed = e.Pid;  // which feed serves in the helper
    else
      events.push_back(std::move(e));
  }
  FBuffer.remove(0, used);
  if (malformed || gone) {
    // Said where the session's log keeps it: the window carries on, and
    // would otherwise look the same with fewer processes in it. (A helper
    // refused at the start is no news: it cannot be had here.)
    if (FListening) {
      const QString why = malformed ? QStringLiteral("sent a record that could not be read") : HowItEnded();
      qWarning("Wendle: the capture helper %s; processes are looked at once a second from now on.", qPrintable(why));
    } else if (int status = 0; gone && FPid > 0 && Reap(FPid, &status)) {
      FPid = 0;
      if (WIFEXITED(status) && WEXITSTATUS(status) == kHelperExitTooMany)
        SetRefusal(QStringLiteral("this user runs %1 capture helpers already, the most one user may run (each "
                                  "holds kernel memory); close another Wendle or wendle --log")
                       .arg(kMostHelpersPerUser));
    }
    Stop();
  }
  Hand(std::move(events));
  if (malformed || gone) {
    Fail();
    return false;
  }
  return total > 0;
}

QString THelperFeed::HowItEnded()
{
  // Its output has closed, so it is ending: reaped here for its status.
  int status = 0;
  if (!Reap(FPid, &status))
    return QStringLiteral("closed its output");
  FPid = 0;  // reaped: its PID may be another process's from now on
  if (WIFSIGNALED(status))
    return QStringLiteral("was ended by signal %1 (%2)")
        .arg(WTERMSIG(status))
        .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
  return QStringLiteral("ended with exit code %1").arg(WEXITSTATUS(status));
}

bool THelperFeed::ReadTasks(std::vector<TTaskEntry>& out)
{
  if (FHelperFeed != kHelloKernel || FRequestFd < 0 || FFd < 0 || FAwaitedSeq != 0)
    return false;
  const std::uint32_t seq = ++FTasksSeq ? FTasksSeq : ++FTasksSeq;
  if (::write(FRequestFd, &seq, sizeof seq) != ssize_t(sizeof seq))
    return false;
  // The helper writes what its programs saw before the list, then the
  // list: both are read here, the events handed over as they come. A
  // helper that does not answer in time (busy, or one without the list)
  // leaves the scan to /proc.
  constexpr int kMostWaitMs = 250;
  FAwaitedSeq = seq;
  FTasksOut = &out;
  FGotTasks = false;
  const qint64 deadline = MonotonicMs() + kMostWaitMs;
  const QPointer<THelperFeed> alive(this);
  for (;;) {
    ReadAndHand();
    if (!alive)
      return false;
    if (FGotTasks || FFd < 0)
      break;
    const qint64 left = deadline - MonotonicMs();
    if (left <= 0)
      break;
    pollfd p{FFd, POLLIN, 0};
    if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
      break;
  }
  // An empty list is one the kernel refused the helper.
  const bool got = FGotTasks && !out.empty();
  if (FGotTasks && out.empty() && FRequestFd >= 0) {
    ::close(FRequestFd);  // asked no more: /proc is read
    FRequestFd = -1;
  }
  FAwaitedSeq = 0;
  FTasksOut = nullptr;
  FGotTasks = false;
  if (got && !FBuffer.isEmpty() && FFd >= 0)
    FPause.start();  // what came after the list, soon
  return got;
}

void THelperFeed::Stop()
{
  FPause.stop();
  if (FRequestFd >= 0) {
    ::close(FRequestFd);
    FRequestFd = -1;
  }
  if (FNotifier) {
    // Deleted later: this may run inside its own signal.
    FNotifier->setEnabled(false);
    FNotifier->deleteLater();
    FNotifier = nullptr;
  }
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (FPid > 0) {
    // Ended and reaped; a helper that cannot end at once (stuck in the
    // kernel) gets a second, after which it is left to init.
    const pid_t pid = std::exchange(FPid, 0);
    ::kill(pid, SIGKILL);
    Reap(pid, nullptr);
  }
  FBuffer.clear();
  FExecPaths.reset();
}
