// What a batch of new rows costs to paint when it replaces every row on
// screen (a storm, or a maximised window under churn): the main window on
// the offscreen platform at a large size, fed events of a few dozen programs
// with their own PIDs; each round takes in more events than the list shows,
// hands them to the list and paints it, in CPU time of the GUI thread.
// Prints milliseconds per batch painted. Compare builds by running each
// one's bench in turn, side by side in one run.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/paint_bench [batches] [width height]
#include "QuietTree.h"
#include "forms/EventListModel.h"
#include "forms/MainFM.h"
#include "ui_MainFM.h"

#include <QHeaderView>
#include <QTableView>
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

TSWbemObject Event(int serial)
{
  static const char* const kNames[] = {"bash", "make", "cc1plus", "ld", "git", "python3", "sed", "grep",
                                       "systemd-journal", "sleep", "cat", "ninja", "as", "true", "awk"};
  const char* name = kNames[serial % int(std::size(kNames))];
  auto snap = std::make_shared<TProcSnapshot>();
  snap->Pid = 10000 + serial % 50000;
  snap->Name = QString::fromLatin1(name);
  snap->ExecutablePath = QStringLiteral("/usr/bin/") + snap->Name;
  return TSWbemObject::Event(serial % 2 ? QStringLiteral("__InstanceDeletionEvent")
                                        : QStringLiteral("__InstanceCreationEvent"),
                             TSWbemObject::ProcessInstance(snap));
}
}  // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  const int batches = argc > 1 ? std::atoi(argv[1]) : 300;
  const int width = argc > 3 ? std::atoi(argv[2]) : 1270;
  const int height = argc > 3 ? std::atoi(argv[3]) : 990;
  QTemporaryDir dir;
  TMainForm form(QuietTreeOptions(dir));
  form.resize(width, height);
  form.show();
  QCoreApplication::processEvents();
  QTableView* list = form.Controls().lvProcesses;
  auto* model = qobject_cast<TEventListModel*>(list->model());
  const int shown = list->viewport()->height() / list->verticalHeader()->defaultSectionSize() + 1;

  TSWbemNamedValueSet started, stopped;
  started.Add(QStringLiteral("RarIdi_Event_Type"), QStringLiteral("Started"));
  stopped.Add(QStringLiteral("RarIdi_Event_Type"), QStringLiteral("Stopped"));
  int serial = 0;
  const auto takeIn = [&](int count) {
    for (int i = 0; i < count; ++i, ++serial)
      form.OnObjectReady(*form.Wmi().FSink, Event(serial), serial % 2 ? &stopped : &started);
  };
  takeIn(2000);
  QCoreApplication::processEvents();
  double cpu = 0;
  for (int b = 0; b < batches; ++b) {
    takeIn(shown + 5);
    const double start = ThreadCpuSeconds();
    model->Refresh();
    list->viewport()->repaint();
    cpu += ThreadCpuSeconds() - start;
  }
  std::printf("%d rows on screen, %d batches: %.3f ms per batch painted\n", shown, batches, cpu * 1000 / batches);
  return 0;
}
