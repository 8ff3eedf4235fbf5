// wendle-log: the mode without a display, started as `wendle --log`. A
// program of its own because a program loads every library it links when it
// starts: this one links QtCore only, so no display, no GUI library.
#include "EventLog.h"
#include "app/CommandLine.h"
#include "platform/ui/Translations.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

// A message on standard error, in the user's language; the log's lines on
// standard output are data and stay as they are.
void Say(const char* text, const QString& detail = QString())
{
  const QString said = QCoreApplication::translate("Log", text);
  std::fprintf(stderr, "wendle: %s\n", qPrintable(detail.isNull() ? said : said.arg(detail)));
}

void OnSignal(int)
{
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv)
{
  // With standard output closed, the next file opened would take its number
  // and receive the log: hold the number with a file nothing can be written to.
  const bool outputClosed = ::fcntl(STDOUT_FILENO, F_GETFD) == -1;
  if (outputClosed)
    ::dup2(::open("/dev/null", O_RDONLY), STDOUT_FILENO);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  InstallTranslations(app, TranslationsFolder());
  QString error;
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
    std::fputs(qPrintable(TCommandLine::LogUsage()), stdout);
    return 0;
  }
  const std::optional<TLogOptions> options = ParseLogOptions(arguments, error);
  if (!options) {
    std::fprintf(stderr, "wendle: %s\n%s", qPrintable(error), qPrintable(TCommandLine::LogUsage()));
    return 2;
  }

  if (outputClosed) {
    Say(QT_TRANSLATE_NOOP("Log", "cannot write the log: %1"), QString::fromLocal8Bit(std::strerror(EBADF)));
    return 1;
  }

  // SIGINT and SIGTERM end the loop through a pipe: what is buffered is
  // written, and the program ends with status 0. A closed reader is no error.
  std::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return 1;
  QSocketNotifier quit(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&quit, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  TEventLog log(*options, STDOUT_FILENO);
  if (!log.Start(error)) {
    Say(QT_TRANSLATE_NOOP("Log", "the process events cannot be read: %1"), error);
    return 1;
  }
  // The first line says how the processes are seen, as the window's tooltip
  // does; looking once a second, a log would miss programs silently.
  if (const QString feed = log.Feed(), kernel = log.KernelRefusal(); !feed.isEmpty() && !kernel.isEmpty())
    std::fprintf(stderr, "wendle: %s\n",
                 qPrintable(QCoreApplication::translate("Log", "every process is seen as it starts, from %1; the "
                                                               "kernel's process events were refused: %2.")
                                .arg(feed, kernel)));
  else if (!feed.isEmpty())
    Say(QT_TRANSLATE_NOOP("Log", "every process is seen as it starts, from %1."), feed);
  else if (const QString why = log.Refusal(); !why.isEmpty())
    Say(QT_TRANSLATE_NOOP("Log", "processes are looked at once a second, so programs that live less are missed: %1."),
        why);
  else if (log.LooksOnceASecond())
    Say(log.HelperRefused()
            ? QT_TRANSLATE_NOOP("Log",
                                "processes are looked at once a second, so programs that live less are missed. "
                                "The capture helper could not open the process connector, usually for want of "
                                "its capability: the administrator grants it with sudo dpkg-reconfigure wendle.")
            : QT_TRANSLATE_NOOP("Log",
                                "processes are looked at once a second, so programs that live less are missed. "
                                "To see every process, run as root or join the group wendle (sudo usermod -aG "
                                "wendle $USER) and log in again."));
  const int status = app.exec();
  log.Flush();
  // A reader that has gone is the end it asked for. Any other failed write
  // (a full disk) loses the log: say so, and end with a status a service
  // manager restarts on.
  if (const int error = log.WriteError(); error != 0 && error != EPIPE) {
    Say(QT_TRANSLATE_NOOP("Log", "cannot write the log: %1"), QString::fromLocal8Bit(std::strerror(error)));
    return 1;
  }
  return status;
}
