#include "CommandLine.h"
#include "forms/MainFM.h"
#include "platform/ui/Application.h"
#include "platform/ui/QuitSignals.h"
#include <QIcon>
#include <QSessionManager>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
// `wendle --log` is wendle-log, beside this executable: a program loads the
// libraries it links as it starts, and this one links the GUI's, so the mode
// without a display is a program of its own that links QtCore only.
int HandOverToLogMode(char** argv)
{
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
  path = path.substr(0, path.rfind('/') + 1) + "wendle-log";
  argv[0] = path.data();
  ::execv(path.c_str(), argv);
  std::fprintf(stderr, "wendle: cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  return 1;
}

// The window while it runs. Qt ends the program with exit() when its
// display goes (the X server ended, an ssh -X link dropped): the settings
// are saved then too, as at any other end of the session.
TMainForm* RunningForm = nullptr;
void SaveOnExit()
{
  if (TMainForm* form = RunningForm) {
    RunningForm = nullptr;
    form->CommitSession();  // saves without closing: the display is gone
  }
}
}  // namespace

int main(int argc, char** argv)
{
  // The log mode reads its own options.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--log") == 0)
      return HandOverToLogMode(argv);

  // Read before QApplication, which needs a display.
  QStringList arguments;
  for (int i = 1; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  TCommandLine commandLine;
  if (!commandLine.Parse(arguments)) {
    std::fprintf(stderr, "wendle: %s\n%s", qPrintable(commandLine.Error()), qPrintable(TCommandLine::Usage()));
    return 2;
  }
  if (commandLine.IsSet(QStringLiteral("help"))) {
    std::fputs(qPrintable(TCommandLine::Usage()), stdout);
    return 0;
  }
  if (commandLine.IsSet(QStringLiteral("version"))) {
    std::fputs(qPrintable(TCommandLine::VersionText()), stdout);
    return 0;
  }

  // Without a display Qt would abort with advice to reinstall.
  const bool platformChosen = std::getenv("QT_QPA_PLATFORM") != nullptr
      || std::any_of(arguments.begin(), arguments.end(),
                     [](const QString& a) { return a.startsWith(u"-platform") || a.startsWith(u"--platform"); });
  if (!platformChosen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fputs("wendle: there is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
               "Use 'wendle --log' to watch processes without one.\n",
               stderr);
    return 1;
  }

  TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quistel.Wendle"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/wendle.svg")));

  TMainForm form;
  if (!form.ShowMainForm())
    return 0;

  // The end of the session works as Exit: the settings are saved first.
  int status = 0;
  TQuitSignals quitSignals([&](int) {
    if (!form.EndSession())
      status = 1;
    QCoreApplication::exit(status);
  });
#ifndef QT_NO_SESSIONMANAGER
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&](QSessionManager&) { form.CommitSession(); });
#endif
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, [&] {
    if (!form.EndSession())
      status = 1;
  });

  form.show();
  RunningForm = &form;
  std::atexit(SaveOnExit);
  const int result = app.exec();
  RunningForm = nullptr;
  return result != 0 ? result : status;
}
