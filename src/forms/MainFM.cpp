#include "MainFM.h"
#include "EventListModel.h"
#include "EventListDelegate.h"
#include "FindBar.h"
#include "OptionalColumns.h"
#include "ListBatching.h"
#include "MainAccess.h"
#include "MainKeys.h"
#include "ProcessListFM.h"
#include "ProcessTreeFM.h"
#include "CaptureWindow.h"
#include "AboutFM.h"
#include "model/LineCap.h"
#include "BuildSettings.h"
#include "export/EventText.h"
#include "export/RecordWriters.h"
#include "export/ReportOutput.h"
#include "platform/ui/Anchors.h"
#include "platform/ui/FormScale.h"
#include "platform/ui/Screens.h"
#include "ui_MainFM.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QUrl>
#include <cstdio>

namespace {
// The save dialog refuses a name in a folder that does not exist: the path
// must exist before the dialog closes.
class TSaveDialog : public QFileDialog {
public:
  using QFileDialog::QFileDialog;

  void accept() override
  {
    // A native dialog (shown instead of this widget) has closed already and
    // checks its folders itself.
    const QStringList files = testAttribute(Qt::WA_DontShowOnScreen) ? QStringList() : selectedFiles();
    if (!files.isEmpty()) {
      const QFileInfo file(files.constFirst());
      if (!file.isDir() && !file.absoluteDir().exists()) {
        QMessageBox::warning(this, windowTitle(),
                             TMainForm::tr("%1\nThe folder does not exist.\nCheck the folder name and try again.")
                                 .arg(QDir::toNativeSeparators(file.absolutePath())));
        return;
      }
    }
    QFileDialog::accept();
  }
};
}  // namespace

TMainForm::TMainForm(const TMainFormOptions& options, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MainForm>()), FOptions(options)
{
  Loaded();
  try {
    FormCreate();
  } catch (const std::exception& e) {
    // The window still opens with what was set up before the failing step.
    ApplicationEvents1Exception(e);
  }
}

TMainForm::~TMainForm()
{
  FormDestroy();
  SetUnhandledExceptionHandler(std::move(FPreviousExceptionHandler));
}

// Builds the window from its form description and wires it, before any
// setting is read or any process watched.
void TMainForm::Loaded()
{
  ui->setupUi(this);
  SetUpWindow();
  SetUpLineCap();
  SetUpPopupMenu();
  InstallProcessTree(*this);
  InstallCaptureOpening(*this);
  const QSizeF scale = FormScaleFor(font());
  SetUpListView(scale.width());
  SetUpFindBar();
  ScaleForm(this, scale);
  FitCaptions(this);
  SetUpAnchors();
  FitDesignedPlace();  // anchored: the controls follow a smaller size
  ConnectCommands();
  SetUpStorage();
  FPreviousExceptionHandler =
      SetUnhandledExceptionHandler([this](const std::exception& e) { ApplicationEvents1Exception(e); });
}

void TMainForm::SetUpWindow()
{
  setWindowTitle(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Wendle")
                                                               : QCoreApplication::applicationName());
  // Designed outer minimum 480 x 365 less the frame and caption it included.
  setMinimumSize(472, 338);
  // The designed outer position; uic sets only the size of a window.
  move(352, 258);
}

void TMainForm::FitDesignedPlace()
{
  // The designed size grows with a larger font, the screen's room does not:
  // the designed place comes onto the screen by the rule a stored one
  // follows. The frame is not known before the window is shown; room is
  // kept for a title bar and borders as the style draws them.
  const QMargins frame = WindowFrame(*this);
  const QRect outer(pos(), size().grownBy(frame));
  const QRect fitted = FitOnScreens(outer, AvailableScreenAreas());
  if (fitted == outer)
    return;
  move(fitted.topLeft());  // the outer position, as the designed one is
  resize(fitted.size().shrunkBy(frame));
}

