// The fork/exec/exit merger, driven through the event-feed seam: a feed the
// test fills by hand stands where the connector or the helper would, over
// the real /proc. Processes the events name either run (this test) or
// never existed (PIDs no process has), as a process gone before /proc
// could be read.
#include "common/UnusedPids.h"
#include "platform/procfs/EventIdentity.h"
#include "platform/procfs/ProcessSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QtTest>
#include <QTemporaryDir>
#include <csignal>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class TTestFeed : public TEventFeed {
public:
  QString Name() const override { return QStringLiteral("test"); }
  void Push(std::vector<TRawProcEvent> events) { Hand(std::move(events)); }
  void Break() { Fail(); }

protected:
  bool Open() override { return true; }
};

TRawProcEvent Raw(TRawProcEvent::Kind what, std::int32_t pid, std::int32_t parent = 0, std::int32_t thread = 0)
{
  TRawProcEvent e;
  e.What = what;
  e.Tgid = pid;
  e.Pid = thread ? thread : pid;
  e.Parent = parent;
  return e;
}

struct TSeen {
  TProcessEventKind Kind;
  std::int32_t Pid;
  QString Name;
  QString Path;
  bool KernelThread;
  QString ParentName;
  QString CommandLine;
  std::optional<std::uint32_t> UserId;
};

// The merger on a clock of the test's own: time passes when the test says,
// so a grace period neither passes while a loaded machine is slow nor needs
// to be waited for.
struct TFixture {
  TProcessSource Source;
  TTestFeed* Feed = nullptr;
  std::vector<TSeen> Seen;
  qint64 NowMs = 0;  // on the kernel's clock, as event times are
  TFixture()
  {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    NowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    Source.SetClock([this] { return NowMs; });
    Source.SetEventFeeds({[this] {
      auto feed = std::make_unique<TTestFeed>();
      Feed = feed.get();
      return feed;
    }});
    for (auto kind : {TProcessEventKind::Creation, TProcessEventKind::Deletion, TProcessEventKind::Modification})
      Source.Subscribe(kind, 3600 * 1000, [this](const TProcessEvent& e) {
        TProcStat flags;
        flags.Flags = e.Instance->Linux.Flags;
        Seen.push_back({e.Kind, e.Instance->Pid, e.Instance->Name, e.Instance->ExecutablePath.value_or(QString()),
                        flags.IsKernelThread(), e.Instance->ParentName, e.Instance->CommandLine, e.Instance->UserId});
      });
  }
  // Lets `ms` pass and settles what is due then, as the grace timer does.
  void Pass(int ms)
  {
    NowMs += ms;
    Source.SettleDueForks();
  }
  // Past a fork's grace period, and past the wait of one found gone then.
  void PassGraceAndGoneWait()
  {
    Pass(2 * kForkGracePeriodMs);
    Pass(kGoneForkWaitMs);
  }
  int Count(TProcessEventKind kind, std::int32_t pid) const
  {
    return int(std::count_if(Seen.begin(), Seen.end(), [&](const TSeen& s) { return s.Kind == kind && s.Pid == pid; }));
  }
};

