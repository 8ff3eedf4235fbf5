#include "EventFeed.h"
#include "EventIdentity.h"
#include "ExecNames.h"

#include <QSocketNotifier>
#include <unistd.h>

TConnectorFeed::TConnectorFeed(int bufferBytes) : FBufferBytes(bufferBytes)
{}

TConnectorFeed::~TConnectorFeed()
{
  Close();
}

bool TConnectorFeed::Open()
{
  FFd = OpenProcConnector(FBufferBytes);
  if (FFd < 0)
    return false;
  FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TConnectorFeed::ReadWaiting);
  auto names = std::make_unique<TExecNames>();
  if (names->Open()) {
    FExecNames = std::move(names);
    // Read as they come, so that the kernel's queue never fills.
    auto* notifier = new QSocketNotifier(FExecNames->Fd(), QSocketNotifier::Read, FNotifier);
    connect(notifier, &QSocketNotifier::activated, this, [this] { FExecNames->Drain(); });
    if (FExecNames->MountsFd() >= 0) {
      // Programs on file systems mounted after the start are named too.
      auto* mounts = new QSocketNotifier(FExecNames->MountsFd(), QSocketNotifier::Exception, FNotifier);
      connect(mounts, &QSocketNotifier::activated, this, [this] { FExecNames->MarkNewMounts(); });
    }
  }
  return true;
}

void TConnectorFeed::ReadWaiting()
{
  if (FFd < 0)
    return;
  std::vector<TRawProcEvent> events;
  const bool alive = ReadProcConnector(FFd, FLastSeq, events);
  if (!alive)
    Close();
  // Named now, as the helper does, before a short-lived process is gone.
  ReadEventIdentities(events);
  Hand(std::move(events));
  if (!alive)
    Fail();
}

std::optional<std::string> TConnectorFeed::TakeExecPath(std::int32_t pid)
{
  return FExecNames ? FExecNames->TakeExecPath(pid) : std::nullopt;
}

void TConnectorFeed::Forget(std::int32_t pid)
{
  if (FExecNames)
    FExecNames->Forget(pid);
}

void TConnectorFeed::Close()
{
  if (FNotifier) {
    // Deleted later: this may run inside its own signal.
    FNotifier->setEnabled(false);
    FNotifier->deleteLater();
    FNotifier = nullptr;
  }
  FExecNames.reset();
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
}