void TMainForm::SetUpLineCap()
{
  ui->UpDownMaxCount->SetRange(kMinLineCap, kMaxLineCap);
  ui->UpDownMaxCount->SetAssociate(ui->EditMaxLineCount);
  ui->UpDownMaxCount->SetPosition(kDefaultLineCap);
}

void TMainForm::SetUpPopupMenu()
{
  FPopupMenuRichEdit = new QMenu(this);
  FPopupMenuRichEdit->setObjectName(QStringLiteral("PopupMenuRichEdit"));
  FMenuIgnoreProcess = FPopupMenuRichEdit->addAction(tr("&Ignore this Process"));
  FPopupMenuRichEdit->addSeparator();
  FMenuCopyToClipboard = FPopupMenuRichEdit->addAction(tr("&Copy to Clipboard"));
  FMenuPrint = FPopupMenuRichEdit->addAction(tr("&Print..."));
  FMenuSaveToFile = FPopupMenuRichEdit->addAction(tr("&Save to File..."));
  connect(FPopupMenuRichEdit, &QMenu::aboutToShow, this, &TMainForm::PopupMenuRichEditPopup);
}

// Each control keeps its distance to the edges it is anchored to, measured
// on the scaled form.
void TMainForm::SetUpAnchors()
{
  FAnchors = new TAnchors(this);
  using A = TAnchors;
  FAnchors->Add(ui->lblStarted, A::Left | A::Top);
  FAnchors->Add(ui->lblMaxLineCount, A::Right | A::Bottom);
  FAnchors->Add(ui->Label1, A::Left | A::Top);
  for (QWidget* w : {static_cast<QWidget*>(ui->btnPause), static_cast<QWidget*>(ui->btnClear),
                     static_cast<QWidget*>(ui->btnExit), static_cast<QWidget*>(ui->btnHelp),
                     static_cast<QWidget*>(ui->btnAbout), static_cast<QWidget*>(ui->cbShowAppStart),
                     static_cast<QWidget*>(ui->cbShowAppStop), static_cast<QWidget*>(ui->cbShowAppAccess)})
    FAnchors->Add(w, A::Left | A::Bottom);
  for (QWidget* w : {static_cast<QWidget*>(ui->cbHideNormalProcesses), static_cast<QWidget*>(ui->btnEditProcessList),
                     static_cast<QWidget*>(ui->EditMaxLineCount), static_cast<QWidget*>(ui->UpDownMaxCount)})
    FAnchors->Add(w, A::Right | A::Bottom);
  FAnchors->Add(ui->lvProcesses, A::Left | A::Top | A::Right | A::Bottom);
  FAnchors->Add(FFindBar, A::Left | A::Right | A::Bottom);
  FAnchors->Capture();
}

void TMainForm::ConnectCommands()
{
  connect(ui->btnPause, &QPushButton::clicked, this, &TMainForm::btnPauseClick);
  connect(ui->btnClear, &QPushButton::clicked, this, &TMainForm::btnClearClick);
  connect(ui->btnExit, &QPushButton::clicked, this, &TMainForm::btnExitClick);
  connect(ui->btnHelp, &QPushButton::clicked, this, &TMainForm::btnHelpClick);
  connect(ui->btnAbout, &QPushButton::clicked, this, &TMainForm::btnAboutClick);
  connect(ui->cbHideNormalProcesses, &QCheckBox::toggled, this, &TMainForm::cbHideNormalProcessesClick);
  connect(ui->btnEditProcessList, &QPushButton::clicked, this, &TMainForm::btnEditProcessList1Click);
  connect(FMenuIgnoreProcess, &QAction::triggered, this, &TMainForm::MenuIgnoreProcessClick);
  connect(FMenuCopyToClipboard, &QAction::triggered, this, [this] { Guarded(&TMainForm::MenuCopyToClipboardClick); });
  connect(FMenuPrint, &QAction::triggered, this, [this] { Guarded(&TMainForm::MenuPrintClick); });
  connect(FMenuSaveToFile, &QAction::triggered, this, [this] { Guarded(&TMainForm::MenuSaveToFileClick); });
  FKeys = InstallMainKeys(*this, *ui,
                  {[this] { btnHelpClick(); }, [this] { btnExitClick(); },
                   [this] { CopySelectedRows(*ui->lvProcesses, *FListModel, FStore); },
                   [this] { EditMaxLineCountKeyUp(); }});
  InstallMainFormAccess(*ui);
  // The intake's options follow the controls as they change, so that no
  // event reads a widget.
  for (QCheckBox* box : {ui->cbShowAppStart, ui->cbShowAppStop, ui->cbShowAppAccess, ui->cbHideNormalProcesses})
    connect(box, &QCheckBox::toggled, this, &TMainForm::TakeIntakeOptions);
  connect(ui->EditMaxLineCount, &QLineEdit::textChanged, this, &TMainForm::TakeIntakeOptions);
  TakeIntakeOptions();
}