// A child that waits until it is ended, and is ended and reaped however
// the test leaves (a failed check must not leave it holding the output).
struct TWaitingChild {
  pid_t Pid = ::fork();
  TWaitingChild()
  {
    if (Pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~TWaitingChild() { End(); }
  void End()
  {
    if (Pid <= 0)
      return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
};

// While it lives, this process lacks CAP_SYS_PTRACE: it may then not read
// where another user's program runs from, as Wendle run by a user may not.
class TWithoutPtrace {
public:
  TWithoutPtrace()
  {
    if (::syscall(SYS_capget, &FHead, FSaved) != 0)
      return;
    __user_cap_data_struct less[2] = {FSaved[0], FSaved[1]};
    less[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
    FDropped = ::syscall(SYS_capset, &FHead, less) == 0;
  }
  ~TWithoutPtrace()
  {
    if (FDropped)
      ::syscall(SYS_capset, &FHead, FSaved);
  }
  TWithoutPtrace(const TWithoutPtrace&) = delete;
  TWithoutPtrace& operator=(const TWithoutPtrace&) = delete;

private:
  __user_cap_header_struct FHead{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FSaved[2]{};
  bool FDropped = false;
};

// A program of user "nobody" whose file name is longer than comm holds:
// forked (its fork read as a feed reads it), it execs once told to.
struct TOtherUsersProgram {
  static constexpr const char* kName = "longnamedprogram-12345";
  QTemporaryDir Dir;
  QString Path;
  pid_t Pid = -1;
  int Go[2] = {-1, -1};
  TProcIdentity AtFork;

  bool Fork()
  {
    Path = Dir.filePath(QString::fromLatin1(kName));
    const QByteArray path = QFile::encodeName(Path);
    if (!Dir.isValid() || !QFile::copy(QStringLiteral(WENDLE_TINY), Path)
        || ::chmod(QFile::encodeName(Dir.path()).constData(), 0755) != 0 || ::chmod(path.constData(), 0755) != 0
        || ::pipe(Go) != 0)
      return false;
    Pid = ::fork();
    if (Pid == 0) {
      char go;
      ::close(Go[1]);
      if (::read(Go[0], &go, 1) == 1 && ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0
          && ::setresuid(65534, 65534, 65534) == 0)
        ::execl(path.constData(), path.constData(), "sleep", "30000000", nullptr);
      ::_exit(127);
    }
    ::close(Go[0]);
    return Pid > 0 && ReadEventIdentity(Pid, AtFork, TIdentityRead::StatOnly);
  }
  // Lets it exec, and waits until it has: its arguments are in place last.
  bool Exec()
  {
    if (::write(Go[1], "g", 1) != 1)
      return false;
    std::string cmdline;
    for (int i = 0; i < 500; ++i, QTest::qSleep(10))
      if (TProcReader().ReadCommandLine(Pid, cmdline) && cmdline.rfind(QFile::encodeName(Path).toStdString(), 0) == 0)
        return true;
    return false;
  }
  ~TOtherUsersProgram()
  {
    if (Go[1] >= 0)
      ::close(Go[1]);
    if (Pid > 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  }
};

// A chain of forks of this test that never exec, each waiting for its
// child, the last of which runs `sleep` or ends at once (a zombie then):
// a subshell's children. Ended as a group however the test leaves.
struct TForkChain {
  std::vector<pid_t> Pids;  // eldest first
  bool Start(int forks, bool lastExecs)
  {
    int report[2];
    if (::pipe(report) != 0)
      return false;
    const pid_t first = ::fork();
    if (first == 0) {
      ::setpgid(0, 0);
      for (int level = 1; level <= forks; ++level) {
        const pid_t next = ::fork();
        if (next != 0) {
          // A child may report its own child first.
          const pid_t entry[2] = {level, next};
          if (::write(report[1], entry, sizeof entry) == sizeof entry)
            ::pause();
          ::_exit(0);
        }
      }
      if (lastExecs)
        ::execl("/bin/sleep", "sleep", "30", nullptr);
      ::_exit(0);
    }
    ::close(report[1]);
    Pids.assign(size_t(forks) + 1, 0);
    Pids.front() = first;
    pid_t entry[2];
    for (int i = 0; i < forks && ::read(report[0], entry, sizeof entry) == sizeof entry; ++i)
      Pids[size_t(entry[0])] = entry[1];
    ::close(report[0]);
    // The last has exec'd (its arguments are in place last), or ended.
    const QString last = QStringLiteral("/proc/%1/").arg(Pids.back());
    const auto settled = [&] {
      QFile file(last + (lastExecs ? QStringLiteral("cmdline") : QStringLiteral("stat")));
      return file.open(QIODevice::ReadOnly)
          && (lastExecs ? file.readAll().startsWith("sleep") : file.readAll().contains(") Z "));
    };
    for (int i = 0; i < 500 && !settled(); ++i)
      QTest::qSleep(10);
    return std::count(Pids.begin(), Pids.end(), 0) == 0 && settled();
  }
  ~TForkChain()
  {
    if (Pids.empty())
      return;
    ::kill(-Pids.front(), SIGKILL);
    ::waitpid(Pids.front(), nullptr, 0);
  }
};

// What a feed read at an exec: start time, comm (also the command line) and
// executable.
TProcIdentity ReadAtEvent(std::uint64_t startTicks, const std::string& comm, const std::string& exe)
{
  TProcIdentity id;
  id.StartTicks = startTicks;
  id.Comm = id.Cmdline = comm;
  id.ExePath = exe;
  return id;
}

// A kernel thread of this machine other than kthreadd (one of its
// children, as a kworker is); none where /proc shows no kernel threads.
std::optional<TProcStat> AnyKernelThread()
{
  const TProcReader reader;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    TProcStat stat;
    const std::int32_t pid = name.toInt();
    if (pid > 2 && reader.ReadStat(pid, stat) && stat.IsKernelThread() && stat.ParentPid == 2)
      return stat;
  }
  return std::nullopt;
}

const QString& OwnName()
{
  static const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return name;
}
}  // namespace

class TestMerger : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    TFixture f;
    if (f.Source.ActiveEventSource() != u"test")
      QSKIP("events apply only to the real /proc");
  }

  // What becomes of a process that was gone before /proc could be read.
  void goneBeforeRead_data()
  {
    QTest::addColumn<QString>("script");  // f: fork, e: exec, x: exit, w: wait past the grace period
    QTest::addColumn<int>("created");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("parentsName");  // named after the forking process
    QTest::newRow("fork, exit") << "fx" << 1 << 1 << true;
    QTest::newRow("fork, grace ends, exit") << "fwx" << 1 << 1 << true;
    QTest::newRow("fork, exit, late exec") << "fxe" << 1 << 1 << true;
    QTest::newRow("fork, exec, exit") << "fex" << 1 << 1 << false;
    QTest::newRow("exit of an unknown process") << "x" << 0 << 0 << false;
  }
  void goneBeforeRead()
  {
    QFETCH(QString, script);
    QFETCH(int, created);
    QFETCH(int, deleted);
    QFETCH(bool, parentsName);
    TFixture f;
    const std::int32_t pid = UnusedPids(1).at(0);
    for (const QChar step : script) {
      if (step == u'w') {
        f.PassGraceAndGoneWait();
        QCOMPARE(f.Count(TProcessEventKind::Creation, pid), 1);
        continue;
      }
      const auto what = step == u'f' ? TRawProcEvent::Fork : step == u'e' ? TRawProcEvent::Exec : TRawProcEvent::Exit;
      f.Feed->Push({Raw(what, pid, what == TRawProcEvent::Fork ? getpid() : 0)});
    }
    // Whatever is still held settles within the grace period.
    f.Pass(3 * kForkGracePeriodMs);
    QCOMPARE(f.Count(TProcessEventKind::Creation, pid), created);
    QCOMPARE(f.Count(TProcessEventKind::Deletion, pid), deleted);
    for (const TSeen& s : f.Seen) {
      if (s.Pid != pid)
        continue;
      QVERIFY(!s.Name.isEmpty());  // whatever was lost, never nameless
      if (parentsName)
        QCOMPARE(s.Name, OwnName());
    }
  }

  // A fork of a fork that ends before anything could be read is named after
  // the nearest known ancestor, its program's path, user and command line
  // too: never nameless, whether the parent is held, held with an identity
  // that lacks the path (its reader may not see it), or already gone.
  void forkOfForkIsNamedAfterItsAncestor_data()
  {
    QTest::addColumn<QString>("script");  // f0: fork of 0 (by this test), f1: of 1 by 0, x: exit, '|': next batch
    QTest::newRow("parent held") << "f0 f1 x1 x0";
    QTest::newRow("parent's identity has no path") << "F0 f1 x1 x0";
    QTest::newRow("parent gone first") << "f0 f1 x0 | x1";
    QTest::newRow("parent gone, its identity had no path") << "F0 f1 x0 | x1";
  }
  void forkOfForkIsNamedAfterItsAncestor()
  {
    QFETCH(QString, script);
    TFixture f;
    const auto pids = UnusedPids(2);
    std::vector<TRawProcEvent> batch;
    for (const QString& word : script.split(u' ')) {
      if (word == u"|") {
        f.Feed->Push(std::exchange(batch, {}));
        continue;
      }
      const std::int32_t pid = pids[size_t(word.mid(1).toInt())];
      if (word[0] == u'x') {
        batch.push_back(Raw(TRawProcEvent::Exit, pid));
        continue;
      }
      batch.push_back(Raw(TRawProcEvent::Fork, pid, pid == pids[0] ? getpid() : pids[0]));
      if (word[0] == u'F') {  // read as by a reader that may not see this program's path
        batch.back().Identity = ReadAtEvent(12345, "tst_merger-copy", "");
        batch.back().Identity.Cmdline.clear();  // a fork's read holds none
      }
    }
    f.Feed->Push(std::move(batch));
    for (const std::int32_t pid : pids) {
      QCOMPARE(f.Count(TProcessEventKind::Creation, pid), 1);
      QCOMPARE(f.Count(TProcessEventKind::Deletion, pid), 1);
    }
    // They run as this test's user, with its arguments.
    TProcSnapshot own;
    QVERIFY(TProcReader().ReadSnapshot(getpid(), own));
    for (const TSeen& s : f.Seen) {
      QCOMPARE(s.Name, OwnName());
      QCOMPARE(s.Path, QCoreApplication::applicationFilePath());
      QCOMPARE(s.CommandLine, own.CommandLine);
      QCOMPARE(s.UserId, std::optional<std::uint32_t>(geteuid()));
    }
  }

  // A fork that ends at once, whose parent the table does not know yet (the
  // parent's own fork was lost, or came before the first scan), is named
  // after what runs under the parent's PID: its program while it runs, its
  // comm once it is a zombie.
  void forkOfUnknownParentIsNamedAfterIt_data()
  {
    QTest::addColumn<bool>("zombie");
    QTest::newRow("parent runs") << false;
    QTest::newRow("parent is a zombie") << true;
  }
  void forkOfUnknownParentIsNamedAfterIt()
  {
    QFETCH(bool, zombie);
    TFixture f;
    TWaitingChild parent;  // forked after the first scan, its fork never fed
    if (zombie) {
      ::kill(parent.Pid, SIGKILL);
      siginfo_t info{};
      QCOMPARE(::waitid(P_PID, id_t(parent.Pid), &info, WEXITED | WNOWAIT), 0);
    }
    const std::int32_t pid = UnusedPids(1).at(0);
    f.Feed->Push({Raw(TRawProcEvent::Fork, pid, parent.Pid), Raw(TRawProcEvent::Exit, pid)});
    QCOMPARE(f.Count(TProcessEventKind::Creation, pid), 1);
    for (const TSeen& s : f.Seen) {
      QCOMPARE(s.Name, OwnName());
      QCOMPARE(s.Path, zombie ? QString() : QCoreApplication::applicationFilePath());
    }
  }

  // A fork found gone at the end of its grace period waits for its exit:
  // an exec that comes first names it.
  void goneForkWaitsForItsExec()
  {
    TFixture f;
    const std::int32_t gone = UnusedPids(1).at(0);
    f.Feed->Push({Raw(TRawProcEvent::Fork, gone, getpid())});
    f.Pass(2 * kForkGracePeriodMs);
    f.Pass(2 * kForkGracePeriodMs);
    QCOMPARE(f.Count(TProcessEventKind::Creation, gone), 0);
    TRawProcEvent exec = Raw(TRawProcEvent::Exec, gone);
    exec.Identity = ReadAtEvent(12345, "wendle-late", "/opt/wendle/wendle-late");
    f.Feed->Push({exec, Raw(TRawProcEvent::Exit, gone)});
    QCOMPARE(f.Count(TProcessEventKind::Creation, gone), 1);
    QCOMPARE(f.Count(TProcessEventKind::Deletion, gone), 1);
    QCOMPARE(f.Seen.front().Path, QStringLiteral("/opt/wendle/wendle-late"));
  }

  // The grace period runs on the kernel's clock. A fork read late is still
  // held (its exec may wait in the feed); an exec within its grace period
  // names it, one after it is a change of the program it was reported with.
  void graceRunsOnTheEventsClock_data()
  {
    QTest::addColumn<int>("execAfterMs");
    QTest::addColumn<int>("modified");
    QTest::newRow("exec within the grace period") << kForkGracePeriodMs / 3 << 0;
    QTest::newRow("exec after the grace period") << kForkGracePeriodMs * 4 / 3 << 0;
  }
  void graceRunsOnTheEventsClock()
  {
    QFETCH(int, execAfterMs);
    QFETCH(int, modified);
    TFixture f;
    TWaitingChild waiting;
    const pid_t child = waiting.Pid;
    const std::uint64_t nowNs = std::uint64_t(f.NowMs) * 1000000;
    const std::uint64_t forkNs = nowNs - 10 * kForkGracePeriodMs * 1000000ull;
    TRawProcEvent fork = Raw(TRawProcEvent::Fork, child, getpid());
    fork.TimeNs = forkNs;
    f.Feed->Push({fork});
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 0);
    TRawProcEvent exec = Raw(TRawProcEvent::Exec, child);
    exec.TimeNs = forkNs + std::uint64_t(execAfterMs) * 1000000;
    f.Feed->Push({exec});
    // (The fork's copy, read after the grace period, shows the program that
    // the exec names: one run.)
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 1);
    QCOMPARE(f.Count(TProcessEventKind::Modification, child), modified);
    waiting.End();
    TRawProcEvent exit = Raw(TRawProcEvent::Exit, child);
    exit.TimeNs = nowNs;
    f.Feed->Push({exit});
    QCOMPARE(f.Count(TProcessEventKind::Deletion, child), 1);
  }

