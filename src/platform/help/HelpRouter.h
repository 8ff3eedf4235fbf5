#pragma once
// Help for the application: the application's help command, the router that
// answers it with HTML Help, and HTML Help itself.
//
// Contract:
// - ApplicationHelpCommand(command, data) hands a help request to the
//   installed application help handler; without one nothing happens.
// - THelpRouter is one per process: constructing a second while one exists
//   throws std::runtime_error "Multiple instances of THelpRouter are not
//   allowed". It installs itself as the application help handler and puts
//   the previous handler back when destroyed.
// - HtmlHelp(file, HH_DISPLAY_TOC) opens the help file at its table of
//   contents with the desktop's handler for .chm files; where none is
//   registered (or it fails to start) it shows the same contents, the HTML
//   pages of the folder "<file without .chm>-help" beside it, in the
//   program's own help window (HelpWindow.h). A missing file opens nothing
//   and returns false. The function can be replaced, so that tests see the
//   request where the desktop would be asked.
#include <QString>
#include <functional>

constexpr int HELP_TAB = 15;

constexpr int HH_DISPLAY_TOC = 1;
constexpr int HH_DISPLAY_INDEX = 2;

// The application's help handler: returns whether it handled the request;
// `result` is what the request answers.
using THelpHandler = std::function<bool(int command, quintptr data, bool& result)>;
THelpHandler SetApplicationHelpHandler(THelpHandler handler);
bool ApplicationHelpCommand(int command, quintptr data);

using THtmlHelpFunction = std::function<bool(const QString& file, int command, quintptr data)>;
// Installs `fn` as HTML Help and returns the one it replaces.
THtmlHelpFunction SetHtmlHelpFunction(THtmlHelpFunction fn);
bool HtmlHelp(const QString& file, int command, quintptr data);
// The desktop implementation behind HtmlHelp.
bool DesktopHtmlHelp(const QString& file, int command, quintptr data);

// The file a user can open by hand when no program shows the help: the
// HTML contents beside the .chm where present, else the .chm itself; empty
// when there is no help file.
QString HelpFileForReading(const QString& helpFile);

class THelpRouter {
public:
  enum THelpType { htWinhelp, htHTMLhelp, htMixedMode };
  enum TShowType { stDefault, stMain, stPopup };

  THelpRouter();
  ~THelpRouter();
  THelpRouter(const THelpRouter&) = delete;
  THelpRouter& operator=(const THelpRouter&) = delete;

  THelpType HelpType = htHTMLhelp;
  TShowType ShowType = stMain;
  QString Helpfile;
  QString CHMPopupTopics;
  bool ValidateID = false;
  // Asked first; returning true stops the request.
  std::function<bool(int command, quintptr data, bool& result)> OnHelp;

  bool Help(int command, quintptr data, bool& result);

  // The executable's full path with its extension replaced by ".chm".
  static QString HelpFileForExecutable(const QString& executablePath);

private:
  THelpHandler FPrevious;
};
