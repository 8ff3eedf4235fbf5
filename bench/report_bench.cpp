// Build and save of a 9,999-line report, beside the plain save of the same
// text as a reference measured in the same run.
//
//   build/release/bench/report_bench [records] [rounds]
#include "export/ReportOutput.h"
#include "export/RtfWriter.h"

#include <QGuiApplication>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b)
{
  return std::chrono::duration<double, std::milli>(b - a).count();
}
// Takes its own copy, so sorting leaves the caller's samples in the order of the rounds. The
// element at half the size is the exact middle of an odd count (index 10 of 21) and the upper of
// the two middle ones of an even count.
double Median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  const int records = argc > 1 ? std::atoi(argv[1]) : 9999;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;

  TEventStore store;
  for (int i = 1; i <= records; ++i) {
    auto r = std::make_unique<TProcessRecord>();
    r->Number = i;
    // The remainder gives 97 different names that repeat: record 98 has the same name and path as
    // record 1, while number and process ID stay unique.
    r->ProcessName = QStringLiteral("PROCESS-%1").arg(i % 97);
    r->EventType = TProcessEventType(i % 3);
    r->DateTime = QDateTime::currentDateTime();
    r->Path = QStringLiteral("/usr/lib/some/where/process-%1").arg(i % 97);
    r->ProcessID = 1000 + i;
    store.InsertHead(std::move(r));
  }
  QTemporaryDir dir;
  const QString rtfPath = dir.filePath(QStringLiteral("r.rtf"));
  const QString txtPath = dir.filePath(QStringLiteral("r.txt"));

  std::vector<double> build, save, total, plain;
  for (int round = 0; round < rounds; ++round) {
    // The stamp t1 ends the build and starts the save, so within a round the total is the sum of
    // both. The three medians may come from different rounds and need not add up.
    const auto t0 = Clock::now();
    const TReport report = BuildReport(store);
    const auto t1 = Clock::now();
    SaveReportFile(rtfPath, report);
    const auto t2 = Clock::now();
    build.push_back(Ms(t0, t1));
    save.push_back(Ms(t1, t2));
    total.push_back(Ms(t0, t2));

    // The reference includes making the plain text and encoding it as UTF-8, not just the disk
    // write. QSaveFile writes to a temporary file, and the target appears with commit, so the
    // clock is read after that.
    const auto t3 = Clock::now();
    QSaveFile f(txtPath);
    f.open(QIODevice::WriteOnly);
    f.write(report.PlainText().toUtf8());
    f.commit();
    plain.push_back(Ms(t3, Clock::now()));
  }
  std::printf("records                          %d\n", records);
  std::printf("build report (median)            %.1f ms\n", Median(build));
  std::printf("write RTF and save (median)      %.1f ms\n", Median(save));
  std::printf("build and save (median)          %.1f ms\n", Median(total));
  std::printf("reference: save plain text       %.1f ms\n", Median(plain));
  std::printf("RTF save / plain save            %.2f\n", Median(save) / Median(plain));
  return 0;
}