void TMainForm::TakeIntakeOptions()
{
  TIntakeOptions options;
  options.Kinds.setFlag(TEventKind::Started, ui->cbShowAppStart->isChecked());
  options.Kinds.setFlag(TEventKind::Stopped, ui->cbShowAppStop->isChecked());
  options.Kinds.setFlag(TEventKind::Accessed, ui->cbShowAppAccess->isChecked());
  options.HideNormalProcesses = ui->cbHideNormalProcesses->isChecked();
  options.LineCap = LineCapFromText(ui->EditMaxLineCount->text());
  FIntake.SetOptions(options);
}

void TMainForm::SetUpStorage()
{
  FRegistry =
      std::make_unique<TRegistry>(FOptions.SettingsFile.isEmpty() ? TRegistry::DefaultFile() : FOptions.SettingsFile);
  FAppStorage = std::make_unique<TJvAppRegistryStorage>(*FRegistry, QStringLiteral("Software\\Quistel\\Wendle"));
  FAppStorage->SetBooleanWords(QStringLiteral("TRUE, YES, Y"), QStringLiteral("FALSE, NO, N"));
  FFormStorage = std::make_unique<TJvFormStorage>(*FAppStorage, *this);
  FFormStorage->AppStoragePath = QStringLiteral("MainForm\\");
  FFormStorage->Version = 0;
  FFormStorage->ScrambleKey = QByteArrayLiteral(WENDLE_SCRAMBLE_KEY);
  FFormStorage->OnSavePlacement = [this] { JvFormStorage1SavePlacement(); };
  FFormStorage->OnRestorePlacement = [this] { JvFormStorage1RestorePlacement(); };

  auto checkBox = [](QCheckBox* box) {
    return TStoredBoolean{box->objectName() + QStringLiteral(".Checked"), [box] { return box->isChecked(); },
                          [box](bool checked) { box->setChecked(checked); }};
  };
  FFormStorage->StoredProps = {
      checkBox(ui->cbHideNormalProcesses),
      checkBox(ui->cbShowAppAccess),
      checkBox(ui->cbShowAppStart),
      checkBox(ui->cbShowAppStop),
      TStoredInteger{QStringLiteral("UpDownMaxCount.Position"),
                     [this] {
                       // The position follows the edit's text, as the up-down reads its buddy.
                       bool ok = false;
                       const int v = ui->EditMaxLineCount->text().toInt(&ok);
                       return ok ? qBound(kMinLineCap, v, kMaxLineCap) : ui->UpDownMaxCount->Position();
                     },
                     [this](qint32 v) { ui->UpDownMaxCount->SetPosition(v); }},
      TStoredColumns{QStringLiteral("lvProcesses.Columns"), [this] { return StoredColumns(); },
                     [this](const std::vector<TColumnSettings>& columns) { RestoreColumns(columns); }},
  };
  FFormStorage->AddStoredValue(QStringLiteral("NormalProcessList"));
}

