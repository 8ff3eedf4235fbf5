#pragma once
// The main window: owns the event store, the normal-process list and the
// connection to the process events, and wires the commands to them.
#include "capture/EventIntake.h"
#include "capture/WmiConnection.h"
#include "model/EventStore.h"
#include "model/NormalProcessList.h"
#include "platform/ui/Application.h"

#include <QWidget>
#include <memory>

namespace Ui {
class MainForm;
}
class QMenu;
class QAction;
class TAnchors;
class TEventListModel;

struct TMainFormOptions {
  QString ProcRoot = QStringLiteral("/proc");
  TEventQueries Queries = DefaultEventQueries();
  QString DownloadUrl;  // empty: the build's setting
};

class TMainForm : public QWidget {
  Q_OBJECT
public:
  explicit TMainForm(const TMainFormOptions& options = {}, QWidget* parent = nullptr);
  ~TMainForm() override;

  // False after the unavailable path: the window must never be shown.
  bool ShowMainForm() const { return FShowMainForm; }

  // The form's components, reachable by the tests and the other parts.
  Ui::MainForm& Controls() { return *ui; }
  QMenu* PopupMenuRichEdit() const { return FPopupMenuRichEdit; }
  QAction* MenuIgnoreProcess() const { return FMenuIgnoreProcess; }
  QAction* MenuCopyToClipboard() const { return FMenuCopyToClipboard; }
  QAction* MenuPrint() const { return FMenuPrint; }
  QAction* MenuSaveToFile() const { return FMenuSaveToFile; }
  TEventListModel* ListModel() const { return FListModel; }

  TEventStore& Store() { return FStore; }
  TNormalProcessList& NormalProcesses() { return FNormalProcesses; }
  TWmiConnection& Wmi() { return FWmi; }

  void OnObjectReady(TSWbemSink& sender, const TSWbemObject& objWbemObject,
                     const TSWbemNamedValueSet* objWbemAsyncContext);
  void ApplicationEvents1Exception(const std::exception& e);
  void RefreshEventList();

public slots:
  void btnPauseClick();
  void btnClearClick();
  void btnExitClick();
  void PopupMenuRichEditPopup();
  void EditMaxLineCountKeyUp();
  void cbHideNormalProcessesClick();
  void btnEditProcessList1Click();
  void MenuIgnoreProcessClick();
  void MenuCopyToClipboardClick();
  void MenuPrintClick();
  void MenuSaveToFileClick();

public:
  // The storage's notifications for the normal-process list: the text to
  // store, and the stored text to load (an empty one installs the defaults).
  QString JvFormStorage1SavePlacement() const;
  void JvFormStorage1RestorePlacement(const QString& storedList);

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Loaded();
  void FormCreate();
  void FormDestroy();
  void SetUpListView(qreal widthScale);
  void ConnectAndSubscribe();
  void WmiUnavailable();
  // Runs a command; what it throws goes to the warning box.
  void Guarded(void (TMainForm::*command)());

  std::unique_ptr<Ui::MainForm> ui;
  TMainFormOptions FOptions;
  TExceptionHandler FPreviousExceptionHandler;
  TAnchors* FAnchors = nullptr;
  QMenu* FPopupMenuRichEdit = nullptr;
  QAction* FMenuIgnoreProcess = nullptr;
  QAction* FMenuCopyToClipboard = nullptr;
  QAction* FMenuPrint = nullptr;
  QAction* FMenuSaveToFile = nullptr;
  TEventListModel* FListModel = nullptr;
  bool FShowMainForm = true;
  QString FLastSaveName;  // proposed by the save dialog for the rest of the run

  TWmiConnection FWmi;
  TNormalProcessList FNormalProcesses;
  TEventStore FStore;
};
