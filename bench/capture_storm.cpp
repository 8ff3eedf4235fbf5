// Starts many short programs with unique names and measures what the
// capture reports of them, through the same facade the program uses.
//
//   capture_storm [--mode polling|event|kernel|helper] [--count N] [--lifetime-us US]
//                 [--burst B] [--interval-ms MS]
//                 [--storm plain|forkfork|latereap|deleted] [--show-wrong N]
//                 [--spawn posix|fork]
//
// Storms: plain programs; each forking a child that forks a grandchild,
// neither of which execs (both must be named after the program); each
// forking a child that ends at once and is reaped late (a zombie that
// must not be reported twice); each deleting its own file as it starts
// (named without " (deleted)"). Every run also counts the rows with an
// empty name and the instances reported Started twice, whatever process
// they are. Where forkstat is installed it watches the same run, and its
// column says how many probes it named by their path; so does execsnoop
// (libbpf-tools), by the program its exec ran. Modes: polling; event, the
// connector in this process; kernel, the kernel's programs in this
// process; helper, whatever feed the capture helper serves from. --show-wrong N lists
// up to N probes named wrong and N rows with an empty name. --spawn fork
// starts the programs with fork and exec, as shells do, instead of
// posix_spawn (whose child has exec'd before the spawner goes on).
//
// Each program is a hard link of a tiny static program in a temporary
// folder. Programs start B at a time every MS milliseconds (B=1, MS=0: one
// after another). The capture's CPU time is the run's CPU time less that of
// the same spawning without capture, measured first in the same run.
#include "platform/procfs/ProcessSource.h"
#include "platform/wbem/Wbem.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double CpuSeconds()
{
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
qint64 NowNs()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Options {
  QString Mode = QStringLiteral("event");
  int Count = 1000;
  long LifetimeUs = 1000;
  int Burst = 1;
  int IntervalMs = 0;
  QString Storm = QStringLiteral("plain");
  int ShowWrong = 0;  // how many probes named wrong to list
  bool Fork = false;
};

struct Run {
  QString Path;
  qint64 SpawnNs = 0;
  qint64 StartedNs = 0;
  bool NamedRight = false;
  bool Stopped = false;
  QString GotName, GotPath;  // what the first Started row said
};

// Spawns the programs as the options say; returns when all have ended.
// `onIdle` runs between spawns so that the event loop keeps going.
void SpawnAll(const Options& o, std::vector<QString>& paths, std::map<qint32, Run>& runs)
{
  std::vector<pid_t> living;
  size_t next = 0;
  QElapsedTimer clock;
  clock.start();
  qint64 nextBurstMs = 0;
  const QByteArray lifetime = QByteArray::number(qlonglong(o.LifetimeUs));
  while (next < paths.size() || !living.empty()) {
    if (next < paths.size() && clock.elapsed() >= nextBurstMs && (o.IntervalMs > 0 || living.empty())) {
      for (int b = 0; b < o.Burst && next < paths.size(); ++b, ++next) {
        const QByteArray path = QFile::encodeName(paths[next]);
        const char* mode = o.Storm == u"forkfork" ? "forkfork" : o.Storm == u"latereap" ? "latereap" : "sleep";
        char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(mode),
                        const_cast<char*>(lifetime.constData()), nullptr};
        pid_t pid = 0;
        const qint64 t = NowNs();
        bool spawned = false;
        if (o.Fork) {
          pid = fork();
          if (pid == 0) {
            execve(argv[0], argv, environ);
            _exit(127);
          }
          spawned = pid > 0;
        } else {
          spawned = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0;
        }
        if (spawned) {
          living.push_back(pid);
          Run& run = runs[pid];
          run.Path = paths[next];
          run.SpawnNs = t;
          if (o.Storm == u"deleted")
            ::unlink(path.constData());
        }
      }
      nextBurstMs += o.IntervalMs;
    }
    living.erase(
        std::remove_if(living.begin(), living.end(), [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; }),
        living.end());
    QCoreApplication::processEvents();
    if (!living.empty())
      usleep(100);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  Options o;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == u"--mode")
      o.Mode = args[i + 1];
    else if (args[i] == u"--count")
      o.Count = args[i + 1].toInt();
    else if (args[i] == u"--lifetime-us")
      o.LifetimeUs = args[i + 1].toLong();
    else if (args[i] == u"--burst")
      o.Burst = qMax(1, args[i + 1].toInt());
    else if (args[i] == u"--interval-ms")
      o.IntervalMs = args[i + 1].toInt();
    else if (args[i] == u"--storm")
      o.Storm = args[i + 1];
    else if (args[i] == u"--spawn")
      o.Fork = args[i + 1] == u"fork";
    else if (args[i] == u"--show-wrong")
      o.ShowWrong = args[i + 1].toInt();
  }

  QTemporaryDir dir;
  // A copy of its own to link: an ordinary user may not hard-link a file
  // that another user owns.
  const QString tiny = dir.filePath(QStringLiteral("storm-tiny"));
  QFile::copy(QStringLiteral(WENDLE_STORM_TINY), tiny);
  auto makePaths = [&](const QString& stem) {
    std::vector<QString> paths;
    for (int i = 0; i < o.Count; ++i) {
      const QString path = dir.filePath(QStringLiteral("%1-%2").arg(stem).arg(i));
      if (::link(QFile::encodeName(tiny).constData(), QFile::encodeName(path).constData()) == 0)
        paths.push_back(path);
    }
    return paths;
  };

  // Reference: the same spawning without capture.
  std::vector<QString> refPaths = makePaths(QStringLiteral("wendle-ref"));
  std::map<qint32, Run> refRuns;
  const double refCpu0 = CpuSeconds();
  SpawnAll(o, refPaths, refRuns);
  const double refCpu = CpuSeconds() - refCpu0;

  auto procfs = std::make_shared<TProcessSource>();
  TProcessSource& source = *procfs;
  source.SetEventMode(o.Mode == u"polling"      ? TEventMode::PollingOnly
                          : o.Mode == u"helper" ? TEventMode::Helper
                          : o.Mode == u"kernel" ? TEventMode::Kernel
                                                : TEventMode::Direct);
  source.SetHelperPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../wendle-proc-helper"));
  TSWbemLocator locator(QStringLiteral("/proc"), [procfs](const QString&) { return procfs; });
  auto services = locator.ConnectServer(QStringLiteral("."), QStringLiteral("root/cimv2"));
  std::map<qint32, Run> runs;
  std::vector<QString> paths = makePaths(QStringLiteral("wendle-storm"));
  size_t delivered = 0, emptyNames = 0, duplicates = 0;
  std::map<qint32, bool> living;  // every process reported Started and not yet Stopped
  std::map<QString, int> descendantsNamed;  // rows of processes that are not probes, by path
  TSWbemSink sink;
  sink.OnObjectReady = [&](TSWbemSink&, const TSWbemObject& event, const TSWbemNamedValueSet* context) {
    ++delivered;
    const TSWbemObject& t = event.TargetInstance();
    const qint32 pid = t.Property(QStringLiteral("ProcessID")).toInt();
    const QString kind = context->Item(QStringLiteral("Kind")).toString();
    if (kind == u"Started") {
      if (t.Property(QStringLiteral("Name")).toString().isEmpty() && int(emptyNames++) < o.ShowWrong)
        std::printf("  empty name: pid %d path \"%s\" command line \"%s\"\n", pid,
                    qPrintable(t.Property(QStringLiteral("ExecutablePath")).toString()),
                    qPrintable(t.Property(QStringLiteral("CommandLine")).toString()));
      duplicates += std::exchange(living[pid], true);
      if (!runs.count(pid))
        ++descendantsNamed[t.Property(QStringLiteral("ExecutablePath")).toString()];
    } else {
      living.erase(pid);
    }
    const auto it = runs.find(pid);
    if (it == runs.end())
      return;
    if (kind == u"Started" && it->second.StartedNs == 0) {
      it->second.StartedNs = NowNs();
      it->second.GotName = t.Property(QStringLiteral("Name")).toString();
      it->second.GotPath = t.Property(QStringLiteral("ExecutablePath")).toString();
      it->second.NamedRight =
          it->second.GotPath == it->second.Path && it->second.GotName == QFileInfo(it->second.Path).fileName();
    } else if (kind == u"Stopped") {
      it->second.Stopped = true;
    }
  };
  const char* classes[] = {"__InstanceCreationEvent", "__InstanceDeletionEvent"};
  const char* kinds[] = {"Started", "Stopped"};
  TSWbemNamedValueSet contexts[2];
  for (int i = 0; i < 2; ++i) {
    contexts[i].Add(QStringLiteral("Kind"), QString::fromLatin1(kinds[i]));
    services->ExecNotificationQueryAsync(
        sink,
        QStringLiteral("SELECT * FROM %1 WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'")
            .arg(QLatin1String(classes[i])),
        QStringLiteral("WQL"), 0, nullptr, &contexts[i]);
  }
  const QString served = source.ActiveEventSource();
  // The reference column: forkstat on the same probes, where installed.
  QProcess forkstat;
  const QString forkstatPath = QStandardPaths::findExecutable(QStringLiteral("forkstat"));
  if (!forkstatPath.isEmpty()) {
    forkstat.start(forkstatPath, {QStringLiteral("-e"), QStringLiteral("exec"), QStringLiteral("-l")});
    forkstat.waitForStarted();
    forkstat.waitForReadyRead(2000);  // its heading: it listens
  }
  QProcess execsnoop;
  const QString execsnoopPath = QStandardPaths::findExecutable(QStringLiteral("execsnoop"));
  if (!execsnoopPath.isEmpty() && geteuid() == 0) {
    execsnoop.start(execsnoopPath, {});
    execsnoop.waitForStarted();
    execsnoop.waitForReadyRead(5000);  // its heading: it listens
  }
  const double cpu0 = CpuSeconds();
  SpawnAll(o, paths, runs);
  // Let the last events arrive (polling needs its interval).
  QEventLoop settle;
  QTimer::singleShot(1500, &settle, &QEventLoop::quit);
  settle.exec();
  const double cpu = CpuSeconds() - cpu0;
  sink.Cancel();
  int forkstatNamed = -1;
  if (forkstat.state() == QProcess::Running) {
    forkstat.terminate();
    forkstat.waitForFinished(3000);
    forkstatNamed = 0;
    for (const QByteArray& line : forkstat.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> f = line.simplified().split(' ');
      if (f.size() < 4 || f[1] != "exec")
        continue;
      const auto it = runs.find(f[2].toInt());
      forkstatNamed += it != runs.end() && QString::fromLocal8Bit(f[3]) == it->second.Path;
    }
  }
  int execsnoopNamed = -1;
  if (execsnoop.state() == QProcess::Running) {
    execsnoop.terminate();
    execsnoop.waitForFinished(3000);
    execsnoopNamed = 0;
    // PCOMM PID PPID RET ARGS: the probe's first argument is its path.
    for (const QByteArray& line : execsnoop.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> f = line.simplified().split(' ');
      if (f.size() < 5 || f[3] != "0")
        continue;
      const auto it = runs.find(f[1].toInt());
      execsnoopNamed += it != runs.end() && QString::fromLocal8Bit(f[4]) == it->second.Path;
    }
  }
  // Descendants named after their program: two per probe in forkfork, one in latereap.
  int descendants = 0;
  for (const auto& [path, n] : descendantsNamed)
    if (std::any_of(paths.begin(), paths.end(), [&](const QString& p) { return p == path; }))
      descendants += n;

  int named = 0, started = 0, stopped = 0;
  std::vector<double> latencies;
  for (const auto& [pid, r] : runs) {
    started += r.StartedNs != 0;
    named += r.NamedRight;
    stopped += r.Stopped;
    if (r.StartedNs)
      latencies.push_back(double(r.StartedNs - r.SpawnNs) / 1e6);
  }
  int shown = 0;
  for (const auto& [pid, r] : runs)
    if (r.StartedNs && !r.NamedRight && shown++ < o.ShowWrong)
      std::printf("  wrong: pid %d %s named \"%s\" path \"%s\"\n", pid, qPrintable(QFileInfo(r.Path).fileName()),
                  qPrintable(r.GotName), qPrintable(r.GotPath));
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) { return latencies.empty() ? 0.0 : latencies[size_t(p * double(latencies.size() - 1))]; };
  const double n = double(qMax<size_t>(1, runs.size()));
  std::printf("mode %s (served by %s), %zu programs of %ld us, bursts of %d every %d ms\n", qPrintable(o.Mode),
              qPrintable(served), runs.size(), o.LifetimeUs, o.Burst, o.IntervalMs);
  std::printf("  reported Started               %6.2f %%\n", 100.0 * started / n);
  std::printf("  Started with right name, path  %6.2f %%\n", 100.0 * named / n);
  std::printf("  reported Stopped               %6.2f %%\n", 100.0 * stopped / n);
  std::printf("  latency spawn -> Started       median %.2f ms, p99 %.2f ms\n", pct(0.5), pct(0.99));
  std::printf("  capture CPU per 1000 events    %.1f ms (run %.3f s less spawning alone %.3f s, %zu events)\n",
              1000.0 * 1000.0 * (cpu - refCpu) / double(qMax<size_t>(1, delivered)), cpu, refCpu, delivered);
  std::printf("  overflows                      %llu\n", static_cast<unsigned long long>(source.Overflows()));
  std::printf("  storm %s: descendants named after the program %d (expected %d)\n", qPrintable(o.Storm), descendants,
              o.Storm == u"forkfork"       ? 2 * int(runs.size())
                  : o.Storm == u"latereap" ? int(runs.size())
                                           : 0);
  std::printf("  Started rows with an empty name %zu, instances Started twice %zu\n", emptyNames, duplicates);
  if (forkstatNamed >= 0)
    std::printf("  forkstat, same run: exec named by path %6.2f %%\n", 100.0 * forkstatNamed / n);
  if (execsnoopNamed >= 0)
    std::printf("  execsnoop, same run: exec named by path %6.2f %%\n", 100.0 * execsnoopNamed / n);
  else
    std::printf("  forkstat: not installed\n");
  return 0;
}