std::vector<TColumnSettings> TMainForm::StoredColumns() const
{
  std::vector<TColumnSettings> stored;
  const auto& columns = FListModel->Columns();
  for (size_t i = 0; i < size_t(FListModel->StoredColumnCount()); ++i) {
    TColumnSettings c = i < FColumnSettings.size() ? FColumnSettings[i] : TColumnSettings();
    c.Caption = columns[i].Caption;
    c.Alignment = AlignmentName(columns[i].Alignment);
    c.Width = ui->lvProcesses->horizontalHeader()->sectionSize(int(i));
    stored.push_back(c);
  }
  return stored;
}

// Stored columns are positional: the i-th shows the table's i-th column,
// whatever its caption. A count past the designed columns (a hand-edited
// file) is held to them: a column there would show nothing, and be saved
// back each time (the optional ones are kept apart).
void TMainForm::RestoreColumns(const std::vector<TColumnSettings>& given)
{
  const std::vector<TColumnSettings> stored(given.begin(),
                                            given.begin() + qMin<qsizetype>(qsizetype(given.size()), ShownColumnCount()));
  std::vector<TEventListModel::TColumn> columns;
  for (size_t i = 0; i < stored.size(); ++i)
    columns.push_back({stored[i].Caption, AlignmentFromName(stored[i].Alignment), EventColumn(int(i))});
  FColumnSettings = stored;
  FListModel->SetColumns(std::move(columns));
  for (size_t i = 0; i < stored.size(); ++i)
    ui->lvProcesses->horizontalHeader()->resizeSection(int(i),
                                                       ColumnWidthWithinLimits(int(i), qMax(0, stored[i].Width)));
}

int TMainForm::ColumnWidthWithinLimits(int column, int width) const
{
  if (column < 0 || size_t(column) >= FColumnSettings.size())
    return width;
  const TColumnSettings& c = FColumnSettings[size_t(column)];
  if (c.MinWidth > 0 && width < c.MinWidth)
    width = c.MinWidth;
  if (c.MaxWidth > 0 && width > c.MaxWidth)
    width = c.MaxWidth;
  return width;
}

void TMainForm::SetUpListView(qreal widthScale)
{
  QTableView* lv = ui->lvProcesses;
  FListModel = new TEventListModel(FStore, this);
  lv->setModel(FListModel);
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setSelectionMode(QAbstractItemView::SingleSelection);
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv->setShowGrid(false);
  lv->setWordWrap(false);
  lv->setSortingEnabled(false);
  lv->verticalHeader()->hide();
  // Fixed row heights keep a repaint independent of the number of rows.
  lv->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lv->verticalHeader()->setDefaultSectionSize(lv->fontMetrics().height() + 4);
  QHeaderView* header = lv->horizontalHeader();
  header->setSectionsClickable(false);
  header->setSortIndicatorShown(false);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  const auto& columns = FListModel->Columns();
  for (size_t i = 0; i < columns.size(); ++i)
    header->resizeSection(int(i), qRound(columns[i].Entry->Width * widthScale));
  lv->setItemDelegate(new TEventListDelegate(*FListModel, lv));
  FOptionalColumns = new TOptionalColumns(*FListModel, *header, widthScale);
  FBatching = std::make_unique<TListBatching>(*this, *FListModel, FStore);
  FBatching->SetRowsShown(
      [lv] { return lv->viewport()->height() / qMax(1, lv->verticalHeader()->defaultSectionSize()) + 1; });
  // A column dragged past its stored limits springs back to them.
  connect(header, &QHeaderView::sectionResized, this, [this, header](int column, int, int width) {
    const int allowed = ColumnWidthWithinLimits(column, width);
    if (allowed != width)
      header->resizeSection(column, allowed);
  });
  // Tab leaves the list for the next control, as the tab order says,
  // instead of walking its cells.
  lv->setTabKeyNavigation(false);
  lv->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lv, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { FPopupMenuRichEdit->popup(ui->lvProcesses->viewport()->mapToGlobal(pos)); });
}

