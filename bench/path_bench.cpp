// The way from a kernel event to a stored record, without the kernel's
// share: a feed filled by hand stands where the connector would and hands
// fork, exec and exit of short programs in batches, each exec with what the
// connector's reader reads at the event (its stat line whole, so the merger
// reads nothing from /proc). They go through the process source, the merger,
// the WMI facade and the intake into a store held at its cap, as in the
// window and the log. Prints the programs a second and the CPU time per
// program; compare two builds side by side, e.g.
//
//   for b in <before> build/release; do $b/bench/path_bench; done
//
//   build/release/bench/path_bench [programs] [programs per batch]
#include "capture/EventIntake.h"
#include "capture/WmiConnection.h"
#include "common/UnusedPids.h"
#include "platform/procfs/ProcessSource.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

namespace {
double CpuSeconds()
{
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::uint64_t MonotonicNs()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

class THandFeed : public TEventFeed {
public:
  QString Name() const override { return QStringLiteral("hand"); }
  void Push(std::vector<TRawProcEvent> events) { Hand(std::move(events)); }

protected:
  bool Open() override { return true; }
};

// This process's stat line as that of a child of it under another PID,
// and its start time.
std::string StatLineOf(std::int32_t pid, std::uint64_t& startTicks)
{
  QFile f(QStringLiteral("/proc/self/stat"));
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray line = f.readAll();
  QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 20)
    return {};
  fields[1] = QByteArray::number(::getpid());  // its parent
  startTicks = fields[19].toULongLong();  // field 22 of the line
  return std::to_string(pid) + " (blipx) " + fields.join(' ').toStdString();
}
}  // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const int programs = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int perBatch = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const std::int32_t parent = std::int32_t(::getpid());

  const std::vector<std::int32_t> pids = UnusedPids(512);
  if (pids.empty())
    return 1;
  std::vector<TProcIdentity> identities(pids.size());
  for (size_t i = 0; i < pids.size(); ++i) {
    TProcIdentity& id = identities[i];
    id.Stat = StatLineOf(pids[i], id.StartTicks);
    id.Comm = "blipx";
    id.ExePath = "/usr/local/bin/blipx";
    id.Cmdline = std::string("blipx\0--quiet\0", 14) + std::to_string(i) + '\0';
    id.HasUserId = true;
    id.UserId = ::getuid();
  }

  THandFeed* feed = nullptr;
  const auto factory = [&feed](const QString& root) {
    auto source = std::make_shared<TProcessSource>(root);
    source->SetEventFeeds({[&feed] {
      auto made = std::make_unique<THandFeed>();
      feed = made.get();
      return made;
    }});
    return source;
  };
  TEventStore store;
  TNormalProcessList normal;
  TIntake intake(store, normal);
  std::uint64_t stored = 0;
  TWmiConnection wmi;
  ConnectWmi(
      wmi, QStringLiteral("/proc"),
      [&](TSWbemSink&, const TSWbemObject& event, const TSWbemNamedValueSet* context) {
        stored += intake.Take(event, context) == TIntakeResult::Stored;
      },
      factory);
  SubscribeWmiEvents(wmi);
  if (!feed)
    return 1;

  const double cpu0 = CpuSeconds();
  // The programs of a batch fork and exec in it; their exits come in a
  // batch of their own, as a program that lives a little longer than a read.
  std::vector<TRawProcEvent> batch, exits;
  for (int n = 0; n < programs;) {
    batch.clear();
    exits.clear();
    for (int k = 0; k < perBatch && n < programs; ++k, ++n) {
      const size_t i = size_t(n) % pids.size();
      TRawProcEvent fork;
      fork.What = TRawProcEvent::Fork;
      fork.Pid = fork.Tgid = pids[i];
      fork.Parent = parent;
      fork.TimeNs = MonotonicNs();
      TRawProcEvent exec = fork;
      exec.What = TRawProcEvent::Exec;
      exec.Identity = identities[i];
      TRawProcEvent exit = fork;
      exit.What = TRawProcEvent::Exit;
      batch.push_back(std::move(fork));
      batch.push_back(std::move(exec));
      exits.push_back(std::move(exit));
    }
    feed->Push(std::move(batch));
    for (TRawProcEvent& exit : exits)
      exit.TimeNs = MonotonicNs();
    feed->Push(std::move(exits));
  }
  const double cpu = CpuSeconds() - cpu0;
  std::printf("event path: %d programs (fork, exec, exit) in batches of %d: %.0f programs/s, %.2f us CPU each; "
              "%llu records stored\n",
              programs, perBatch, programs / cpu, cpu * 1e6 / programs, static_cast<unsigned long long>(stored));
  DisconnectWmi(wmi);
  return stored == std::uint64_t(programs) * 2 ? 0 : 2;
}
