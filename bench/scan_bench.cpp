// CPU time of one scan of /proc by the process source, with the number of
// processes scanned. Starts `N` sleeping helper processes first (default
// 1000) so that the figure stands for a busy desktop, and stops them after.
//
//   build/release/bench/scan_bench [N] [scans]
#include "Sleepers.h"
#include "platform/procfs/ProcessSource.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>

namespace {
double CpuSeconds()
{
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const int helpers = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int scans = argc > 2 ? std::atoi(argv[2]) : 50;

  const TSleepers sleepers(helpers);

  TProcessSource source;
  size_t events = 0;
  const double t0 = CpuSeconds();
  for (auto kind : {TProcessEventKind::Creation, TProcessEventKind::Deletion, TProcessEventKind::Modification})
    source.Subscribe(kind, 3600 * 1000, [&](const TProcessEvent&) { ++events; });
  const double baseline = CpuSeconds() - t0;  // every process is new: stat, exe and cmdline

  const double t1 = CpuSeconds();
  for (int i = 0; i < scans; ++i)
    source.Poll();
  const double perScan = (CpuSeconds() - t1) / scans;  // known processes: their CPU clocks, stat where they ran

  const size_t n = source.LastScanCount();
  std::printf("processes scanned        %zu\n", n);
  std::printf("first scan (all new)     %.3f ms CPU, %.1f us per process\n", baseline * 1e3,
              baseline * 1e6 / double(n));
  std::printf("steady scan              %.3f ms CPU, %.1f us per process\n", perScan * 1e3, perScan * 1e6 / double(n));
  std::printf("steady / first           %.2f\n", perScan / baseline);
  std::printf("events during steady     %zu\n", events);
  return 0;
}
