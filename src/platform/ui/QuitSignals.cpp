/*
 * Turns termination signals into one callback from the Qt event loop by way of a pipe. OnSignal
 * writes to the descriptor in GWriteFd, and the notifier set up by the constructor drains the
 * other end. As GWriteFd is shared by the whole process, one object at a time can receive signals.
 */
#include "QuitSignals.h"
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t GWriteFd = -1;

void OnSignal(int signal)
{
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const char byte = char(signal);
  // A full pipe already holds a wake-up; nothing else to do from here.
  if (GWriteFd >= 0 && ::write(GWriteFd, &byte, 1) < 0)
    errno = saved;
  errno = saved;
}
}  // namespace

TQuitSignals::TQuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), FOnSignal(std::move(onSignal))
{
  // Non-blocking on both ends: the handler cannot hang on a full pipe, and the read loop ends once
  // the pipe is empty.
  if (::pipe2(FPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  GWriteFd = FPipe[1];
  FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    ssize_t n = 0;
    int signal = 0;
    while ((n = ::read(FPipe[0], bytes, sizeof bytes)) > 0)
      signal = bytes[0];
    if (signal == 0 || FFired)
      return;
    FFired = true;
    // Comes before the callback, so that a second signal already meets the default action while
    // the callback runs.
    Restore();
    FOnSignal(signal);
  });
  for (const int s : kSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(s, &action, nullptr);
  }
}

TQuitSignals::~TQuitSignals()
{
  // The handlers go first, so that none writes to a descriptor closed below.
  Restore();
  GWriteFd = -1;
  if (FPipe[0] >= 0) {
    ::close(FPipe[0]);
    ::close(FPipe[1]);
  }
}

void TQuitSignals::Restore()
{
  for (const int s : kSignals) {
    struct sigaction current {};
    if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == OnSignal)
      ::signal(s, SIG_DFL);
  }
}
