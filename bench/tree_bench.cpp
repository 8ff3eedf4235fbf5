// The process tree on a full history, offscreen: what the history of
// 100,000 processes costs in memory, the time from Ctrl+T to the tree's
// first paint, and from a key typed in its filter to the repaint; then, at
// the history's capacity, what a stream of 1,000 events a second costs the
// GUI thread with the tree window closed and open, side by side.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/tree_bench [processes]
#include "Painted.h"
#include "QuietTree.h"
#include "forms/MainFM.h"
#include "forms/ProcessTreeFM.h"
#include "forms/ProcessTreeModel.h"
#include "model/EventStore.h"
#include "model/ProcessHistory.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QEventLoop>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <time.h>

namespace {
size_t HeapInUse()
{
  return mallinfo2().uordblks;
}

// Sessions of shells running builds: each shell starts make, make starts
// compilers that end; a few stay running. Names, paths and users repeat as
// they do on a real machine; every command line is its own.
void Fill(TProcessHistory& history, int processes)
{
  static const char* const tools[] = {"cc1", "as", "ld", "make", "sh", "sed", "grep", "git", "python3", "cat"};
  TEventStore store;
  const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
  qint32 pid = 1000;
  int made = 0;
  qint64 ms = 0;
  auto send = [&](TProcessEventType type, qint32 p, qint32 parent, const QString& name, const QString& commandLine) {
    auto r = std::make_unique<TProcessRecord>();
    r->EventType = type;
    r->ProcessID = p;
    r->ParentPid = parent;
    r->ParentName = QStringLiteral("BASH");
    r->ProcessName = name;
    r->Path = QStringLiteral("/usr/bin/") + name.toLower();
    r->CommandLine = commandLine;
    r->User = QStringLiteral("ann");
    r->DateTime = start.addMSecs(ms += 3);
    if (type == etStopped) {
      r->ExitStatus = 0;
      r->LifetimeMs = 20;
    }
    store.InsertHead(std::move(r));
    store.TrimEvents(1000);
    history.Take(store.At(0));
  };
  for (int shell = 0; made < processes; ++shell) {
    const qint32 sh = pid++;
    send(etStarted, sh, 1, QStringLiteral("BASH"), QStringLiteral("bash -l"));
    ++made;
    const qint32 mk = pid++;
    send(etStarted, mk, sh, QStringLiteral("MAKE"), QStringLiteral("make -j8 -C src/module%1").arg(shell));
    ++made;
    for (int i = 0; i < 500 && made < processes; ++i, ++made) {
      const qint32 p = pid++;
      const QString tool = QString::fromLatin1(tools[i % 10]);
      const QString cl = QStringLiteral("%1 -O2 -Iinclude -c src/module%2/file%3.c -o build/module%2/file%3.o")
                             .arg(tool)
                             .arg(shell)
                             .arg(i);
      send(etStarted, p, mk, tool.toUpper(), cl);
      if (i % 50 != 49)  // a few keep running
        send(etStopped, p, mk, tool.toUpper(), cl);
    }
    send(etStopped, mk, sh, QStringLiteral("MAKE"), QString());
  }
}

// The GUI thread's CPU time, in ms.
double ThreadCpuMs()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Programs that start and end under a running shell, 1,000 events a second
// in batches of 100 as the intake delivers them, for `seconds`; the event
// loop runs between batches. Gives the GUI thread's CPU time it took.
double Stream(TProcessHistory& history, TEventStore& store, qint32& pid, int seconds)
{
  const QDateTime start = QDateTime::currentDateTime();
  const double cpu = ThreadCpuMs();
  QElapsedTimer wall;
  wall.start();
  for (int batch = 0; batch < seconds * 10; ++batch) {
    for (int i = 0; i < 50; ++i) {
      const qint32 p = pid++;
      for (const TProcessEventType type : {etStarted, etStopped}) {
        auto r = std::make_unique<TProcessRecord>();
        r->EventType = type;
        r->ProcessID = p;
        r->ParentPid = 1000;
        r->ProcessName = QStringLiteral("CC1");
        r->Path = QStringLiteral("/usr/bin/cc1");
        r->CommandLine = QStringLiteral("cc1 -O2 -c stream%1.c").arg(p);
        r->User = QStringLiteral("ann");
        r->DateTime = start.addMSecs(wall.elapsed());
        store.InsertHead(std::move(r));
        store.TrimEvents(1000);
        history.Take(store.At(0));
      }
    }
    // Waiting in the event loop, not spinning: the CPU time is the work's.
    QEventLoop loop;
    QTimer::singleShot(int(qMax<qint64>(0, (batch + 1) * 100 - wall.elapsed())), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
  }
  return ThreadCpuMs() - cpu;
}

}  // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  const int processes = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  TMainForm form(QuietTreeOptions(dir));
  form.show();

