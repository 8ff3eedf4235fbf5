// The main window under a flood of events on the offscreen platform: time to
// the first painted window, intake throughput into a shown list held at the
// line cap (9,999 rows by default), the event loop's longest stall
// meanwhile, and resident memory.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/intake_bench [events] [cap]
#include "QuietTree.h"
#include "forms/MainFM.h"
#include "ui_MainFM.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
long ResidentKiB()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

class FirstPaint : public QObject {
public:
  qint64 AtMs = -1;
  QElapsedTimer* Clock = nullptr;
  bool eventFilter(QObject*, QEvent* e) override
  {
    if (e->type() == QEvent::Paint && AtMs < 0)
      AtMs = Clock->elapsed();
    return false;
  }
};
}  // namespace

int main(int argc, char** argv)
{
  QElapsedTimer clock;
  clock.start();
  TApplication app(argc, argv);
  const int total = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int cap = argc > 2 ? std::atoi(argv[2]) : 9999;

  // A quiet process tree, so that only the bench's events arrive.
  QTemporaryDir dir;
  const TMainFormOptions options = QuietTreeOptions(dir);

  TMainForm form(options);
  FirstPaint paint;
  paint.Clock = &clock;
  form.installEventFilter(&paint);
  form.show();
  while (paint.AtMs < 0 && clock.elapsed() < 10000)
    QCoreApplication::processEvents();
  const qint64 firstPaintMs = paint.AtMs;

  form.Controls().EditMaxLineCount->setText(QString::number(cap));
  auto snap = std::make_shared<TProcSnapshot>();
  snap->Pid = 4242;
  snap->Name = QStringLiteral("bench-process");
  snap->ExecutablePath = QStringLiteral("/usr/lib/bench/bench-process");
  const TSWbemObject event =
      TSWbemObject::Event(QStringLiteral("__InstanceCreationEvent"), TSWbemObject::ProcessInstance(snap));
  TSWbemNamedValueSet context;
  context.Add(QStringLiteral("RarIdi_Event_Type"), QStringLiteral("Started"));
  for (int i = 0; i < cap; ++i)
    form.OnObjectReady(*form.Wmi().FSink, event, &context);
  QCoreApplication::processEvents();
  const long rssFull = ResidentKiB();

  // Events arrive in batches from the event loop, as the capture delivers
  // them; a 1 ms timer beside them measures how long the loop is held.
  qint64 longestStallMs = 0;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { longestStallMs = qMax(longestStallMs, sinceTick.restart()); });
  tick.start(1);
  int delivered = 0;
  QTimer feed;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    for (int i = 0; i < 500 && delivered < total; ++i, ++delivered)
      form.OnObjectReady(*form.Wmi().FSink, event, &context);
    if (delivered >= total)
      QCoreApplication::quit();
  });
  feed.start(0);
  QElapsedTimer run;
  run.start();
  sinceTick.restart();
  app.exec();
  const double seconds = double(run.elapsed()) / 1000.0;

  std::printf("time to first painted window     %lld ms\n", static_cast<long long>(firstPaintMs));
  const QByteArray rows = QLocale(QLocale::English).toString(cap).toLatin1();
  std::printf("intake with %s rows shown     %.0f events/s (%d events in %.2f s)\n", rows.constData(), total / seconds,
              total, seconds);
  std::printf("longest event-loop stall         %lld ms\n", static_cast<long long>(longestStallMs));
  std::printf("resident memory, %s records   %.1f MB\n", rows.constData(), double(rssFull) / 1024.0);
  std::printf("rows in the list                 %d\n", form.Controls().lvProcesses->model()->rowCount());
  return 0;
}
