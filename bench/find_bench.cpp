// The find bar over a full list on the offscreen platform: how long one
// keystroke takes to narrow 9,999 rows (words and a regular expression), and
// the intake rate while finding against the rate without, side by side; all
// in CPU time of the GUI thread.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/find_bench [events] [cap]
#include "forms/EventListModel.h"
#include "forms/FindBar.h"
#include "QuietTree.h"
#include "forms/MainFM.h"
#include "ui_MainFM.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {
double CpuMs();

struct TFeed {
  TMainForm& Form;
  TSWbemNamedValueSet Context;
  std::vector<TSWbemObject> Events;

  explicit TFeed(TMainForm& form) : Form(form)
  {
    Context.Add(QStringLiteral("RarIdi_Event_Type"), QStringLiteral("Started"));
    // A hundred names; "needle" is one of them.
    for (int i = 0; i < 100; ++i) {
      auto snap = std::make_shared<TProcSnapshot>();
      snap->Pid = 1000 + i;
      snap->Name = i == 42 ? QStringLiteral("needle") : QStringLiteral("bench-%1").arg(i);
      snap->ExecutablePath = QStringLiteral("/usr/lib/bench/") + snap->Name;
      Events.push_back(
          TSWbemObject::Event(QStringLiteral("__InstanceCreationEvent"), TSWbemObject::ProcessInstance(snap)));
    }
  }
  // Events per second over `count` events, delivered in batches of 500
  // with the event loop (and so the list's repaints) run between them.
  double Rate(int count)
  {
    const double start = CpuMs();
    for (int i = 0; i < count; ++i) {
      Form.OnObjectReady(*Form.Wmi().FSink, Events[size_t(i) % Events.size()], &Context);
      if (i % 500 == 499)
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    return count / ((CpuMs() - start) / 1e3);
  }
};

// CPU time of this thread: the machine is shared, wall time is not ours.
double CpuMs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The least of five: typing the pattern, then one repaint.
double MsToFind(TMainForm& form, const QString& typed)
{
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    form.FindBar()->Edit()->clear();
    QCoreApplication::processEvents();
    const double start = CpuMs();
    form.FindBar()->Edit()->setText(typed);
    QCoreApplication::processEvents();
    best = qMin(best, CpuMs() - start);
  }
  return best;
}
}  // namespace

int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  const int total = argc > 1 ? std::atoi(argv[1]) : 50000;
  const int cap = argc > 2 ? std::atoi(argv[2]) : 9999;

  QTemporaryDir dir;
  const TMainFormOptions options = QuietTreeOptions(dir);
  TMainForm form(options);
  form.show();
  form.Controls().EditMaxLineCount->setText(QString::number(cap));
  TFeed feed(form);
  feed.Rate(cap);

  form.ShowFindBar(true);
  const double words = MsToFind(form, QStringLiteral("needle bench"));  // no row holds both
  const double word = MsToFind(form, QStringLiteral("needle"));
  const double regex = MsToFind(form, QStringLiteral("/^NEE.LE$/"));
  const int found = form.ListModel()->rowCount();
  const double finding = feed.Rate(total);
  form.ShowFindBar(false);
  const double plain = feed.Rate(total);

  std::printf("narrow %d rows, two words          %.1f ms\n", cap, words);
  std::printf("narrow %d rows, one word           %.1f ms\n", cap, word);
  std::printf("narrow %d rows, regular expression %.1f ms (%d rows found)\n", cap, regex, found);
  std::printf("intake while finding / without       %.2f (%.0f vs %.0f events/s)\n", finding / plain, finding, plain);
  return 0;
}