  const size_t before = HeapInUse();
  auto history = std::make_shared<TProcessHistory>();
  Fill(*history, processes);
  const size_t after = HeapInUse();

  QElapsedTimer clock;
  clock.start();
  auto* tree = new TProcessTreeForm(form, history);
  tree->show();
  const qint64 openMs = UntilPainted(tree->Tree()->viewport(), clock);

  // Keys typed one after another: each answers with the rows it leaves.
  std::vector<qint64> keys;
  const QString typed = QStringLiteral("file42");
  for (const QChar c : typed) {
    clock.restart();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(tree->Filter(), &press);
    keys.push_back(UntilPainted(tree->Tree()->viewport(), clock));
  }
  const qint32 found = tree->Model()->ShownCount();
  if (qEnvironmentVariableIsSet("TREE_BENCH_PARTS")) {
    for (const char* text : {"f", "file42"}) {
      clock.restart();
      tree->Model()->SetFilter(TFindPattern(QString::fromLatin1(text)));
      const qint64 filterMs = clock.restart();
      tree->Tree()->expandAll();
      const qint64 expandMs = clock.restart();
      std::printf("parts '%s': filter %lld ms, expand %lld ms\n", text, (long long)filterMs, (long long)expandMs);
    }
  }
  clock.restart();
  tree->Filter()->clear();  // back to every process
  const qint64 clearMs = UntilPainted(tree->Tree()->viewport(), clock);

  // At the capacity each process taken in drops one: closed, open, closed.
  TEventStore store;
  qint32 pid = 900000;
  constexpr int kSeconds = 3;
  tree->close();
  QCoreApplication::processEvents();
  const double closedMs = Stream(*history, store, pid, kSeconds);
  tree = new TProcessTreeForm(form, history);
  tree->show();
  UntilPainted(tree->Tree()->viewport(), clock);
  const double openStreamMs = Stream(*history, store, pid, kSeconds);
  tree->close();
  QCoreApplication::processEvents();
  const double closedAgainMs = Stream(*history, store, pid, kSeconds);

  std::vector<qint64> sorted = keys;
  std::sort(sorted.begin(), sorted.end());

  std::printf("processes in the history         %d (of %d taken in)\n", history->Count(), processes);
  std::printf("history's memory                 %.1f MB (%.0f bytes a process)\n",
              double(after - before) / 1048576.0, double(after - before) / history->Count());
  std::printf("tree window opened and painted   %lld ms\n", static_cast<long long>(openMs));
  std::printf("filter key answered, painted     median %lld ms, slowest %lld ms (%zu keys, '%s': %d rows)\n",
              static_cast<long long>(sorted[sorted.size() / 2]), static_cast<long long>(sorted.back()), keys.size(),
              qPrintable(typed), found);
  std::printf("filter cleared, painted          %lld ms\n", static_cast<long long>(clearMs));
  std::printf("GUI CPU, 1,000 events/s for %d s, at the capacity: tree closed %.0f ms, open %.0f ms, closed "
              "%.0f ms (open/closed %.1fx)\n",
              kSeconds, closedMs, openStreamMs, closedAgainMs, openStreamMs / ((closedMs + closedAgainMs) / 2));
  return 0;
}
