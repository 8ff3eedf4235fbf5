// What the optional columns cost: the main window on the offscreen platform
// takes in events into a shown list held at the line cap, in rounds that
// alternate three set-ups side by side, in CPU time of the GUI thread:
//   bare    events whose process carries no optional field (what the intake
//           read before the optional columns), every optional column hidden
//   hidden  events with command line, parent, user, exit status and start
//           time, every optional column hidden
//   shown   the same events with all five optional columns shown
// and prints the ratios hidden/bare and shown/hidden (1.0: no cost).
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/columns_bench [events] [rounds]
#include "QuietTree.h"
#include "forms/MainFM.h"
#include "ui_MainFM.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {
double ThreadCpuSeconds()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TSWbemObject Event(bool optionalFields)
{
  auto snap = std::make_shared<TProcSnapshot>();
  snap->Pid = 4242;
  snap->Name = QStringLiteral("bench-process");
  snap->ExecutablePath = QStringLiteral("/usr/lib/bench/bench-process");
  if (optionalFields) {
    snap->CommandLine = QStringLiteral("/usr/lib/bench/bench-process --config '/etc/bench/a b.conf' -v");
    snap->ParentPid = 1;
    snap->ParentName = QStringLiteral("systemd");
    snap->UserId = 0;
    snap->ExitStatus = 9;
    snap->Linux.StartTicks = 1000;
  }
  return TSWbemObject::Event(QStringLiteral("__InstanceDeletionEvent"), TSWbemObject::ProcessInstance(snap));
}
}  // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  const int total = argc > 1 ? std::atoi(argv[1]) : 50000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  QTemporaryDir dir;
  TMainForm form(QuietTreeOptions(dir));
  form.Controls().EditMaxLineCount->setText(QStringLiteral("9999"));
  form.show();
  QCoreApplication::processEvents();
  const QList<QAction*> optional = form.findChild<QMenu*>(QStringLiteral("ColumnMenu"))->actions();

  TSWbemNamedValueSet context;
  context.Add(QStringLiteral("RarIdi_Event_Type"), QStringLiteral("Stopped"));
  const TSWbemObject bare = Event(false);
  const TSWbemObject full = Event(true);
  // Events in batches from the event loop, as the capture delivers them, so
  // that the list repaints between them.
  const auto run = [&](const TSWbemObject& event, bool shown) {
    for (QAction* a : optional)
      a->setChecked(shown);
    for (int i = 0; i < 9999; ++i)
      form.OnObjectReady(*form.Wmi().FSink, event, &context);
    QCoreApplication::processEvents();
    const double start = ThreadCpuSeconds();
    for (int done = 0; done < total;) {
      for (int i = 0; i < 500 && done < total; ++i, ++done)
        form.OnObjectReady(*form.Wmi().FSink, event, &context);
      QCoreApplication::processEvents();
    }
    return total / (ThreadCpuSeconds() - start);
  };
  std::printf("%-6s %12s %12s %12s %13s %13s\n", "round", "bare ev/s", "hidden ev/s", "shown ev/s", "hidden/bare",
              "shown/hidden");
  for (int r = 1; r <= rounds; ++r) {
    const double b = run(bare, false);
    const double h = run(full, false);
    const double s = run(full, true);
    // Ratios of cost (CPU time per event): above 1.0 is dearer.
    std::printf("%-6d %12.0f %12.0f %12.0f %13.2f %13.2f\n", r, b, h, s, b / h, h / s);
  }
  return 0;
}
