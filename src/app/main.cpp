#include "CommandLine.h"
#include "forms/CaptureWindow.h"
#include "forms/MainFM.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/registry/Registry.h"
#include "platform/ui/QuitSignals.h"
#include "platform/ui/Translations.h"
#include "platform/ui/SingleInstance.h"
#include <QCoreApplication>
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

// The value of one of Qt's options ("-display :1", "--platform=xcb"), or
// empty.
QString QtOptionValue(const QStringList& arguments, const QString& name)
{
  QString value;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString a = arguments[i];
    if (a.startsWith(u"--"))
      a.remove(0, 1);
    if (a == u'-' + name && i + 1 < arguments.size())
      value = arguments[++i];
    else if (a.startsWith(u'-' + name + u'='))
      value = a.mid(name.size() + 2);
  }
  return value;
}

// What to say when no display opens: the ones tried, with where each was
// named.
std::string NoDisplayMessage(const QStringList& arguments)
{
  std::string names = QtOptionValue(arguments, QStringLiteral("display")).toStdString();
  if (names.empty())
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"})
      if (const char* value = std::getenv(variable); value && *value)
        names += (names.empty() ? "" : " or ") + std::string(value) + " (" + variable + ')';
  return (names.empty() ? std::string("wendle: there is no display to show the window on (neither DISPLAY nor "
                                      "WAYLAND_DISPLAY is set).\n")
                        : "wendle: cannot open the display " + names + " to show the window on.\n")
      + "Use 'wendle --log' to watch processes without one.\n";
}

// Set while QApplication opens the display. Qt ends with qFatal when none
// opens (a stale DISPLAY after an ssh -X session), advising to reinstall.
std::string gNoDisplayMessage;
QtMessageHandler gQtMessages = nullptr;
void OnDisplayOpening(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
  if (type != QtFatalMsg) {
    gQtMessages(type, context, message);
    return;
  }
  std::fputs(gNoDisplayMessage.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(1);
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
  if (!commandLine.Parse(arguments) || commandLine.IsSet(QStringLiteral("help"))) {
    // Texts for a terminal, in the user's language: Qt's core alone says them.
    QCoreApplication console(argc, argv);
    InstallTranslations(console, TranslationsFolder());
    if (!commandLine.Parse(arguments)) {
      std::fprintf(stderr, "wendle: %s\n%s", qPrintable(commandLine.Error()), qPrintable(TCommandLine::Usage()));
      return 2;
    }
    std::fputs(qPrintable(TCommandLine::Usage()), stdout);
    return 0;
  }
  if (commandLine.IsSet(QStringLiteral("version"))) {
    std::fputs(qPrintable(TCommandLine::VersionText()), stdout);
    return 0;
  }

  // Without a display Qt would abort with advice to reinstall.
  QString platform = QtOptionValue(arguments, QStringLiteral("platform"));
  if (platform.isEmpty())
    platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (platform.isEmpty() && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")
      && QtOptionValue(arguments, QStringLiteral("display")).isEmpty()) {
    std::fputs(NoDisplayMessage(arguments).c_str(), stderr);
    return 1;
  }
  // Where only window systems are tried, Qt's failure means that no display
  // opened; for another platform (offscreen, a mistyped name) Qt says why.
  const QStringList platforms = platform.split(u';', Qt::SkipEmptyParts);
  const bool onlyDisplays = std::all_of(platforms.begin(), platforms.end(), [](const QString& p) {
    const QString name = p.section(u':', 0, 0);
    return name == u"xcb" || name.startsWith(u"wayland");
  });
  if (onlyDisplays) {
    gNoDisplayMessage = NoDisplayMessage(arguments);
    gQtMessages = qInstallMessageHandler(OnDisplayOpening);
  }
  TApplication app(argc, argv);
  if (onlyDisplays)
    qInstallMessageHandler(gQtMessages);
  QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  InstallTranslations(app, TranslationsFolder());
  InstallAccessibility();
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quistel.wendle"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/wendle.svg")));

  // Saved captures open read-only, each in a window of its own: they watch
  // nothing and save no settings, so they need no single instance.
  if (!commandLine.Files().isEmpty()) {
    int opened = 0;
    for (const QString& file : commandLine.Files()) {
      try {
        OpenCaptureWindow(file, nullptr, {});
        ++opened;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "wendle: %s\n", e.what());
      }
    }
    if (opened == 0)
      return 1;
    const int result = app.exec();
    return result != 0 ? result : opened == commandLine.Files().size() ? 0 : 1;
  }

  // One window per user and settings: a second start shows the first one's
  // window instead of watching and saving beside it.
  TSingleInstance instance(TRegistry::DefaultFile());
  if (instance.AnotherIsRunning())
    return 0;
  if (!instance.Alone().isEmpty())
    std::fprintf(stderr, "wendle: cannot tell whether Wendle runs already with these settings: %s.\n",
                 qPrintable(instance.Alone()));

  TMainForm form;
  if (!form.ShowMainForm())
    return 0;
  instance.Serve([&form](const QByteArray& token) { TSingleInstance::ShowWindow(form, token); });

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