// Hidden until Ctrl+F; Esc closes it from anywhere in the window while open.
void TMainForm::SetUpFindBar()
{
  FFindBar = new TFindBar(*FListModel, this);
  FFindBar->hide();
  setTabOrder(ui->lvProcesses, FFindBar->Edit());
  auto* open = new QShortcut(QKeySequence::Find, this);
  connect(open, &QShortcut::activated, this, [this] { ShowFindBar(true); });
  FFindClose = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  FFindClose->setEnabled(false);
  connect(FFindClose, &QShortcut::activated, this, [this] { ShowFindBar(false); });
  connect(FFindBar, &TFindBar::CloseRequested, this, [this] { ShowFindBar(false); });
}

void TMainForm::ShowFindBar(bool shown)
{
  if (FFindBar->isHidden() == shown) {
    QRect list = ui->lvProcesses->geometry();
    if (shown) {
      const int height = FFindBar->sizeHint().height();
      FFindBar->setGeometry(list.left(), list.bottom() + 1 - height, list.width(), height);
      list.setBottom(list.bottom() - height - 4);
    } else {
      list.setBottom(FFindBar->geometry().bottom());
    }
    ui->lvProcesses->setGeometry(list);
    FAnchors->Recapture(ui->lvProcesses);
    FAnchors->Recapture(FFindBar);
    FFindBar->setVisible(shown);
    FFindClose->setEnabled(shown);
    FFindBar->Find(shown);
  }
  if (shown) {
    FFindBar->Edit()->setFocus();
    FFindBar->Edit()->selectAll();
  } else {
    ui->lvProcesses->setFocus();
  }
}

void TMainForm::ShowStartedCaption(const QString& text)
{
  ui->lblStarted->setText(text);
  FitCaption(ui->lblStarted);
  if (FAnchors)
    FAnchors->Recapture(ui->lblStarted);
}

void TMainForm::FormCreate()
{
  // 1. A saved capture's window beside the live one is served by its router
  // (one a program); opened alone, it has its own.
  try {
    FHelpRouter = std::make_unique<THelpRouter>();
  } catch (const std::runtime_error&) {
    if (!IsCapture())
      throw;
    return;
  }
  FHelpRouter->HelpType = THelpRouter::htHTMLhelp;
  FHelpRouter->ShowType = THelpRouter::stMain;
  FHelpRouter->Helpfile = THelpRouter::HelpFileForExecutable(QCoreApplication::applicationFilePath());
  FHelpRouter->CHMPopupTopics = QStringLiteral("CSHelp.txt");
  FHelpRouter->ValidateID = false;
  // 2. The hand cursor: Qt's pointing-hand cursor is the system's already.
  // 3, 4. The normal-process list and the store are members, empty, counter 0.
  if (IsCapture())
    return;
  // 5.
  FFormStorage->RestoreSettings();
  // A settings file that could not be read is never saved over; say so.
  if (const QString failure = FRegistry->ReadFailure(); !failure.isEmpty())
    ApplicationEvents1Exception(std::runtime_error(failure.toStdString()));
  // 6.
  const QLocale locale = QLocale::system();
  const QDateTime now = QDateTime::currentDateTime();
  // One sentence, so that a language can put the date and time where it
  // wants them.
  ShowStartedCaption(tr("Wendle started on %1 %2", "the long date, then the time")
                         .arg(locale.toString(now.date(), QLocale::LongFormat),
                              locale.toString(now.time(), LongTimeFormatWithoutZone(locale))));
  // 7.
  FStore.SetPaused(false);
  // 8.
  ConnectAndSubscribe();
  if (!FShowMainForm)
    return;
  // 9.
  ui->btnPause->setFocus();
}

