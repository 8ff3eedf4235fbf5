#include "ProcessTreeFM.h"
#include "FindBar.h"
#include "MainFM.h"
#include "ProcessTreeModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>

namespace {
// The time line column: a bar from where a process began on the capture's
// time line to where it ended (to the right edge while it runs).
class TTimeLineDelegate : public QStyledItemDelegate {
public:
  TTimeLineDelegate(const TProcessTreeModel& model, QObject* parent) : QStyledItemDelegate(parent), FModel(model) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    QStyledItemDelegate::paint(painter, option, index);
    const qint32 slot = FModel.SlotOf(index);
    if (slot < 0)
      return;
    const TProcessTreeModel::TSpan span = FModel.TimeLineSpan(slot);
    const QRect r = option.rect.adjusted(2, 3, -2, -3);
    if (r.width() <= 0 || r.height() <= 0)
      return;
    const int left = r.left() + int(span.Begin * r.width());
    const int right = qMax(left + 2, r.left() + int(span.End * r.width()));
    const bool ended = FModel.History().Node(slot).Ended;
    painter->fillRect(QRect(QPoint(left, r.top()), QPoint(qMin(right, r.right()), r.bottom())),
                      option.palette.color(ended ? QPalette::Mid : QPalette::Highlight));
  }

private:
  const TProcessTreeModel& FModel;
};

// Typing a name's beginning goes to the next row shown whose name begins
// so, below the current one and round again from the top; letters typed
// within the desktop's key interval add to what is looked for.
class TProcessTreeView : public QTreeView {
public:
  using QTreeView::QTreeView;

  // Told what each layout of the rows took.
  std::function<void(qint64 ms)> LaidOut;

  void doItemsLayout() override
  {
    QElapsedTimer took;
    took.start();
    QTreeView::doItemsLayout();
    if (LaidOut)
      LaidOut(took.elapsed());
  }

  void keyboardSearch(const QString& search) override
  {
    const bool goOn = FTyped.isValid() && FTyped.elapsed() <= QApplication::keyboardInputInterval();
    FTyped.start();
    FSought = goOn ? FSought + search : search;
    const QModelIndex current = currentIndex().siblingAtColumn(0);
    // A new search starts below the current row; a longer one may stay on it.
    QModelIndex at = !current.isValid() ? model()->index(0, 0) : goOn ? current : indexBelow(current);
    for (int step = 0; step < 2; ++step) {
      for (; at.isValid(); at = indexBelow(at))
        if (at.data().toString().startsWith(FSought, Qt::CaseInsensitive)) {
          setCurrentIndex(at);
          scrollTo(at);
          return;
        }
      at = model()->index(0, 0);
    }
  }

protected:
  // + and - open and close the current branch and look for nothing.
  void keyPressEvent(QKeyEvent* event) override
  {
    const QModelIndex current = currentIndex().siblingAtColumn(0);
    if ((event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus) && current.isValid()) {
      setExpanded(current, event->key() == Qt::Key_Plus);
      FTyped.invalidate();
      event->accept();
      return;
    }
    QTreeView::keyPressEvent(event);
  }

private:
  QElapsedTimer FTyped;
  QString FSought;
};

class TCloseWithOwner : public QObject {
public:
  TCloseWithOwner(QWidget& window, QWidget& owner) : QObject(&window), FWindow(window), FOwner(owner)
  {
    owner.installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    // The owner may refuse to close: looked at once its close is done.
    if (watched == &FOwner && event->type() == QEvent::Close)
      QTimer::singleShot(0, this, [this] {
        if (!FOwner.isVisible())
          FWindow.close();
      });
    return false;
  }

private:
  QWidget& FWindow;
  QWidget& FOwner;
};

// Designed widths at 96 dpi, in the model's column order.
constexpr int kWidths[] = {170, 70, 300, 80, 135, 135, 80, 70, 160};
static_assert(std::size(kWidths) == TProcessTreeModel::ColumnCount);
}  // namespace

