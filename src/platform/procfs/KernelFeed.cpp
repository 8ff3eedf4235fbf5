#include "EventFeed.h"
#include "KernelProcEvents.h"

#include <QSocketNotifier>

TKernelFeed::TKernelFeed(std::uint32_t ringBytes) : FRingBytes(ringBytes)
{}

TKernelFeed::~TKernelFeed()
{
  Close();
}

bool TKernelFeed::Open()
{
  auto events = std::make_unique<TKernelProcEvents>();
  std::string why;
  if (!events->Open(why, FRingBytes)) {
    FWhyRefused = QString::fromStdString(why);
    return false;
  }
  FEvents = std::move(events);
  FPause.setSingleShot(true);
  FPause.setInterval(kKernelReadPauseMs);
  connect(&FPause, &QTimer::timeout, this, &TKernelFeed::ReadWaiting);
  FNotifier = new QSocketNotifier(FEvents->WaitFd(), QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    FEvents->TakeWakeUp();
    // Woken while pausing: a quarter of the ring waits. Else records came
    // to an empty ring: more follow in a burst, so they are read together.
    if (FPause.isActive())
      ReadWaiting();
    else
      FPause.start();
  });
  // The programs read each exec's executable: fanotify would tell no more.
  return true;
}

void TKernelFeed::ReadWaiting()
{
  if (!FEvents)
    return;
  FPause.stop();
  std::vector<TRawProcEvent> events;
  const bool alive = FEvents->Read(events);
  if (!alive) {
    qWarning("Wendle: the kernel's process ring could not be read; processes are looked at once a second from now on.");
    Close();
  }
  Hand(std::move(events));
  if (!alive)
    Fail();
}

void TKernelFeed::Close()
{
  FPause.stop();
  if (FNotifier) {
    // Deleted later: this may run inside its own signal.
    FNotifier->setEnabled(false);
    FNotifier->deleteLater();
    FNotifier = nullptr;
  }
  FEvents.reset();
}