void TMainForm::ConnectAndSubscribe()
{
  try {
    ConnectWmi(FWmi, FOptions.ProcRoot,
               [this](TSWbemSink& sender, const TSWbemObject& object, const TSWbemNamedValueSet* context) {
                 OnObjectReady(sender, object, context);
               });
  } catch (...) {
    WmiUnavailable();
    return;
  }
  // A row says where events were lost, among the rows of the events.
  WatchEventLoss(FWmi, this, [this](quint64 count) {
    if (FIntake.TakeLoss(KernelLossText(count)) == TIntakeResult::Stored)
      RefreshEventList();
  });
  // Not protected: a refused subscription reaches the warning box and the
  // kinds after it stay unsubscribed.
  SubscribeWmiEvents(FWmi, FOptions.Queries);
  // Which capture runs, where the user looks without changing the window.
  ui->lblStarted->setToolTip(DescribeCapture(FWmi));
}

void TMainForm::WmiUnavailable()
{
  const QMessageBox::StandardButton answer =
      QMessageBox::question(this, tr("WMI not installed"),
                            tr("Wendle could not initialize the WMI interface.\r\n"
                               "WMI Core must be downloaded and installed from Microsoft's home page.\r\n"
                               "Would you like to visit Microsoft's home page and download WMI now?"),
                            QMessageBox::Yes | QMessageBox::No);
  if (answer == QMessageBox::Yes) {
    const QString url = FOptions.DownloadUrl.isEmpty() ? QStringLiteral(WENDLE_WMI_DOWNLOAD_URL) : FOptions.DownloadUrl;
    QDesktopServices::openUrl(QUrl(url));
  }
  FShowMainForm = false;
  QCoreApplication::processEvents();
}

void TMainForm::FormDestroy()
{
  FFormStorage.reset();
  FAppStorage.reset();
  // The sink goes first, so that nothing arrives while the lists go away.
  DisconnectWmi(FWmi);
  FNormalProcesses.Clear();
  FStore.ClearEvents();
  FWmi.FServices.reset();
  // The router goes with the window's other components.
  FHelpRouter.reset();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
  try {
    if (!IsCapture())
      FFormStorage->SaveSettings();
  } catch (const std::exception& e) {
    if (FUnattended) {
      // Nobody is there to read a box: say it where a session's log keeps it.
      std::fprintf(stderr, "Wendle encountered an error: %s\n", e.what());
      FSaveFailed = true;
    } else {
      ApplicationEvents1Exception(e);
      // The window stays open and the next close saves again, unless the
      // file could not be read: no close of this run will save over it.
      if (!dynamic_cast<const TUnreadableSettingsError*>(&e)) {
        event->ignore();
        return;
      }
    }
  }
  FClosed = true;
  event->accept();
}

bool TMainForm::EndSession()
{
  FUnattended = true;
  if (!FClosed)
    close();
  return !FSaveFailed;
}

void TMainForm::CommitSession()
{
  FUnattended = true;
  try {
    if (!IsCapture())
      FFormStorage->SaveSettings();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Wendle encountered an error: %s\n", e.what());
  }
}

void TMainForm::ApplicationEvents1Exception(const std::exception& e)
{
  QMessageBox box(QMessageBox::Warning, tr("Warning"),
                  tr("Wendle encountered an error: \r\n%1", "the reason follows on its own line")
                      .arg(QString::fromLocal8Bit(e.what())),
                  QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);  // a reason may quote a file's name, anyone's text
  box.exec();
}

void TMainForm::OnObjectReady(TSWbemSink&, const TSWbemObject& objWbemObject,
                              const TSWbemNamedValueSet* objWbemAsyncContext)
{
  const TIntakeResult taken = FIntake.Take(objWbemObject, objWbemAsyncContext);
  if (taken == TIntakeResult::Stored && FStore.Count() > 0)
    FHistory->Take(FStore.At(0));
  if (taken != TIntakeResult::Dropped)
    RefreshEventList();
}

void TMainForm::RefreshEventList()
{
  FBatching->Refresh();
}

