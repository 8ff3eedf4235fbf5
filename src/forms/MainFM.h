#pragma once
// The main window: owns the event store, the normal-process list and the
// connection to the process events, and wires the commands to them.
#include "capture/EventIntake.h"
#include "capture/WmiConnection.h"
#include "forms/ListBatching.h"
#include "model/EventStore.h"
#include "model/NormalProcessList.h"
#include "model/ProcessHistory.h"
#include "platform/help/HelpRouter.h"
#include "platform/ui/Application.h"
#include "settings/FormStorage.h"

#include <QWidget>
#include <memory>

namespace Ui {
class MainForm;
}
class QMenu;
class QAction;
class TAnchors;
class TEventListModel;
class TFindBar;
class TOptionalColumns;
class QShortcut;

struct TMainFormOptions {
  QString ProcRoot = QStringLiteral("/proc");
  TEventQueries Queries = DefaultEventQueries();
  QString DownloadUrl;  // empty: the build's setting
  QString SettingsFile;  // empty: the user's settings file
  // Set: a read-only window over this saved capture (forms/CaptureWindow.h
  // fills it); it watches nothing and neither reads nor saves settings.
  QString CaptureFile;
  // How many processes the process tree's history keeps.
  qint32 HistoryCapacity = TProcessHistory::kDefaultCapacity;
};

class TMainForm : public QWidget, public IPlacementHost {
  Q_OBJECT
public:
  explicit TMainForm(const TMainFormOptions& options = {}, QWidget* parent = nullptr);
  ~TMainForm() override;

  // False after the unavailable path: the window must never be shown.
  bool ShowMainForm() const { return FShowMainForm; }
  bool IsCapture() const { return !FOptions.CaptureFile.isEmpty(); }

  // The form's components, reachable by the tests and the other parts.
  Ui::MainForm& Controls() { return *ui; }
  QMenu* PopupMenuRichEdit() const { return FPopupMenuRichEdit; }
  QAction* MenuIgnoreProcess() const { return FMenuIgnoreProcess; }
  QAction* MenuCopyToClipboard() const { return FMenuCopyToClipboard; }
  QAction* MenuPrint() const { return FMenuPrint; }
  QAction* MenuSaveToFile() const { return FMenuSaveToFile; }
  TEventListModel* ListModel() const { return FListModel; }
  TFindBar* FindBar() const { return FFindBar; }
  // Opens the find bar below the list (taking its height from the list) or
  // closes it, showing every row again.
  void ShowFindBar(bool shown);
  // The line above the list (since when it watches, or which file it
  // shows), as wide as its text.
  void ShowStartedCaption(const QString& text);

  TEventStore& Store() { return FStore; }
  // Every process seen since the capture began or Clear, for the tree window.
  TProcessHistory& History() { return *FHistory; }
  const std::shared_ptr<TProcessHistory>& SharedHistory() const { return FHistory; }
  TNormalProcessList& NormalProcesses() { return FNormalProcesses; }
  TWmiConnection& Wmi() { return FWmi; }

  void OnObjectReady(TSWbemSink& sender, const TSWbemObject& objWbemObject,
                     const TSWbemNamedValueSet* objWbemAsyncContext);
  void ApplicationEvents1Exception(const std::exception& e);
  // Called after every change of the store: the list takes the new rows in
  // batches (ListBatching.h).
  void RefreshEventList();
  static constexpr int kListBatchMs = TListBatching::kBatchMs;
  static constexpr int kListFloodBatchMs = TListBatching::kFloodBatchMs;

  // The session ends (a termination signal, logout, shutdown) with nobody to
  // answer a box: closes as Exit does, saving first, and a failed save goes
  // to standard error while the window closes anyway. Returns false when
  // the save failed; true also when an earlier close saved already.
  bool EndSession();
  // The session manager asks for the settings before it ends the session:
  // saves them without closing; a failure goes to standard error.
  void CommitSession();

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
  void btnHelpClick();
  void btnAboutClick();

public:
  // The storage's notifications: the normal-process list is stored, and
  // loaded from what was stored.
  void JvFormStorage1SavePlacement();
  void JvFormStorage1RestorePlacement();
  // Replaces the normal-process list by a text form; an empty result
  // installs the defaults.
  void LoadNormalProcessList(const QString& text);
  TJvFormStorage& FormStorage() { return *FFormStorage; }

  // IPlacementHost
  TWindowPlacement GetPlacement() const override;
  void SetPlacement(const TWindowPlacement& placement) override;
  bool KnowsPosition() const override;
  bool IsApplicationMinimized() const override;
  void SetWindowState(int showCmd) override;
  QSize ScreenSize() const override;
  int PixelsPerInch() const override;
  QSize SizingFrame() const override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void Loaded();
  void SetUpWindow();
  void FitDesignedPlace();
  void SetUpLineCap();
  void SetUpPopupMenu();
  void SetUpAnchors();
  void ConnectCommands();
  // Gives the intake what the kind boxes, the normal-process box and the
  // line-cap edit say.
  void TakeIntakeOptions();
  void SetUpStorage();
  std::vector<TColumnSettings> StoredColumns() const;
  void RestoreColumns(const std::vector<TColumnSettings>& stored);
  // A width within a column's stored limits (0: no limit).
  int ColumnWidthWithinLimits(int column, int width) const;
  void FormCreate();
  void FormDestroy();
  void SetUpListView(qreal widthScale);
  void SetUpFindBar();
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
  TFindBar* FFindBar = nullptr;
  TOptionalColumns* FOptionalColumns = nullptr;
  QShortcut* FFindClose = nullptr;
  // What a restore read for each column beyond caption, alignment and width
  // (auto-size, image index, width limits, tag): kept to be saved again.
  std::vector<TColumnSettings> FColumnSettings;
  bool FShowMainForm = true;
  QString FLastSaveName;  // proposed by the save dialog for the rest of the run
  bool FUnattended = false;  // the session is ending: no box would be seen
  bool FClosed = false;  // closed and saved
  bool FSaveFailed = false;  // an unattended save failed

  std::unique_ptr<THelpRouter> FHelpRouter;
  std::unique_ptr<TRegistry> FRegistry;
  std::unique_ptr<TJvAppRegistryStorage> FAppStorage;
  std::unique_ptr<TJvFormStorage> FFormStorage;
  quint32 FPlacementFlags = 0;
  QPoint FMinPosition{-1, -1};
  QPoint FMaxPosition{-1, -1};
  TWmiConnection FWmi;
  TNormalProcessList FNormalProcesses;
  TEventStore FStore;
  TIntake FIntake{FStore, FNormalProcesses};
  // Last, so that they go first: their filters see the window's last events
  // (its close as it is destroyed) and must not outlive what they read.
  std::unique_ptr<TListBatching> FBatching;
  std::unique_ptr<QObject> FKeys;
  std::shared_ptr<TProcessHistory> FHistory = std::make_shared<TProcessHistory>(FOptions.HistoryCapacity);
};