  // A process the scan finds that started after the feed's latest event is
  // left to the feed, whose events for it are on their way (it would be a
  // zombie by then, or between fork and exec); once the feed has passed its
  // start without a word of it, the scan reports it.
  void scanLeavesNewProcessesToTheFeed()
  {
    TFixture f;
    TRawProcEvent earlier = Raw(TRawProcEvent::Exit, 0x7ffffff0);  // of a process nobody knows
    earlier.TimeNs = std::uint64_t(f.NowMs - 1000) * 1000000;
    f.Feed->Push({earlier});
    QTest::qWait(20);  // a tick of /proc's start times
    TWaitingChild waiting;
    f.Source.Poll();
    QCOMPARE(f.Count(TProcessEventKind::Creation, waiting.Pid), 0);
    TRawProcEvent later = Raw(TRawProcEvent::Exit, 0x7ffffff1);
    later.TimeNs = std::uint64_t(f.NowMs + 1000) * 1000000;
    f.NowMs += 2000;
    f.Feed->Push({later});
    f.Source.Poll();
    QCOMPARE(f.Count(TProcessEventKind::Creation, waiting.Pid), 1);
  }

  // A vfork's child (posix_spawn's) is held past the grace period for its
  // exec, which its parent waits for; a fork's is reported as its parent's
  // copy once the grace period has passed.
  void vforkWaitsForItsExec_data()
  {
    QTest::addColumn<bool>("vfork");
    QTest::newRow("fork") << false;
    QTest::newRow("vfork") << true;
  }
  void vforkWaitsForItsExec()
  {
    QFETCH(bool, vfork);
    TFixture f;
    TWaitingChild waiting;
    const pid_t child = waiting.Pid;
    TRawProcEvent fork = Raw(TRawProcEvent::Fork, child, getpid());
    fork.Vfork = vfork;
    f.Feed->Push({fork});
    f.Pass(3 * kForkGracePeriodMs);
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), vfork ? 0 : 1);
    f.Feed->Push({Raw(TRawProcEvent::Exec, child)});
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 1);
  }

  // What the feed read at the event names a process gone since; a live
  // read wins while the process runs.
  void identityReadAtTheEventNamesTheGone()
  {
    TFixture f;
    const std::int32_t gone = UnusedPids(1).at(0);
    TRawProcEvent exec = Raw(TRawProcEvent::Exec, gone);
    exec.Identity = ReadAtEvent(12345, "wendle-gone", "/opt/wendle/wendle-gone (deleted)");
    f.Feed->Push({Raw(TRawProcEvent::Fork, gone, getpid()), exec, Raw(TRawProcEvent::Exit, gone)});
    QCOMPARE(f.Count(TProcessEventKind::Creation, gone), 1);
    QCOMPARE(f.Seen.front().Name, QStringLiteral("wendle-gone"));
  }

  // The kernel's read of another user's exec, which leaves out its path, is
  // what names that program run: /proc, read later, may show the program
  // its process exec'd next (su, then its shell), or this test's own.
  void withheldExecIsNamedByItsExec()
  {
    TFixture f;
    TWaitingChild child;
    QVERIFY(child.Pid > 0);
    TRawProcEvent fork = Raw(TRawProcEvent::Fork, child.Pid, getpid());
    QVERIFY(ReadEventIdentity(child.Pid, fork.Identity, TIdentityRead::StatOnly));
    const auto exec = [&](const char* comm, const std::string& cmdline) {
      TRawProcEvent e = Raw(TRawProcEvent::Exec, child.Pid);
      e.Identity.Kernel = true;
      e.Identity.StartTicks = fork.Identity.StartTicks;
      e.Identity.Comm = comm;
      e.Identity.Cmdline = cmdline;
      e.Identity.HasUserId = true;
      e.Identity.UserId = 0;
      e.Withheld = true;
      return e;
    };
    using namespace std::string_literals;
    f.Feed->Push({fork, exec("exe", "su\0-s\0/bin/sh\0"s), exec("sh", "sh\0-c\0prog\0"s)});
    QStringList seen;
    for (const TSeen& s : f.Seen)
      if (s.Pid == child.Pid)
        seen << QStringLiteral("%1 %2 [%3] %4").arg(int(s.Kind)).arg(s.Name, s.Path, s.CommandLine);
    QCOMPARE(seen, QStringList({QStringLiteral("%1 su [] su -s /bin/sh").arg(int(TProcessEventKind::Creation)),
                                QStringLiteral("%1 su [] su -s /bin/sh").arg(int(TProcessEventKind::Deletion)),
                                QStringLiteral("%1 sh [] sh -c prog").arg(int(TProcessEventKind::Creation))}));
  }

  // Another user's program, whose path this process may not read, is
  // named by its comm completed from argv[0], in every event alike: whether
  // its exec comes in time or after its fork's grace period (when the
  // fork's read, which has no command line, is applied to what runs now).
  void otherUsersLongNameIsWholeThroughout_data()
  {
    QTest::addColumn<bool>("execAfterGrace");
    QTest::newRow("exec in time") << false;
    QTest::newRow("exec after the grace period") << true;
  }
  void otherUsersLongNameIsWholeThroughout()
  {
    QFETCH(bool, execAfterGrace);
    if (geteuid() != 0)
      QSKIP("running a program as another user needs root");
    TFixture f;
    TOtherUsersProgram prog;
    QVERIFY(prog.Fork());
    const TWithoutPtrace unprivileged;
    QVERIFY(prog.Exec());
    if (!QFileInfo(QStringLiteral("/proc/%1/exe").arg(prog.Pid)).symLinkTarget().isEmpty())
      QSKIP("this process reads every program's path even without CAP_SYS_PTRACE");
    TRawProcEvent fork = Raw(TRawProcEvent::Fork, prog.Pid, getpid());
    fork.Identity = prog.AtFork;
    f.Feed->Push({fork});
    if (execAfterGrace) {
      f.Pass(2 * kForkGracePeriodMs);
      QCOMPARE(f.Count(TProcessEventKind::Creation, prog.Pid), 1);
    }
    TRawProcEvent exec = Raw(TRawProcEvent::Exec, prog.Pid);
    QVERIFY(ReadEventIdentity(prog.Pid, exec.Identity));
    f.Feed->Push({exec});
    ::kill(prog.Pid, SIGKILL);
    siginfo_t info{};
    QCOMPARE(::waitid(P_PID, id_t(prog.Pid), &info, WEXITED | WNOWAIT), 0);
    f.Feed->Push({Raw(TRawProcEvent::Exit, prog.Pid)});
    QCOMPARE(f.Count(TProcessEventKind::Creation, prog.Pid), 1);
    QCOMPARE(f.Count(TProcessEventKind::Deletion, prog.Pid), 1);
    for (const TSeen& s : f.Seen)
      if (s.Pid == prog.Pid)
        QCOMPARE(s.Name, QString::fromLatin1(TOtherUsersProgram::kName));
  }

  // A child's event while its parent's fork is held (a subshell's children
  // exec at once, the subshell never) reports the parent first, as the copy
  // of its own parent it is: parents come before children, which name them.
  void parentIsReportedBeforeItsChild_data()
  {
    QTest::addColumn<int>("forks");  // held forks above the child
    QTest::addColumn<bool>("childExecs");  // else it ends without exec
    QTest::newRow("child execs") << 1 << true;
    QTest::newRow("child ends") << 1 << false;
    QTest::newRow("grandchild execs") << 2 << true;
  }
  void parentIsReportedBeforeItsChild()
  {
    QFETCH(int, forks);
    QFETCH(bool, childExecs);
    TFixture f;
    TForkChain chain;
    QVERIFY(chain.Start(forks, childExecs));
    std::vector<TRawProcEvent> batch;
    for (size_t i = 0; i < chain.Pids.size(); ++i)
      batch.push_back(Raw(TRawProcEvent::Fork, chain.Pids[i], i ? chain.Pids[i - 1] : getpid()));
    const pid_t child = chain.Pids.back();
    if (childExecs) {
      batch.push_back(Raw(TRawProcEvent::Exec, child));
      QVERIFY(ReadEventIdentity(child, batch.back().Identity));
    } else {
      batch.push_back(Raw(TRawProcEvent::Exit, child));
    }
    f.Feed->Push(std::move(batch));
    std::vector<TSeen> created;
    for (const TSeen& s : f.Seen)
      if (s.Kind == TProcessEventKind::Creation)
        created.push_back(s);
    QCOMPARE(created.size(), chain.Pids.size());
    for (size_t i = 0; i < created.size(); ++i) {
      QCOMPARE(created[i].Pid, chain.Pids[i]);
      QCOMPARE(created[i].ParentName, OwnName());
    }
    QCOMPARE(created.back().Name, childExecs ? QStringLiteral("sleep") : OwnName());
  }

  // An instance reported gone stays gone while /proc still shows its zombie.
  void zombieIsNotBroughtBack()
  {
    TFixture f;
    const pid_t child = ::fork();
    if (child == 0)
      ::_exit(0);
    f.Feed->Push({Raw(TRawProcEvent::Fork, child, getpid())});
    // The exit is read once the child is a zombie, as the kernel reports it.
    const auto zombie = [child] {
      QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
      return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
    };
    QTRY_VERIFY(zombie());
    f.Feed->Push({Raw(TRawProcEvent::Exit, child)});
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 1);
    QCOMPARE(f.Count(TProcessEventKind::Deletion, child), 1);
    for (int i = 0; i < 12; ++i)  // probing scans and full listings alike
      f.Source.Poll();
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 1);
    ::waitpid(child, nullptr, 0);
    f.Source.Poll();
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 1);
    QCOMPARE(f.Count(TProcessEventKind::Deletion, child), 1);
  }

  void threadsAreNotProcesses()
  {
    TFixture f;
    const auto pids = UnusedPids(2);
    f.Feed->Push({Raw(TRawProcEvent::Fork, pids[0], getpid(), pids[1]), Raw(TRawProcEvent::Exit, pids[0], 0, pids[1])});
    f.PassGraceAndGoneWait();
    QVERIFY(f.Seen.empty());
  }

  // Kernel threads run no program: forked by kthreadd, however their events
  // come, they are never reported, nor later as changed when a scan reads
  // them. A child of kthreadd that execs runs a program and is reported.
  void kernelThreadsAreNotProcesses_data()
  {
    QTest::addColumn<QString>("who");  // k: a kernel thread, g: gone unread, c: a child of this test
    QTest::addColumn<QString>("script");  // f: fork, F: fork read at the event, e: exec, x: exit, w: wait
    QTest::addColumn<int>("created");
    QTest::newRow("kernel thread, grace ends") << "k"
                                               << "fw" << 0;
    QTest::newRow("kernel thread, ends held") << "k"
                                              << "fx" << 0;
    QTest::newRow("kernel thread, read at its fork") << "k"
                                                     << "Fw" << 0;
    QTest::newRow("gone before anything was read") << "g"
                                                   << "fx" << 0;
    QTest::newRow("gone, grace ends") << "g"
                                      << "fw" << 0;
    QTest::newRow("child that execs a program") << "c"
                                                << "fe" << 1;
  }
  void kernelThreadsAreNotProcesses()
  {
    QFETCH(QString, who);
    QFETCH(QString, script);
    QFETCH(int, created);
    const std::optional<TProcStat> kthread = AnyKernelThread();
    if (!kthread)
      QSKIP("no kernel threads in this /proc");
    TFixture f;
    TWaitingChild child;
    const std::int32_t pid = who == u"k" ? kthread->Pid : who == u"g" ? UnusedPids(1).at(0) : child.Pid;
    for (const QChar step : script) {
      if (step == u'w') {
        f.PassGraceAndGoneWait();
        continue;
      }
      const auto what = step.toLower() == u'f' ? TRawProcEvent::Fork
          : step == u'e'                       ? TRawProcEvent::Exec
                                               : TRawProcEvent::Exit;
      TRawProcEvent e = Raw(what, pid, what == TRawProcEvent::Fork ? kthread->ParentPid : 0);
      if (step == u'F')
        ReadEventIdentity(pid, e.Identity, TIdentityRead::StatOnly);
      f.Feed->Push({e});
    }
    f.Pass(3 * kForkGracePeriodMs);
    for (int i = 0; i < 12; ++i)  // probing scans and full listings alike
      f.Source.Poll();
    QCOMPARE(f.Count(TProcessEventKind::Creation, pid), created);
    if (created == 0)  // nor as changed (a kworker renames itself as its work changes)
      QCOMPARE(f.Count(TProcessEventKind::Modification, pid), 0);
    for (const TSeen& s : f.Seen)
      QVERIFY2(!s.KernelThread, qPrintable(s.Name));
  }

  // A fork of a living process, held past its grace period, is the copy of
  // its parent that it is.
  void livingForkIsReportedAfterItsGrace()
  {
    TFixture f;
    TWaitingChild waiting;
    const pid_t child = waiting.Pid;
    f.Feed->Push({Raw(TRawProcEvent::Fork, child, getpid())});
    f.Pass(kForkGracePeriodMs - 1);
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 0);  // held
    f.Pass(1);
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 1);
    QCOMPARE(f.Seen.back().Name, OwnName());
    // A scan meanwhile does not report it again.
    f.Source.Poll();
    waiting.End();
    f.Feed->Push({Raw(TRawProcEvent::Exit, child)});
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 1);
    QCOMPARE(f.Count(TProcessEventKind::Deletion, child), 1);
    f.Source.Poll();
    QCOMPARE(f.Count(TProcessEventKind::Deletion, child), 1);
  }

  // An overflow settles the held forks and scans at once; a failed feed
  // leaves polling alone.
  void overflowScansAndFailureFallsBack()
  {
    TFixture f;
    TWaitingChild waiting;
    const pid_t child = waiting.Pid;
    TRawProcEvent lost;
    lost.What = TRawProcEvent::Overflow;
    f.Feed->Push({lost});
    QCOMPARE(f.Count(TProcessEventKind::Creation, child), 1);
    QCOMPARE(f.Source.Overflows(), 1u);
    f.Feed->Break();
    QCOMPARE(f.Source.ActiveEventSource(), QStringLiteral("polling"));
    waiting.End();
    f.Source.Poll();
    QCOMPARE(f.Count(TProcessEventKind::Deletion, child), 1);
  }
};

QTEST_GUILESS_MAIN(TestMerger)
#include "tst_merger.moc"