void TMainForm::btnPauseClick()
{
  FStore.SetPaused(!FStore.Paused());
  if (FStore.Paused())
    FBatching->ShowNewRows();  // what the paused list shows is what the commands read
  const QString title = QCoreApplication::applicationName();
  if (FStore.Paused()) {
    ui->btnPause->setText(tr("&Resume"));
    setWindowTitle(tr("%1 (paused)", "the program's name").arg(title));
  } else {
    ui->btnPause->setText(QCoreApplication::translate("MainForm", "&Pause"));
    setWindowTitle(title);
  }
}

void TMainForm::btnClearClick()
{
  TPauseGuard hold(FStore);
  FStore.Clear();
  FHistory->Clear();
  RefreshEventList();
}

void TMainForm::btnExitClick()
{
  close();
}

void TMainForm::PopupMenuRichEditPopup()
{
  // The list's own commands read a list that holds still; the windows
  // added after them work at any time.
  for (QAction* a : FPopupMenuRichEdit->actions()) {
    a->setEnabled(FStore.Paused());
    if (a == FMenuSaveToFile)
      break;
  }
}

void TMainForm::EditMaxLineCountKeyUp()
{
  const QString text = ui->EditMaxLineCount->text();
  const QString normal = NormalizeLineCapText(text);
  // Written only when it changes, so that the caret stays put otherwise.
  if (normal != text)
    ui->EditMaxLineCount->setText(normal);
}

void TMainForm::cbHideNormalProcessesClick()
{
  ui->btnEditProcessList->setEnabled(ui->cbHideNormalProcesses->isChecked());
}

void TMainForm::btnEditProcessList1Click()
{
  EditProcessList(FNormalProcesses, this);
}

void TMainForm::MenuIgnoreProcessClick()
{
  // Each selected row's name: Ctrl+A and Shift+arrows select several, and
  // taking one of them alone would drop the rest without a word.
  // A Lost mark names no process.
  for (const QModelIndex& row : ui->lvProcesses->selectionModel()->selectedRows())
    if (const TProcessRecord* r = FListModel->Record(row.row()); !r || r->EventType != etLost)
      FNormalProcesses.Add(FListModel->index(row.row(), colProcessName).data().toString());
}

void TMainForm::JvFormStorage1SavePlacement()
{
  FFormStorage->SetStoredValue(QStringLiteral("NormalProcessList"), FNormalProcesses.Text());
  FFormStorage->WriteStoredValue(QStringLiteral("NormalProcessList"));
  FOptionalColumns->Save(*FAppStorage, FFormStorage->AppStoragePath);
}

void TMainForm::JvFormStorage1RestorePlacement()
{
  LoadNormalProcessList(FFormStorage->StoredValue(QStringLiteral("NormalProcessList")));
  FOptionalColumns->Restore(*FAppStorage, FFormStorage->AppStoragePath);
}

void TMainForm::LoadNormalProcessList(const QString& text)
{
  FNormalProcesses.SetText(text);
  if (FNormalProcesses.Count() == 0)
    RestoreDefaultProcessList(FNormalProcesses);
}

TWindowPlacement TMainForm::GetPlacement() const
{
  TWindowPlacement p;
  p.Flags = FPlacementFlags;
  p.ShowCmd = isMinimized() ? 2 : isMaximized() ? 3 : 1;
  p.MinPosition = FMinPosition;
  p.MaxPosition = FMaxPosition;
  const QRect r = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  p.Left = r.left();
  p.Top = r.top();
  p.Right = r.left() + r.width();
  p.Bottom = r.top() + r.height();
  return p;
}

void TMainForm::SetPlacement(const TWindowPlacement& p)
{
  FPlacementFlags = p.Flags;
  FMinPosition = p.MinPosition;
  FMaxPosition = p.MaxPosition;
  const QRect r(p.Left, p.Top, p.Right - p.Left, p.Bottom - p.Top);
  if (!r.isValid())
    return;
  // As the system's placement call does, a rectangle larger than the screen
  // or off every screen comes onto the nearest one, with its title bar; the
  // window is made first, so that its frame is known where the window
  // system can tell it before the window is shown.
  create();
  const QRect fitted = FitFrameOnScreens(r, WindowFrame(*this), AvailableScreenAreas());
  if (fitted != geometry())
    setGeometry(fitted);
}