TProcessTreeForm::TProcessTreeForm(TMainForm& owner, std::shared_ptr<TProcessHistory> history)
    : QWidget(&owner, Qt::Window), FOwner(owner), FHistory(*history), FFilter(new QLineEdit(this)),
      FCount(new QLabel(this)), FTree(new TProcessTreeView(this)), FModel(new TProcessTreeModel(std::move(history), {}, this, owner.IsCapture())),
      FMenu(new QMenu(this))
{
  setObjectName(QStringLiteral("ProcessTreeForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("Process Tree - %1", "the main window's title").arg(owner.windowTitle()));
  resize(900, 520);

  FFilter->setObjectName(QStringLiteral("EditTreeFilter"));
  FFilter->setPlaceholderText(tr("Filter: words, or /regular expression/"));
  FFilter->setClearButtonEnabled(true);
  FCount->setObjectName(QStringLiteral("lblTreeCount"));
  FTree->setObjectName(QStringLiteral("tvProcessTree"));
  FTree->setModel(FModel);
  // A large tree's layout takes a while: the history's changes come at most
  // as often as the layouts leave the window four fifths of its time.
  // (The view lays out while the window goes too, after the model.)
  static_cast<TProcessTreeView*>(FTree)->LaidOut = [model = QPointer<TProcessTreeModel>(FModel)](qint64 ms) {
    if (model)
      model->PaceApplies(int(qMin<qint64>(ms * 4, 2000)));
  };
  FTree->setUniformRowHeights(true);  // a layout independent of the rows' texts
  FTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTree->setAllColumnsShowFocus(true);
  FTree->setItemDelegateForColumn(TProcessTreeModel::colTimeLine, new TTimeLineDelegate(*FModel, FTree));
  FTree->header()->setStretchLastSection(true);
  for (int i = 0; i < TProcessTreeModel::ColumnCount; ++i)
    FTree->header()->resizeSection(i, kWidths[i]);
  FTree->setContextMenuPolicy(Qt::CustomContextMenu);

  // Alt+F reaches the filter, Alt+P (in the count) the tree.
  auto* filterLabel = new QLabel(tr("&Filter:"), this);
  filterLabel->setBuddy(FFilter);
  FCount->setBuddy(FTree);
  FTree->setAccessibleName(tr("Process tree"));
  auto* top = new QHBoxLayout;
  top->addWidget(filterLabel);
  top->addWidget(FFilter, 2);
  top->addWidget(FCount, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(FTree);
  setTabOrder(FFilter, FTree);

  FShowInList = FMenu->addAction(tr("&Show only this process and its descendants in the list"));
  FCopyCommandLine = FMenu->addAction(tr("&Copy command line"));
  FCopyCommandLine->setShortcut(QKeySequence::Copy);
  FCopyCommandLine->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  FTree->addAction(FCopyCommandLine);
  connect(FShowInList, &QAction::triggered, this, &TProcessTreeForm::ShowInList);
  connect(FCopyCommandLine, &QAction::triggered, this, &TProcessTreeForm::CopyCommandLine);
  connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    UpdateCommands();
    FMenu->popup(FTree->viewport()->mapToGlobal(pos));
  });
  connect(FFilter, &QLineEdit::textChanged, this, &TProcessTreeForm::ApplyFilter);
  // A process that gains its first child shows it.
  connect(FModel, &TProcessTreeModel::BecameParent, FTree, [this](const QModelIndex& parent) { FTree->expand(parent); });
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TProcessTreeForm::ShowCount);
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TProcessTreeForm::ShowCount);
  connect(FModel, &QAbstractItemModel::modelReset, this, &TProcessTreeForm::ShowCount);
  connect(FModel, &QAbstractItemModel::layoutChanged, this, &TProcessTreeForm::ShowCount);
  FTree->expandAll();
  ShowCount();
  UpdateCommands();
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TProcessTreeForm::UpdateCommands);
  // Closed as the help window and the desktop's other secondary windows are.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
  CloseWithOwner(*this, owner);
  // Ctrl+Q quits from here as from the window the tree belongs to.
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, &FOwner,
          &TMainForm::btnExitClick);
  FTree->setFocus();
}

TProcessTreeForm::~TProcessTreeForm() = default;

void TProcessTreeForm::ApplyFilter()
{
  const qint32 current = FModel->SlotOf(FTree->currentIndex());
  FModel->SetFilter(TFindPattern(FFilter->text()));
  FTree->expandAll();
  const QModelIndex again = FModel->IndexOf(current);
  if (again.isValid())
    FTree->setCurrentIndex(again);
}

void TProcessTreeForm::ShowCount()
{
  const qint32 n = FModel->ShownCount();
  FCount->setText(n == 1 ? tr("1 &process") : tr("%n &processes", nullptr, int(n)));
}

void TProcessTreeForm::UpdateCommands()
{
  const qint32 slot = FModel->SlotOf(FTree->currentIndex());
  FShowInList->setEnabled(slot >= 0);
  FCopyCommandLine->setEnabled(slot >= 0 && FHistory.Node(slot).CommandLine.Id != 0);
}

void TProcessTreeForm::ShowInList()
{
  const qint32 root = FModel->SlotOf(FTree->currentIndex());
  if (root < 0)
    return;
  const TProcessNode& n = FHistory.Node(root);
  const quint64 seq = n.Seq;
  std::shared_ptr<const TProcessHistory> history = FModel->SharedHistory();
  FOwner.ShowFindBar(true);
  FOwner.FindBar()->SetScope(
      tr("%1 (%2) and descendants", "a process's name and ID").arg(FHistory.Text(n.Name)).arg(n.Pid),
      [history, root, seq](const TProcessRecord& r) {
        return history->IsWithin(history->NodeOfRecord(r.ProcessID, r.Serial), root, seq);
      });
  FOwner.activateWindow();
  FOwner.raise();
}

void TProcessTreeForm::CopyCommandLine()
{
  const qint32 slot = FModel->SlotOf(FTree->currentIndex());
  if (slot >= 0 && FHistory.Node(slot).CommandLine.Id != 0)
    QGuiApplication::clipboard()->setText(FHistory.Text(FHistory.Node(slot).CommandLine));
}

TProcessTreeForm* ProcessTreeOf(TMainForm& form)
{
  return form.findChild<TProcessTreeForm*>(QString(), Qt::FindDirectChildrenOnly);
}

TProcessTreeForm* OpenProcessTree(TMainForm& form)
{
  TProcessTreeForm* tree = ProcessTreeOf(form);
  if (!tree) {
    tree = new TProcessTreeForm(form, form.SharedHistory());
    tree->show();
  }
  tree->raise();
  tree->activateWindow();
  return tree;
}

void InstallProcessTree(TMainForm& form)
{
  QMenu* menu = form.PopupMenuRichEdit();
  menu->addSeparator();
  QAction* show = menu->addAction(TProcessTreeForm::tr("Show Process &Tree"));
  show->setObjectName(QStringLiteral("MenuShowProcessTree"));
  show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  show->setShortcutContext(Qt::WindowShortcut);
  form.addAction(show);
  QObject::connect(show, &QAction::triggered, &form, [&form] { OpenProcessTree(form); });
}

void CloseWithOwner(QWidget& window, QWidget& owner)
{
  new TCloseWithOwner(window, owner);
}
