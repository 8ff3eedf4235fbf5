#include "HelpRouter.h"
#include "HelpWindow.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

namespace {
THelpHandler& Handler()
{
  static THelpHandler handler;
  return handler;
}
THtmlHelpFunction& HtmlHelpFn()
{
  static THtmlHelpFunction fn = DesktopHtmlHelp;
  return fn;
}
THelpRouter* gRouter = nullptr;

// Only the last suffix goes: "/opt/my.app.bin" gives "/opt/my.app.chm". QFileInfo reports "." as
// the folder of a bare name, so "app.hlp" becomes "app.chm", while "./app.hlp" keeps its "./".
QString WithChmExtension(const QString& path)
{
  const QFileInfo info(path);
  const QString dir = info.path();
  const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
  return (dir == u"." && !path.startsWith(u'.') ? QString() : dir + u'/') + base + QStringLiteral(".chm");
}

// The same help as HTML: "<file without .chm>-help/index.html".
QString HtmlContents(const QString& chm)
{
  const QFileInfo info(chm);
  return info.path() + u'/' + info.completeBaseName() + QStringLiteral("-help/index.html");
}

// Whether the desktop has an application for the file's type.
bool DesktopOpens(const QString& file)
{
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty())
    return false;
  // Matching by extension judges the name alone, without reading the file's content.
  const QString type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
  QProcess query;
  query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
  // Blocks the caller for up to three seconds; a query that did not start also ends here as false.
  if (!query.waitForFinished(3000))
    return false;
  return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}
}  // namespace

THelpHandler SetApplicationHelpHandler(THelpHandler handler)
{
  THelpHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

bool ApplicationHelpCommand(int command, quintptr data)
{
  bool result = false;
  if (Handler())
    Handler()(command, data, result);
  return result;
}

THtmlHelpFunction SetHtmlHelpFunction(THtmlHelpFunction fn)
{
  THtmlHelpFunction previous = std::move(HtmlHelpFn());
  // An empty function restores the desktop one, so HtmlHelp always has something to call.
  HtmlHelpFn() = fn ? std::move(fn) : THtmlHelpFunction(DesktopHtmlHelp);
  return previous;
}

bool HtmlHelp(const QString& file, int command, quintptr data)
{
  return HtmlHelpFn()(file, command, data);
}

bool DesktopHtmlHelp(const QString& file, int command, quintptr)
{
  if (command != HH_DISPLAY_TOC && command != HH_DISPLAY_INDEX)
    return false;
  if (!QFileInfo(file).isFile())
    return false;
  if (DesktopOpens(file) && QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
    return true;
  // No program for the .chm: the same pages in a window of the program's
  // own. Handing them to a browser instead could fail where nobody sees it
  // (xdg-open says "no method available" on standard error only).
  const QString contents = HtmlContents(file);
  if (!QFileInfo(contents).isFile())
    return false;
  ShowHelpWindow(contents);
  return true;
}

QString HelpFileForReading(const QString& helpFile)
{
  const QString chm = WithChmExtension(helpFile);
  if (!QFileInfo(chm).isFile())
    return {};
  const QString contents = HtmlContents(chm);
  return QFileInfo(contents).isFile() ? contents : chm;
}

THelpRouter::THelpRouter()
{
  // Checked before anything is changed: a constructor that throws runs no destructor, so the first
  // router stays installed.
  if (gRouter)
    throw std::runtime_error("Multiple instances of THelpRouter are not allowed");
  gRouter = this;
  FPrevious = SetApplicationHelpHandler(
      [this](int command, quintptr data, bool& result) { return Help(command, data, result); });
}

THelpRouter::~THelpRouter()
{
  // Puts back the handler found at construction, whatever is installed now, so handlers must be
  // removed in reverse order.
  SetApplicationHelpHandler(std::move(FPrevious));
  gRouter = nullptr;
}

QString THelpRouter::HelpFileForExecutable(const QString& executablePath)
{
  return WithChmExtension(executablePath);
}

bool THelpRouter::Help(int command, quintptr data, bool& result)
{
  if (OnHelp && OnHelp(command, data, result))
    return true;
  if (FPrevious && FPrevious(command, data, result))
    return true;
  const QString file = WithChmExtension(Helpfile);
  // A tab request with data opens the index; every other request (contents,
  // finder, and contexts and popups shown in the main window) the contents.
  const int hhCommand = command == HELP_TAB && data != 0 ? HH_DISPLAY_INDEX : HH_DISPLAY_TOC;
  // The outcome goes into result, while the return value says only that the request was handled: a
  // missing file gives result false and still returns true.
  result = HtmlHelp(file, hhCommand, 0);
  return true;
}
