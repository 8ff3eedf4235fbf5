// Reopening a saved capture, offscreen: a list of 9,999 events saved as JSON
// Lines, then opened in its window of its own, timed from the command to
// the window's first paint.
//
//   QT_QPA_PLATFORM=offscreen build/release/bench/reopen_bench [rows]
#include "Painted.h"
#include "QuietTree.h"
#include "export/RecordWriters.h"
#include "forms/CaptureWindow.h"
#include "forms/MainFM.h"
#include "ui_MainFM.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>


int main(int argc, char** argv)
{
  TApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 9999;
  QTemporaryDir dir;
  TMainForm form(QuietTreeOptions(dir));
  form.show();

  // What a window saves after a busy while: every field filled.
  TEventStore store;
  const QDateTime start = QDateTime::currentDateTime();
  for (int i = 0; i < rows; ++i) {
    auto r = std::make_unique<TProcessRecord>();
    r->Number = i + 1;
    r->EventType = TProcessEventType(1 + i % 2);
    r->ProcessID = 5000 + i / 2;
    r->ProcessName = QStringLiteral("CC1");
    r->Path = QStringLiteral("/usr/lib/gcc/x86_64-linux-gnu/12/cc1");
    r->CommandLine = QStringLiteral("/usr/lib/gcc/x86_64-linux-gnu/12/cc1 -quiet -Iinclude src/file%1.c -o /tmp/cc%1.s").arg(i / 2);
    r->ParentPid = 4000;
    r->ParentName = QStringLiteral("MAKE");
    r->User = QStringLiteral("ann");
    r->WorkingDirectory = QStringLiteral("/home/ann/src/project");
    r->Unit = QStringLiteral("session-2.scope");
    r->DateTime = start.addMSecs(i);
    if (r->EventType == etStopped) {
      r->ExitStatus = 0;
      r->LifetimeMs = 12;
    }
    store.InsertHead(std::move(r));
  }
  const QString file = dir.filePath(QStringLiteral("capture.jsonl"));
  SaveRecordsFile(file, store, TRecordFormat::JsonLines);

  QElapsedTimer clock;
  clock.start();
  TMainForm* capture = OpenCaptureWindow(file, &form, {});
  const qint64 ms = UntilPainted(capture->Controls().lvProcesses->viewport(), clock);
  std::printf("capture reopened and painted     %lld ms (%lld rows, %.1f MB file)\n", static_cast<long long>(ms),
              static_cast<long long>(capture->Store().Count()), double(QFileInfo(file).size()) / 1048576.0);
  return 0;
}
