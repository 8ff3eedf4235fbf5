#include "EventFeed.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The kernel gives the initial PID namespace this fixed inode number.
constexpr ino_t kInitialPidNamespaceInode = 0xEFFFFFFC;
}  // namespace

TEventFeed::TEventFeed() = default;

TEventFeed::~TEventFeed() = default;

bool ProcShowsInitialPidNamespace()
{
  // /proc shows this process in its namespace and the ones above it.
  char self[32];
  if (::readlink("/proc/self", self, sizeof self) <= 0)
    return false;
  struct stat ns;
  if (::stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino == kInitialPidNamespaceInode)
    return true;
  // In a namespace below, /proc may still be the initial one's, where PID 2
  // is kthreadd, the kernel's thread, which no other namespace holds.
  QFile stat(QStringLiteral("/proc/2/stat"));
  const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.read(64) : QByteArray();
  return line.startsWith("2 (kthreadd) ") && line.mid(14, 3) == " 0 ";  // any state; no parent
}

bool TEventFeed::Start(EventsHandler onEvents, FailureHandler onFailed)
{
  if (!ProcShowsInitialPidNamespace()) {
    // The events would name other processes than /proc (or none of them).
    FRefusal = QStringLiteral("the kernel's process events speak of another PID namespace than the one /proc shows "
                              "(in a container)");
    return false;
  }
  FOnEvents = std::move(onEvents);
  FOnFailed = std::move(onFailed);
  FStarting = true;
  const bool open = Open() && FOnFailed;
  FStarting = false;
  if (!open)
    Detach();
  return open;
}

void TEventFeed::Detach()
{
  FOnEvents = nullptr;
  FOnFailed = nullptr;
}

void TEventFeed::Hand(std::vector<TRawProcEvent> events)
{
  if (TFanotifyFeed* paths = ExecPaths())
    paths->CountExecs(events);
  // A copy: the handler may detach this feed.
  if (const EventsHandler handler = FOnEvents; handler && !events.empty())
    handler(std::move(events));
}

void TEventFeed::Fail()
{
  if (FStarting) {
    // Open() returns false: refused, not failed.
    FOnFailed = nullptr;
    return;
  }
  const FailureHandler handler = std::exchange(FOnFailed, nullptr);
  FOnEvents = nullptr;
  if (handler)
    handler();
}

QString DefaultHelperPath()
{
  return QCoreApplication::applicationDirPath() + QStringLiteral("/wendle-proc-helper");
}

std::vector<TEventFeedFactory> EventFeedsFor(TEventMode mode, const TFeedSettings& settings)
{
  std::vector<TEventFeedFactory> feeds;
  if (mode == TEventMode::Auto || mode == TEventMode::Kernel)
    feeds.push_back([] { return std::make_unique<TKernelFeed>(); });
  if (mode == TEventMode::Auto || mode == TEventMode::Direct)
    feeds.push_back([bytes = settings.BufferBytes] { return std::make_unique<TConnectorFeed>(bytes); });
  if (mode == TEventMode::Auto || mode == TEventMode::Helper) {
    const QString path = settings.HelperPath.isEmpty() ? DefaultHelperPath() : settings.HelperPath;
    feeds.push_back([path] { return std::make_unique<THelperFeed>(path); });
  }
  return feeds;
}
