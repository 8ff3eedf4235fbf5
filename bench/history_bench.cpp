// What each process costs in the process history (the tree's forest of
// every process seen): memory in use and resident, per process, after
// 100,000 processes with the texts they share (one name, path, command line
// and user), with a command line each, and after 300,000 through the bound
// of 100,000; and the time to take a process's two records (made and
// taken, as the window takes them).
//
//   build/release/bench/history_bench [processes]
//
// Each case runs in a child of its own so that one's freed memory does not
// hide the next one's cost.
#include "model/ProcessHistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Large blocks are mapped apart from the heap: both count.
size_t InUse()
{
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

long RssAnonKb()
{
  FILE* f = fopen("/proc/self/status", "r");
  if (!f)
    return 0;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "RssAnon: %ld", &kb) == 1)
      break;
  fclose(f);
  return kb;
}

// Started and Stopped records, one a millisecond, of short programs under one
// parent that was running before the capture.
void Feed(TProcessHistory& history, int processes, bool ownCommandLine)
{
  const QString name = QStringLiteral("CC1");
  const QString path = QStringLiteral("/usr/lib/gcc/x86_64-linux-gnu/12/cc1");
  const QString user = QStringLiteral("ann");
  const QString parent = QStringLiteral("MAKE");
  const QString shared = path + QStringLiteral(" -quiet -O2 src/main.c -o /tmp/ccXYZ.s");
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(1790000000000, Qt::UTC);
  quint64 serial = 0;
  for (int i = 0; i < processes; ++i) {
    TProcessRecord r;
    r.ProcessName = name;
    r.Path = path;
    r.User = user;
    r.ParentName = parent;
    r.ParentPid = 4242;
    r.ProcessID = 10000 + i % 4000000;
    r.CommandLine = ownCommandLine ? path + QStringLiteral(" -quiet -O2 src/unit%1.c -o /tmp/cc%1.s").arg(i) : shared;
    r.DateTime = start.addMSecs(i);
    r.EventType = etStarted;
    r.Serial = ++serial;
    history.Take(r);
    r.EventType = etStopped;
    r.ExitStatus = 0;
    r.LifetimeMs = 1;
    r.Serial = ++serial;
    history.Take(r);
  }
}

void Measure(const char* label, int processes, bool ownCommandLine)
{
  malloc_trim(0);
  const size_t heap0 = InUse();
  const long rss0 = RssAnonKb();
  auto* history = new TProcessHistory();
  QElapsedTimer clock;
  clock.start();
  Feed(*history, processes, ownCommandLine);
  const double ns = double(clock.nsecsElapsed()) / processes;
  malloc_trim(0);
  const double kept = history->Count();
  const double heap = double(InUse() - heap0) / kept;
  const double rss = double(RssAnonKb() - rss0) * 1024 / kept;
  printf("%s  %.0f bytes in use, %.0f resident per process (%d kept); %.0f ns to take one\n", label, heap, rss,
         history->Count(), ns);
  fflush(stdout);
  delete history;
}

void InChild(const char* label, int processes, bool ownCommandLine)
{
  const pid_t child = fork();
  if (child == 0) {
    Measure(label, processes, ownCommandLine);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}
}  // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const int processes = argc > 1 ? atoi(argv[1]) : 100000;
  InChild("process history, shared texts", processes, false);
  InChild("process history, a command line each", processes, true);
  InChild("process history, 3x through the bound", processes * 3, false);
  return 0;
}
