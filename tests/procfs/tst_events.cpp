#include "platform/procfs/ProcessSource.h"
#include "platform/wbem/Wbem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <numeric>
#include <set>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Records what a source reports.
struct TRecorder {
  struct Seen {
    TProcessEventKind Kind;
    qint32 Pid;
    QString Name;
    QString Path;
  };
  std::vector<Seen> Events;
  void SubscribeAll(TProcessSource& source, int intervalMs = 1000)
  {
    for (auto kind : {TProcessEventKind::Creation, TProcessEventKind::Deletion, TProcessEventKind::Modification})
      source.Subscribe(kind, intervalMs, [this](const TProcessEvent& e) {
        Events.push_back({e.Kind, e.Instance->Pid, e.Instance->Name, e.Instance->ExecutablePath.value_or(QString())});
      });
  }
  int Count(TProcessEventKind kind, qint32 pid) const
  {
    return int(
        std::count_if(Events.begin(), Events.end(), [&](const Seen& s) { return s.Kind == kind && s.Pid == pid; }));
  }
  const Seen* First(TProcessEventKind kind, qint32 pid) const
  {
    for (const Seen& s : Events)
      if (s.Kind == kind && s.Pid == pid)
        return &s;
    return nullptr;
  }
};

// Unique names for the tiny program: hard links in a temporary folder (a
// symbolic link would name its target).
class TNames {
public:
  QString Link(const QString& stem)
  {
    const QString path = FDir.filePath(stem + u'-' + QString::number(QRandomGenerator::global()->generate(), 16));
    if (::link(QFile::encodeName(QStringLiteral(WENDLE_TINY)).constData(), QFile::encodeName(path).constData()) != 0)
      return {};  // no program there: the test's wait fails and names it
    return path;
  }

private:
  QTemporaryDir FDir;
};

