// The capture's CPU share at rest: the three subscriptions of the program
// (WITHIN 1) on this machine's processes for a while, in one mode.
//
//   build/release/bench/rest_bench [polling|event|kernel] [seconds] [extra processes]
// (event: the connector in this process; kernel: the kernel's programs,
// whose scans take the kernel's task list)
#include "Sleepers.h"
#include "platform/procfs/ProcessSource.h"
#include "platform/wbem/Wbem.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const bool polling = argc <= 1 || QByteArray(argv[1]) == "polling";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int extra = argc > 3 ? std::atoi(argv[3]) : 0;

  const TSleepers sleepers(extra);

  auto procfs = std::make_shared<TProcessSource>();
  procfs->SetEventMode(polling                           ? TEventMode::PollingOnly
                       : QByteArray(argv[1]) == "kernel" ? TEventMode::Kernel
                                                         : TEventMode::Direct);
  TSWbemLocator locator(QStringLiteral("/proc"), [procfs](const QString&) { return procfs; });
  auto services = locator.ConnectServer(QStringLiteral("."), QStringLiteral("root/cimv2"));
  TSWbemSink sink;
  size_t events = 0;
  sink.OnObjectReady = [&](TSWbemSink&, const TSWbemObject&, const TSWbemNamedValueSet*) { ++events; };
  for (const char* cls : {"__InstanceCreationEvent", "__InstanceDeletionEvent", "__InstanceModificationEvent"})
    services->ExecNotificationQueryAsync(
        sink,
        QStringLiteral("SELECT * FROM %1 WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'").arg(QLatin1String(cls)));

  timespec c0{}, w0{}, c1{}, w1{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
  clock_gettime(CLOCK_MONOTONIC, &w0);
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  app.exec();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
  clock_gettime(CLOCK_MONOTONIC, &w1);
  const double cpu = double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) / 1e9;
  const double wall = double(w1.tv_sec - w0.tv_sec) + double(w1.tv_nsec - w0.tv_nsec) / 1e9;
  std::printf("%s mode (%s), %zu processes, %d s: %.3f %% of one core, %zu events\n", polling ? "polling" : argv[1],
              qPrintable(procfs->ActiveEventSource()), procfs->LastScanCount(), seconds, 100.0 * cpu / wall, events);
  return 0;
}
