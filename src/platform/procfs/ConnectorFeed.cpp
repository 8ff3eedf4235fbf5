#include "EventFeed.h"
#include "EventIdentity.h"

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
  // Names a program gone before /proc showed it, as root.
  if (auto paths = std::make_unique<TFanotifyFeed>(); paths->Open())
    FExecPaths = std::move(paths);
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

void TConnectorFeed::Close()
{
  if (FNotifier) {
    // Deleted later: this may run inside its own signal.
    FNotifier->setEnabled(false);
    FNotifier->deleteLater();
    FNotifier = nullptr;
  }
  FExecPaths.reset();
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
}