bool TMainForm::KnowsPosition() const
{
  return WindowPositionsKnown();
}

bool TMainForm::IsApplicationMinimized() const
{
  return isMinimized();
}

void TMainForm::SetWindowState(int showCmd)
{
  if (showCmd == 3) {
    setWindowState(Qt::WindowMaximized);
    return;
  }
  setWindowState(Qt::WindowNoState);
  if (showCmd == 2)
    QMetaObject::invokeMethod(this, &QWidget::showMinimized, Qt::QueuedConnection);
}

QSize TMainForm::ScreenSize() const
{
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->size() : QSize();
}

int TMainForm::PixelsPerInch() const
{
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

QSize TMainForm::SizingFrame() const
{
  // The window manager draws the frame here; 4 pixels is the width of a
  // sizeable border at 96 dpi.
  return {4, 4};
}

void TMainForm::Guarded(void (TMainForm::*command)())
{
  try {
    (this->*command)();
  } catch (const std::exception& e) {
    ApplicationEvents1Exception(e);
  }
}

void TMainForm::MenuCopyToClipboardClick()
{
  CopyReportToClipboard(BuildReport(FStore));
}

void TMainForm::MenuPrintClick()
{
  PrintReportWithDialog(this, [this] { return BuildReport(FStore); });
}

void TMainForm::MenuSaveToFileClick()
{
  // Rich Text first and chosen; the formats for scripts follow. A name
  // typed with the extension of one of them is written in that format (a
  // script reading out.csv gets CSV whatever the type box said); any other
  // name gets the chosen type's format and extension.
  struct TSaveKind {
    QString Filter;
    QString Suffix;
    std::optional<TRecordFormat> Records;  // none: the report
  };
  const TSaveKind kinds[] = {
      {tr("Rich Text Files (*.rtf)"), QStringLiteral("rtf"), std::nullopt},
      {tr("CSV Files (*.csv)"), QStringLiteral("csv"), TRecordFormat::Csv},
      {tr("JSON Lines Files (*.jsonl)"), QStringLiteral("jsonl"), TRecordFormat::JsonLines},
  };
  QStringList filters;
  for (const TSaveKind& k : kinds)
    filters << k.Filter;
  TSaveDialog dialog(this, tr("Save Process List"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(kinds[0].Suffix);
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&](const QString& filter) { dialog.setDefaultSuffix(kinds[qMax(0, filters.indexOf(filter))].Suffix); });
  dialog.setSizeGripEnabled(true);
  if (!FLastSaveName.isEmpty())
    dialog.selectFile(FLastSaveName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  FLastSaveName = dialog.selectedFiles().constFirst();
  const QString typed = QFileInfo(FLastSaveName).suffix();
  const auto named = std::find_if(std::begin(kinds), std::end(kinds), [&](const TSaveKind& k) {
    return typed.compare(k.Suffix, Qt::CaseInsensitive) == 0;
  });
  const TSaveKind& kind =
      named != std::end(kinds) ? *named : kinds[qMax(0, filters.indexOf(dialog.selectedNameFilter()))];
  if (!kind.Records) {
    SaveReportFile(FLastSaveName, BuildReport(FStore));
    return;
  }
  TPauseGuard hold(FStore);
  SaveRecordsFile(FLastSaveName, FStore, *kind.Records);
}

void TMainForm::btnHelpClick()
{
  if (!ApplicationHelpCommand(HELP_TAB, 0) && FHelpRouter)
    HelpNotShown(this, FHelpRouter->Helpfile);
}

void TMainForm::btnAboutClick()
{
  ShowAboutForm(this, DescribeCaptureBriefly(FWmi), DescribeCapture(FWmi));
}