pid_t Spawn(const QString& path, const QStringList& args)
{
  QList<QByteArray> bytes{QFile::encodeName(path)};
  for (const QString& a : args)
    bytes << a.toLocal8Bit();
  std::vector<char*> argv;
  for (QByteArray& b : bytes)
    argv.push_back(b.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Waits for the children while the event loop runs, as a program that
// watches processes keeps it running.
void WaitAll(std::vector<pid_t> pids)
{
  while (!pids.empty()) {
    QCoreApplication::processEvents();
    pids.erase(std::remove_if(pids.begin(), pids.end(), [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; }),
               pids.end());
    usleep(500);
  }
}

// The feeds in this process: the connector and the kernel's programs.
void AddFeeds()
{
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("name");
  QTest::newRow("connector") << int(TEventMode::Direct) << QStringLiteral("connector");
  QTest::newRow("kernel") << int(TEventMode::Kernel) << QStringLiteral("kernel");
}

std::unique_ptr<TEventFeed> MakeFeed(int mode)
{
  if (mode == int(TEventMode::Kernel))
    return std::make_unique<TKernelFeed>();
  return std::make_unique<TConnectorFeed>(1 << 20);
}

// Field 22 of /proc/PID/stat, and the cgroup of /proc/PID/cgroup.
std::pair<std::uint64_t, QString> StartAndCgroup(pid_t pid)
{
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  QFile cgroup(QStringLiteral("/proc/%1/cgroup").arg(pid));
  if (!stat.open(QIODevice::ReadOnly) || !cgroup.open(QIODevice::ReadOnly))
    return {};
  const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
  const QByteArray line = cgroup.readAll().trimmed();
  return {fields.value(20).toULongLong(), QString::fromUtf8(line.mid(line.indexOf("::") + 2))};
}

}  // namespace

class TestEvents : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    if (geteuid() != 0)
      QSKIP("the process connector needs root here");
  }

  void shortProgramsAreAllNamed_data() { AddFeeds(); }
  void shortProgramsAreAllNamed()
  {
    QFETCH(int, mode);
    TProcessSource source;
    source.SetEventMode(TEventMode(mode));
    TRecorder rec;
    rec.SubscribeAll(source, 60000);  // polling out of the way: events alone
    QFETCH(QString, name);
    QCOMPARE(source.ActiveEventSource(), name);
    TNames names;
    struct Run {
      pid_t Pid;
      QString Path;
    };
    std::vector<Run> runs;
    for (int i = 0; i < 1000; ++i) {
      const QString path = names.Link(QStringLiteral("wendle-1ms"));
      const pid_t pid = Spawn(path, {QStringLiteral("sleep"), QStringLiteral("1000")});
      QVERIFY(pid > 0);
      waitpid(pid, nullptr, 0);
      runs.push_back({pid, path});
      if (i % 50 == 0)
        QCoreApplication::processEvents();
    }
    const auto stopped = [&] {
      return std::count_if(runs.begin(), runs.end(),
                           [&](const Run& r) { return rec.Count(TProcessEventKind::Deletion, r.Pid) >= 1; });
    };
    QTRY_COMPARE_WITH_TIMEOUT(stopped(), 1000, 5000);
    // Each run's path is its own: a PID that other processes of the machine
    // had before or after it cannot stand in for it.
    int named = 0;
    for (const Run& r : runs)
      named += std::any_of(rec.Events.begin(), rec.Events.end(), [&](const TRecorder::Seen& s) {
        return s.Kind == TProcessEventKind::Creation && s.Pid == r.Pid && s.Path == r.Path
            && s.Name == QFileInfo(r.Path).fileName();
      });
    QCOMPARE(named, 1000);
  }

  void forksExecsAndThreads_data() { AddFeeds(); }
  void forksExecsAndThreads()
  {
    QFETCH(int, mode);
    TProcessSource source;
    source.SetEventMode(TEventMode(mode));
    TRecorder rec;
    rec.SubscribeAll(source, 60000);
    TNames names;
    const QString parentPath = names.Link(QStringLiteral("wendle-parent"));
    const QString childPath = names.Link(QStringLiteral("wendle-child"));

    // A fork without exec: once, with the parent's name.
    const pid_t forker = Spawn(parentPath, {QStringLiteral("fork"), QStringLiteral("200000")});
    // A fork followed by exec: once, with the new name.
    const pid_t execer = Spawn(parentPath, {QStringLiteral("forkexec"), childPath, QStringLiteral("100000")});
    // Threads are never processes.
    const pid_t threaded =
        Spawn(parentPath, {QStringLiteral("threads"), QStringLiteral("8"), QStringLiteral("100000")});
    // A running process that execs another program: the old program stops
    // (ended by the exec), the new one starts, same PID.
    const pid_t changer =
        Spawn(parentPath, {QStringLiteral("execafter"), QStringLiteral("100000"), childPath, QStringLiteral("100000")});
    for (pid_t p : {forker, execer, threaded, changer})
      QVERIFY(p > 0);
    WaitAll({forker, execer, threaded, changer});
    const auto started = [&](const QString& path) {
      return std::count_if(rec.Events.begin(), rec.Events.end(),
                           [&](const auto& s) { return s.Kind == TProcessEventKind::Creation && s.Path == path; });
    };
    const auto stopped = [&](std::initializer_list<pid_t> pids) {
      return std::all_of(pids.begin(), pids.end(),
                         [&](pid_t p) { return rec.Count(TProcessEventKind::Deletion, p) == 1; });
    };
    // The parents and the fork copy carry the parent's name; the exec'd child the child's.
    QTRY_VERIFY_WITH_TIMEOUT(stopped({forker, execer, threaded}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rec.Count(TProcessEventKind::Deletion, changer), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(started(parentPath), 5, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(started(childPath), 2, 5000);

    // Of the test's own programs only: another process of the machine may
    // run one program twice under one PID (env exec'ing env).
    std::set<std::pair<qint32, QString>> runs;  // a program run: a PID and its program
    for (const auto& s : rec.Events)
      if (s.Kind == TProcessEventKind::Creation && (s.Path == parentPath || s.Path == childPath))
        QVERIFY2(runs.insert({s.Pid, s.Path}).second, qPrintable(QStringLiteral("a program run reported started twice: %1 %2").arg(s.Pid).arg(s.Path)));
    std::vector<std::pair<TProcessEventKind, QString>> changes;
    for (const auto& s : rec.Events)
      if (s.Pid == changer)
        changes.emplace_back(s.Kind, s.Path);
    const std::vector<std::pair<TProcessEventKind, QString>> expected = {{TProcessEventKind::Creation, parentPath},
                                                                          {TProcessEventKind::Deletion, parentPath},
                                                                          {TProcessEventKind::Creation, childPath},
                                                                          {TProcessEventKind::Deletion, childPath}};
    QVERIFY(changes == expected);
    QCOMPARE(rec.Count(TProcessEventKind::Modification, changer), 0);
  }

  // Forks that never exec, down to a fork of a fork, are named after the
  // program that forked them; a child its parent reaps late is reported
  // once, not again when a scan meets its zombie.
  void forkOfForkAndLateReap_data() { AddFeeds(); }
  void forkOfForkAndLateReap()
  {
    QFETCH(int, mode);
    TProcessSource source;
    source.SetEventMode(TEventMode(mode));
    TRecorder rec;
    rec.SubscribeAll(source, 50);  // scans meet the zombie too
    TNames names;
    const QString path = names.Link(QStringLiteral("wendle-forker"));
    const pid_t forker = Spawn(path, {QStringLiteral("forkfork"), QStringLiteral("2000")});
    const pid_t reaper = Spawn(path, {QStringLiteral("latereap"), QStringLiteral("500000")});
    QVERIFY(forker > 0 && reaper > 0);
    WaitAll({forker, reaper});
    const auto descendants = [&] {
      std::set<qint32> pids;
      for (const auto& s : rec.Events)
        if (s.Pid != forker && s.Pid != reaper && s.Path == path)
          pids.insert(s.Pid);
      return pids;
    };
    // The forker's child and grandchild, the reaper's child.
    QTRY_COMPARE_WITH_TIMEOUT(descendants().size(), size_t(3), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(rec.Events.begin(), rec.Events.end(),
                                         [&](const auto& s) {
                                           return !descendants().count(s.Pid) || s.Kind != TProcessEventKind::Creation
                                               || rec.Count(TProcessEventKind::Deletion, s.Pid) == 1;
                                         }),
                             5000);
    for (const qint32 pid : descendants()) {
      QCOMPARE(rec.Count(TProcessEventKind::Creation, pid), 1);
      QCOMPARE(rec.Count(TProcessEventKind::Deletion, pid), 1);
      for (const auto& s : rec.Events)
        if (s.Pid == pid)
          QCOMPARE(s.Name, QFileInfo(path).fileName());
    }
  }

  // The program of an exec is known from the file the kernel opened for
  // it, on file systems mounted after the capture started too.
  void execsOnLaterMountsAreNamed()
  {
    TConnectorFeed feed(1 << 20);
    QVERIFY(feed.Start([](std::vector<TRawProcEvent>) {}, [] {}));
    QVERIFY(feed.ExecPaths());  // as root
    QTemporaryDir dir;
    if (::mount("wendle-test", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, nullptr) != 0)
      QSKIP("no tmpfs can be mounted here");
    const QString path = dir.filePath(QStringLiteral("wendle-late"));
    const bool copied = QFile::copy(QStringLiteral(WENDLE_TINY), path)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto namedByItsExec = [&] {
      const pid_t pid = Spawn(path, {QStringLiteral("sleep"), QStringLiteral("0")});
      waitpid(pid, nullptr, 0);
      const auto opened = feed.ExecPaths()->TakeExecPath(pid);
      return opened && QFile::decodeName(QByteArray::fromStdString(*opened)) == path;
    };
    // Waits for the condition, but unmounts whatever comes of it.
    bool named = false;
    for (QDeadlineTimer deadline(5000); copied && !named && !deadline.hasExpired();) {
      QTest::qWait(20);  // the mount table's change reaches the feed
      named = namedByItsExec();
    }
    ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    QVERIFY(copied && named);
  }

  // ReadWaiting() hands over at once what the kernel reported: the scan
  // that follows must not miss an exit and take the process for one that
  // vanished without a word.
  void readWaitingHandsTheExitAtOnce_data() { AddFeeds(); }
  void readWaitingHandsTheExitAtOnce()
  {
    QFETCH(int, mode);
    std::vector<TRawProcEvent> got;
    const std::unique_ptr<TEventFeed> made = MakeFeed(mode);
    TEventFeed& feed = *made;
    QVERIFY(feed.Start([&](std::vector<TRawProcEvent> events) { got.insert(got.end(), events.begin(), events.end()); },
                       [] {}));
    TNames names;
    for (int round = 0; round < 20; ++round) {
      const QString path = names.Link(QStringLiteral("wendle-quick"));
      const pid_t pid = Spawn(path, {QStringLiteral("sleep"), QStringLiteral("0")});
      QVERIFY(pid > 0);
      waitpid(pid, nullptr, 0);
      // No event loop in between: only ReadWaiting() can hand these over.
      feed.ReadWaiting();
      std::vector<TRawProcEvent::Kind> seen;
      for (const TRawProcEvent& e : got)
        if (e.Tgid == pid && e.Pid == pid)
          seen.push_back(e.What);
      // The exec and the exit, in the kernel's order.
      const auto exec = std::find(seen.begin(), seen.end(), TRawProcEvent::Exec);
      QVERIFY2(exec != seen.end() && std::find(exec, seen.end(), TRawProcEvent::Exit) != seen.end(),
               qPrintable(QString::number(round)));
      got.clear();
    }
  }

  // An overflow is told where it happened, with the number of events the
  // kernel numbered and never delivered, and a look at /proc reports what
  // still runs.
  void overflowIsReconciled_data() { AddFeeds(); }
  void overflowIsReconciled()
  {
    QFETCH(int, mode);
    TProcessSource source;
    source.SetEventMode(TEventMode(mode));
    source.SetReceiveBufferBytes(1);  // the smallest the kernel allows
    if (mode == int(TEventMode::Kernel))
      source.SetEventFeeds({[] { return std::make_unique<TKernelFeed>(4096); }});  // a ring of one page
    TRecorder rec;
    rec.SubscribeAll(source, 60000);
    std::vector<quint64> losses;
    connect(&source, &TCaptureSource::EventsLost, this, [&](quint64 count) {
      losses.push_back(count);
      rec.Events.push_back({TProcessEventKind::Modification, -1, QStringLiteral("lost"), QString()});
    });
    TNames names;
    const QString path = names.Link(QStringLiteral("wendle-burst"));
    const pid_t before = Spawn(path, {QStringLiteral("sleep"), QStringLiteral("3000000")});
    QTRY_VERIFY_WITH_TIMEOUT(rec.Count(TProcessEventKind::Creation, before) >= 1, 5000);
    const size_t burst = rec.Events.size();  // the minimal buffer may overflow at any time: what came so far
    std::vector<pid_t> living, brief;
    for (int i = 0; i < 300; ++i) {
      brief.push_back(Spawn(path, {QStringLiteral("sleep"), QStringLiteral("0")}));
      if (i % 10 == 0)
        living.push_back(Spawn(path, {QStringLiteral("sleep"), QStringLiteral("3000000")}));
    }
    for (pid_t p : brief)
      waitpid(p, nullptr, 0);
    QTRY_VERIFY_WITH_TIMEOUT(source.Overflows() > 0, 5000);
    // Every running process is reported, each program run once, in the end
    // (a fork settled at the loss as its parent's copy, then its exec).
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(living.begin(), living.end(),
                                         [&](pid_t p) { return rec.Count(TProcessEventKind::Creation, p) >= 1; }),
                             5000);
    // Of the test's own programs only: on a busy machine another process
    // may rightly be started twice under one PID (a reused PID, an exec).
    std::set<qint32> own(living.begin(), living.end());
    own.insert(brief.begin(), brief.end());
    own.insert(before);
    std::set<std::pair<qint32, QString>> started;
    for (const auto& s : rec.Events)
      if (s.Kind == TProcessEventKind::Creation && own.count(s.Pid))
        QVERIFY2(started.insert({s.Pid, s.Path}).second,
                 qPrintable(QStringLiteral("reported started twice: %1 %2").arg(s.Pid).arg(s.Path)));
    const auto at = [&](qint32 pid, TProcessEventKind kind) {
      return size_t(std::find_if(rec.Events.begin() + qsizetype(burst), rec.Events.end(),
                                 [&](const TRecorder::Seen& s) { return s.Pid == pid && s.Kind == kind; })
                    - rec.Events.begin());
    };
    // The burst's loss is told after what came before it, and what the
    // look found of the lost events comes after it.
    const size_t lost = at(-1, TProcessEventKind::Modification);
    QVERIFY(lost < rec.Events.size());
    // The BPF programs count each record the ring had no room for; the
    // connector numbers its messages per processor, so a processor not
    // heard from before the burst tells nothing.
    if (mode == int(TEventMode::Kernel))
      QVERIFY(std::accumulate(losses.begin(), losses.end(), quint64(0)) > 0);
    QVERIFY(std::any_of(living.begin(), living.end(), [&](pid_t p) {
      const size_t created = at(p, TProcessEventKind::Creation);
      return created > lost && created < rec.Events.size();
    }));
    living.push_back(before);
    for (pid_t p : living)
      kill(p, SIGKILL);
    for (pid_t p : living)
      waitpid(p, nullptr, 0);
  }

  // Events carry the kernel's time of what they report: a program of 5 ms
  // stops 5 ms or more after it started, however late its events are read.
  void eventsCarryTheKernelsTime()
  {
    TProcessSource source;
    source.SetEventMode(TEventMode::Kernel);
    std::map<TProcessEventKind, std::vector<std::pair<qint32, std::uint64_t>>> seen;
    for (auto kind : {TProcessEventKind::Creation, TProcessEventKind::Deletion})
      source.Subscribe(kind, 60000, [&](const TProcessEvent& e) { seen[e.Kind].emplace_back(e.Instance->Pid, e.TimeNs); });
    QCOMPARE(source.ActiveEventSource(), QStringLiteral("kernel"));
    TNames names;
    const auto ns = [] {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
    };
    const std::uint64_t before = ns();
    const pid_t pid = Spawn(names.Link(QStringLiteral("wendle-5ms")), {QStringLiteral("sleep"), QStringLiteral("5000")});
    QVERIFY(pid > 0);
    waitpid(pid, nullptr, 0);
    const std::uint64_t after = ns();
    QTest::qWait(200);  // read late
    const auto timeOf = [&](TProcessEventKind kind) {
      for (const auto& [p, t] : seen[kind])
        if (p == pid)
          return t;
      return std::uint64_t(0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(timeOf(TProcessEventKind::Deletion) != 0, 3000);
    const std::uint64_t started = timeOf(TProcessEventKind::Creation), stopped = timeOf(TProcessEventKind::Deletion);
    QVERIFY(before <= started && started + 5000000 <= stopped && stopped <= after);
    // On the wall clock, as WMI stamps its events (100 ns since 1601).
    const quint64 fileTimeNow = quint64(QDateTime::currentMSecsSinceEpoch()) * 10000 + kFileTimeOfUnixEpoch;
    const quint64 stamped = FileTimeOf(stopped);
    QVERIFY(stamped < fileTimeNow && fileTimeNow - stamped < 10000000ull);  // within a second
  }

  // A program run through a symbolic link is named as it was run (as ps
  // names it), past comm's 15 bytes; its path is the program's own. The
  // argument it was given first is not its name: the kernel's programs
  // take the file exec'd. One run through a link to an open file
  // (/dev/fd/N, as fexecve runs it; busybox's /proc/self/exe alike), whose
  // comm is "N", is named by its argv[0].
  void namedAsRun_data() { AddFeeds(); }
  void namedAsRun()
  {
    QFETCH(int, mode);
    QFETCH(QString, name);
    TProcessSource source;
    source.SetEventMode(TEventMode(mode));
    TRecorder rec;
    rec.SubscribeAll(source, 60000);
    QCOMPARE(source.ActiveEventSource(), name);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("wendle-named-as-run-%1").arg(QRandomGenerator::global()->generate(), 0, 16));
    QVERIFY(QFile::link(QStringLiteral(WENDLE_TINY), link));
    // Long enough for /proc to show it to the connector's reader.
    const pid_t pid = Spawn(link, {QStringLiteral("sleep"), QStringLiteral("300000")});
    QVERIFY(pid > 0);
    const int fd = ::open(QFile::encodeName(QStringLiteral(WENDLE_TINY)).constData(), O_RDONLY);  // inherited
    QVERIFY(fd >= 0);
    const QByteArray viaFd = "/dev/fd/" + QByteArray::number(fd);
    const QByteArray argv0 = "wendle-via-fd-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const char* argv[] = {argv0.constData(), "sleep", "300000", nullptr};
    pid_t viaFdPid = 0;
    QCOMPARE(posix_spawn(&viaFdPid, viaFd.constData(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    ::close(fd);
    WaitAll({pid, viaFdPid});
    QTRY_VERIFY_WITH_TIMEOUT(rec.First(TProcessEventKind::Deletion, pid) && rec.First(TProcessEventKind::Deletion, viaFdPid),
                             5000);
    const auto* started = rec.First(TProcessEventKind::Creation, pid);
    QVERIFY(started);
    QCOMPARE(started->Name, QFileInfo(link).fileName());
    QCOMPARE(started->Path, QFileInfo(QStringLiteral(WENDLE_TINY)).canonicalFilePath());
    const auto* startedViaFd = rec.First(TProcessEventKind::Creation, viaFdPid);
    QVERIFY(startedViaFd);
    QCOMPARE(startedViaFd->Name, QString::fromLatin1(argv0));
    QCOMPARE(startedViaFd->Path, QFileInfo(QStringLiteral(WENDLE_TINY)).canonicalFilePath());
  }

  // The kernel's programs read each event at the event itself: the file
  // given to exec as given, the executable's real path, the arguments, the
  // working directory, the cgroup, the start time as /proc counts it, the
  // user, the kernel's time of each event and how it ended. A process's
  // threads start and end no process.
  void kernelFeedReadsEachEvent()
  {
    std::vector<TRawProcEvent> got;
    TKernelFeed feed;
    QVERIFY(feed.Start([&](std::vector<TRawProcEvent> events) { got.insert(got.end(), events.begin(), events.end()); },
                       [] {}));
    TNames names;
    const QString path = names.Link(QStringLiteral("wendle-kernel"));
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray given = "./" + QFile::encodeName(info.fileName());
    timespec before{}, after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    const char* argv[] = {given.constData(), "threads", "4", "300000", "two words", nullptr};
    pid_t pid = 0;
    QCOMPARE(posix_spawn(&pid, given.constData(), &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    QTest::qWait(100);
    const auto [start, cgroup] = StartAndCgroup(pid);
    QVERIFY(start != 0);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    clock_gettime(CLOCK_MONOTONIC, &after);
    const auto of = [&](TRawProcEvent::Kind kind) {
      std::vector<const TRawProcEvent*> found;
      for (const TRawProcEvent& e : got)
        if (e.Tgid == pid && e.What == kind)
          found.push_back(&e);
      return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(of(TRawProcEvent::Exit).size(), size_t(1), 3000);
    QCOMPARE(of(TRawProcEvent::Fork).size(), size_t(1));
    QCOMPARE(of(TRawProcEvent::Exec).size(), size_t(1));
    const TRawProcEvent& fork = *of(TRawProcEvent::Fork)[0];
    const TRawProcEvent& exec = *of(TRawProcEvent::Exec)[0];
    const TRawProcEvent& exit = *of(TRawProcEvent::Exit)[0];
    QCOMPARE(fork.Parent, getpid());
    QCOMPARE(exit.Parent, getpid());
    const TProcIdentity& id = exec.Identity;
    QVERIFY(id.Kernel);
    QCOMPARE(QByteArray::fromStdString(id.ExecFile), given);
    QCOMPARE(QString::fromStdString(id.ExePath), info.canonicalFilePath());
    static constexpr char rest[] = "\0threads\0" "4\0" "300000\0two words";  // and its NUL
    QCOMPARE(id.Cmdline, std::string(given.constData()) + std::string(rest, sizeof rest));
    QCOMPARE(QByteArray::fromStdString(id.Cwd), QFile::encodeName(QFileInfo(info.absolutePath()).canonicalFilePath()));
    QCOMPARE(QString::fromStdString(id.Cgroup), cgroup);
    QCOMPARE(id.StartTicks, start);
    QCOMPARE(fork.Identity.StartTicks, start);
    QVERIFY2(fork.Identity.Cwd.empty(), fork.Identity.Cwd.c_str());  // a fork's record names no directory
    QVERIFY(id.HasUserId && id.UserId == geteuid());
    QCOMPARE(exit.ExitStatus, std::uint16_t(SIGTERM));
    const auto ns = [](const timespec& t) { return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec); };
    QVERIFY(ns(before) <= fork.TimeNs && fork.TimeNs <= exec.TimeNs && exec.TimeNs <= exit.TimeNs
            && exit.TimeNs <= ns(after));

    // A program run in the root folder (as daemons are) is listed there.
    const QByteArray whole = QFile::encodeName(info.absoluteFilePath());
    const char* inRoot[] = {whole.constData(), "sleep", "0", nullptr};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    QCOMPARE(posix_spawn(&pid, whole.constData(), &actions, nullptr, const_cast<char**>(inRoot), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    waitpid(pid, nullptr, 0);
    QTRY_COMPARE_WITH_TIMEOUT(of(TRawProcEvent::Exit).size(), size_t(1), 3000);
    QCOMPARE(of(TRawProcEvent::Exec).size(), size_t(1));
    QCOMPARE(QByteArray::fromStdString(of(TRawProcEvent::Exec)[0]->Identity.Cwd), QByteArray("/"));
  }
};

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
