#include "common/QuietForm.h"
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "common/TestPrograms.h"
#include "forms/EventListDelegate.h"
#include "forms/EventListModel.h"
#include "forms/EventListView.h"
#include "export/EventText.h"
#include "forms/MainFM.h"
#include "platform/ui/FormScale.h"
#include "ui_MainFM.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStaticText>
#include <QScrollBar>
#include <QtTest>
#include "common/UrlCatcher.h"
#include "common/ColumnMenu.h"
#include "platform/procfs/ProcReader.h"
#include <QTemporaryDir>

namespace {
// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
  explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Count = 0;
  QRegion Painted;  // everything painted while counting
  bool Counting = true;

protected:
  bool eventFilter(QObject*, QEvent* event) override
  {
    if (event->type() == QEvent::Paint && Counting) {
      ++Count;
      Painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

// What the window holds of the list's rows (the backing store), and what a
// fresh paint of them gives.
QImage ListOnScreen(QWidget& window, QTableView* lv)
{
  const QRect port(lv->viewport()->mapTo(&window, QPoint(0, 0)), lv->viewport()->size());
  return QGuiApplication::primaryScreen()
      ->grabWindow(window.winId())
      .toImage()
      .copy(port)
      .convertToFormat(QImage::Format_RGB32);
}
QImage ListPaintedAfresh(QTableView* lv)
{
  return lv->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether the cell shows its whole text, painted where the same text laid
// out would put it (an elided text differs).
bool PaintedAsLaidOut(QTableView* lv, const TEventListDelegate& delegate, const QModelIndex& index)
{
  const int margin = lv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lv) + 1;
  const QPalette::ColorGroup group = lv->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
  lv->scrollTo(index);
  const QRect cell = lv->visualRect(index);
  if (!lv->viewport()->rect().contains(cell))
    return false;
  const QImage painted = lv->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_RGB32);
  QImage laidOut(cell.size(), QImage::Format_RGB32);
  laidOut.fill(lv->viewport()->palette().color(group, QPalette::Base));
  QPainter p(&laidOut);
  p.setFont(lv->font());
  p.setPen(delegate.TextColor(index.row(), index.column()).value_or(lv->palette().color(group, QPalette::Text)));
  QStaticText shown(index.data().toString());
  shown.setTextFormat(Qt::PlainText);
  shown.prepare(QTransform(), lv->font());
  const QRect at = QStyle::alignedRect(lv->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                                       QSize(shown.size().toSize().width(), lv->fontMetrics().height()),
                                       QRect(QPoint(0, 0), cell.size()).adjusted(margin, 0, -margin, 0));
  p.drawStaticText(at.topLeft(), shown);
  p.end();
  return painted == laidOut;
}
}  // namespace

class TestMainForm : public QObject {
  Q_OBJECT

  // Row of the newest record of `pid` and kind `type`, or -1.
  static int RowOf(TMainForm& form, qint32 pid, const char* type)
  {
    const TEventStore& s = form.Store();
    for (int i = 0; i < s.Count(); ++i)
      if (s.At(i).ProcessID == pid && EventTypeToText(s.At(i).EventType) == QLatin1String(type))
        return i;
    return -1;
  }

private slots:
  void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Wendle")); }

  void startsReadyToCapture()
  {
    TMainForm form;
    QVERIFY(form.ShowMainForm());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Ui::MainForm& ui = form.Controls();
    QCOMPARE(QApplication::focusWidget(), ui.btnPause);
    QVERIFY(ui.lblStarted->text().startsWith(QStringLiteral("Wendle started on ")));
    QVERIFY(ui.lblStarted->text().contains(QString::number(QDate::currentDate().year())));
    QCOMPARE(form.windowTitle(), QStringLiteral("Wendle"));
    QCOMPARE(form.Wmi().FSink->ActiveSubscriptions(), 3);
    for (QCheckBox* cb : {ui.cbShowAppAccess, ui.cbShowAppStart, ui.cbShowAppStop, ui.cbHideNormalProcesses})
      QVERIFY(cb->isChecked());
    QCOMPARE(ui.EditMaxLineCount->text(), QStringLiteral("1000"));
    QCOMPARE(ui.btnPause->text(), QStringLiteral("&Pause"));
    QCOMPARE(ui.btnEditProcessList->toolTip(), QStringLiteral("Edit Normal Processes List"));
    QStringList items;
    for (QAction* a : form.PopupMenuRichEdit()->actions())
      items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // The designed five, then the windows added after them; each with its
    // access key.
    QCOMPARE(items.mid(0, 5),
             QStringList({"&Ignore this Process", "-", "&Copy to Clipboard", "&Print...", "&Save to File..."}));
    QCOMPARE(items.mid(5), QStringList({"-", "Show Process &Tree", "&Open Capture..."}));

    QTableView* lv = ui.lvProcesses;
    QCOMPARE(lv->model()->columnCount(), 6);
    QStringList captions;
    for (int c = 0; c < 6; ++c)
      captions << lv->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(captions, QStringList({"#", "Process Name", "Event Type", "Date/Time", "Path", "Process ID"}));
    QVERIFY(!lv->horizontalHeader()->sectionsClickable());
    const qreal sx = FormScaleFor(form.font()).width();
    QCOMPARE(lv->horizontalHeader()->sectionSize(0), qRound(40 * sx));
    QCOMPARE(lv->horizontalHeader()->sectionSize(4), qRound(380 * sx));

    // No caption clips in the font that stands in for the designed one.
    for (QWidget* c : std::initializer_list<QWidget*>{ui.lblStarted, ui.lblMaxLineCount, ui.Label1, ui.cbShowAppAccess,
                                                      ui.cbShowAppStart, ui.cbShowAppStop, ui.cbHideNormalProcesses})
      QVERIFY2(c->width() >= c->sizeHint().width(), qPrintable(c->objectName()));

    // Tab order from the Pause button.
    QStringList order;
    QWidget* w = ui.btnPause;
    for (int i = 0; i < 5; ++i, w = w->nextInFocusChain())
      order << w->objectName();
    QCOMPARE(order, QStringList({"btnPause", "btnClear", "btnExit", "btnHelp", "btnAbout"}));
  }

  void anchorsFollowResize()
  {
    TQuietForm quiet;
    TMainForm& form = quiet.Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Ui::MainForm& ui = form.Controls();
    const QRect list = ui.lvProcesses->geometry(), pause = ui.btnPause->geometry(),
                edit = ui.EditMaxLineCount->geometry(), label = ui.Label1->geometry();
    form.resize(form.width() + 100, form.height() + 50);
    QTRY_COMPARE(ui.lvProcesses->geometry(), list.adjusted(0, 0, 100, 50));
    QCOMPARE(ui.btnPause->geometry(), pause.translated(0, 50));
    QCOMPARE(ui.EditMaxLineCount->geometry(), edit.translated(100, 50));
    QCOMPARE(ui.Label1->geometry(), label);
  }

  void listsRealProcesses()
  {
    TMainForm form;
    form.show();
    TTestProgram prog(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-Mixed.Case"));
    QVERIFY(prog.Start({QStringLiteral("30")}));
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(form, prog.Pid, "Started") >= 0, 5000);

    // Paused, the list holds every record taken in, and nothing moves.
    form.btnPauseClick();
    const TEventStore& store = form.Store();
    QCOMPARE(store.At(store.Count() - 1).Number, 1);  // the first record is number 1
    QAbstractItemModel* m = form.Controls().lvProcesses->model();
    QCOMPARE(m->rowCount(), store.Count());
    int row = RowOf(form, prog.Pid, "Started");
    auto cell = [&](int column, int role = Qt::DisplayRole) { return m->data(m->index(row, column), role); };
    QCOMPARE(cell(1).toString(), AsciiUpper(prog.Name));
    QVERIFY(cell(1).toString().contains(QStringLiteral("MIXED.CASE")));
    QCOMPARE(cell(2).toString(), QStringLiteral("Started"));
    QCOMPARE(cell(3).toString(), EventDateTimeText(store.At(row).DateTime));
    QCOMPARE(cell(4).toString(), prog.Path);
    QCOMPARE(cell(5).toString(), QString::number(prog.Pid));
    QCOMPARE(cell(0).toInt(), store.At(row).Number);
    QCOMPARE(cell(2, Qt::ForegroundRole).value<QColor>(), QColor(51, 204, 0));
    QCOMPARE(cell(1, Qt::ForegroundRole).value<QColor>(), QGuiApplication::palette().color(QPalette::WindowText));
    QVERIFY(!cell(0, Qt::ForegroundRole).isValid());

    form.btnPauseClick();
    prog.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(form, prog.Pid, "Stopped") >= 0, 5000);
    form.btnPauseClick();
    row = RowOf(form, prog.Pid, "Stopped");
    QVERIFY(row < RowOf(form, prog.Pid, "Started"));  // newest first
    QCOMPARE(cell(2, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    for (int i = 1; i < store.Count(); ++i)
      QVERIFY(store.At(i - 1).Number > store.At(i).Number);
  }

  // Where the capture lost events, a row says so among the events' rows,
  // whatever kinds and names are shown; not while paused.
  void lossIsARowWhereItHappened()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    quiet.ui().cbShowAppAccess->setChecked(false);  // marks are shown whatever kinds are
    quiet.Send(QStringLiteral("Stopped"), QStringLiteral("before"), 7);
    TCaptureSource& source = quiet.Form->Wmi().FServices->Source();
    emit source.EventsLost(1234);
    quiet.Send(QStringLiteral("Stopped"), QStringLiteral("after"), 8);
    QAbstractItemModel* m = quiet.ui().lvProcesses->model();
    QTRY_COMPARE(m->rowCount(), 3);
    QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("AFTER"));
    QCOMPARE(m->index(1, 1).data().toString(), KernelLossText(1234));
    QVERIFY(KernelLossText(1234).startsWith(QStringLiteral("events were lost here: 1234 ")));
    QCOMPARE(m->index(1, 2).data().toString(), QStringLiteral("Lost"));
    QCOMPARE(m->index(1, 0).data().toInt(), 2);  // numbered among the events
    QCOMPARE(m->index(2, 1).data().toString(), QStringLiteral("BEFORE"));
    quiet.Form->btnPauseClick();
    // A mark names no process: ignoring every row lists the two names alone.
    const qsizetype normal = quiet.Form->NormalProcesses().Count();
    quiet.ui().lvProcesses->selectAll();
    quiet.Form->MenuIgnoreProcess()->trigger();
    QCOMPARE(quiet.Form->NormalProcesses().Count(), normal + 2);
    emit source.EventsLost(0);
    quiet.Form->btnPauseClick();
    QTest::qWait(100);
    QCOMPARE(quiet.Store().Count(), 3);
  }

  // A Path or Exit Code cell left empty because the process is another
  // user's says why; one empty for any other reason says nothing.
  void withheldCellsSayWhy_data()
  {
    QTest::addColumn<bool>("withheld");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("pathTip");
    QTest::addColumn<QString>("exitTip");
    const QString withheld = QString::fromLatin1(kWithheldToolTip);
    QTest::newRow("another user's") << true << QString() << -1 << withheld << withheld;
    QTest::newRow("own, gone unread") << false << QString() << -1 << QString() << QString();
    QTest::newRow("own, known") << false << QStringLiteral("/bin/true") << 256 << QString() << QString();
  }
  void withheldCellsSayWhy()
  {
    QFETCH(bool, withheld);
    QFETCH(QString, path);
    QFETCH(int, exitStatus);
    TEventStore store;
    auto record = std::make_unique<TProcessRecord>();
    record->EventType = etStopped;
    record->ProcessName = QStringLiteral("SH");
    record->Path = path;
    record->ExitStatus = exitStatus;
    record->PrivateWithheld = withheld;
    store.InsertHead(std::move(record));
    TEventListModel model(store);
    model.ShowOptionalColumn(colExitCode, true);
    model.Refresh();
    QCOMPARE(model.rowCount(), 1);
    const auto tip = [&](TEventColumn column) {
      return model.index(0, model.ColumnOf(column)).data(Qt::ToolTipRole).toString();
    };
    QTEST(tip(colPath), "pathTip");
    QTEST(tip(colExitCode), "exitTip");
    QCOMPARE(tip(colProcessName), QString());
  }

  // Working Directory and Unit are hidden at first; shown from the header's
  // menu, they tell where a real program was started and its unit.
  void placementColumnsOfARealProgram()
  {
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView* lv = form.Controls().lvProcesses;
    QCOMPARE(lv->model()->columnCount(), 6);
    // Read only while a column shows it.
    QVERIFY(!PlacementWanted());
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("Working Directory")));
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("Unit")));
    QVERIFY(PlacementWanted());
    QTemporaryDir dir;
    TTestProgram prog(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-placed"));
    prog.WorkingDirectory = dir.path();
    QVERIFY(prog.Start({QStringLiteral("30")}));
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(form, prog.Pid, "Started") >= 0, 5000);
    QAbstractItemModel* m = lv->model();
    QCOMPARE(m->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Working Directory"));
    QCOMPARE(m->headerData(7, Qt::Horizontal).toString(), QStringLiteral("Unit"));
    form.btnPauseClick();
    const int row = RowOf(form, prog.Pid, "Started");
    QCOMPARE(m->index(row, 6).data().toString(), dir.path());
    QFile own(QStringLiteral("/proc/self/cgroup"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    const QByteArray cgroup = own.readAll();
    QCOMPARE(m->index(row, 7).data().toString(), UnitFromCgroup(std::string_view(cgroup.constData(), size_t(cgroup.size()))));
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("Unit")));
    QVERIFY(PlacementWanted());
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("Working Directory")));
    QVERIFY(!PlacementWanted());
  }

  // Rows come in batches; across them the selection stays at its row
  // position while the records under it move on, the newest first.
  void selectionStaysAtItsRow()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QTableView* lv = quiet.ui().lvProcesses;
    QAbstractItemModel* m = lv->model();
    for (int i = 1; i <= 5; ++i)
      quiet.Send(QStringLiteral("Started"), QStringLiteral("p%1").arg(i), i);
    QTRY_COMPARE(m->rowCount(), 5);
    lv->selectRow(2);
    const QString before = m->index(2, 1).data().toString();
    int sent = 5;
    for (int batch = 1; batch <= 3; ++batch) {
      for (int i = 0; i < 10; ++i, ++sent)
        quiet.Send(QStringLiteral("Started"), QStringLiteral("p%1").arg(sent + 1), sent + 1);
      QTRY_COMPARE(m->rowCount(), sent);
      QCOMPARE(lv->selectionModel()->selectedRows().size(), 1);
      QCOMPARE(lv->selectionModel()->selectedRows().first().row(), 2);
      QCOMPARE(lv->currentIndex().row(), 2);
    }
    QVERIFY(m->index(2, 1).data().toString() != before);  // the record under it moved on
    QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("P35"));
    for (int row = 1; row < m->rowCount(); ++row)
      QVERIFY(m->index(row - 1, 0).data().toInt() > m->index(row, 0).data().toInt());

    // Trimmed at the cap: rows go at the end at once, the selection stays.
    quiet.ui().EditMaxLineCount->setText(QStringLiteral("4"));
    quiet.Send(QStringLiteral("Started"), QStringLiteral("p99"), 99);
    QCOMPARE(m->rowCount(), 4);
    QCOMPARE(lv->currentIndex().row(), 2);
    QTRY_COMPARE(m->index(0, 1).data().toString(), QStringLiteral("P99"));
  }

  // Events that stream in one by one repaint the list once per batch, not
  // once per event; the newest row is painted soon after its event.
  void streamRepaintsInBatches()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QTableView* lv = quiet.ui().lvProcesses;
    TPaintCounter paints(lv->viewport());
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 200; ++i) {
      quiet.Send(QStringLiteral("Started"), QStringLiteral("p%1").arg(i), i);
      QCoreApplication::processEvents();  // a paint could come between any two events
    }
    QTRY_COMPARE(lv->model()->rowCount(), 200);
    QTRY_VERIFY(paints.Count > 0);
    const qint64 batches = clock.elapsed() / TMainForm::kListBatchMs + 1;
    QVERIFY2(paints.Count <= batches + 2,
             qPrintable(QStringLiteral("%1 paints in %2 batch intervals").arg(paints.Count).arg(batches)));
    QCOMPARE(lv->model()->index(0, 1).data().toString(), QStringLiteral("P200"));

    // One more event after a quiet spell shows without waiting for others.
    const int before = paints.Count;
    quiet.Send(QStringLiteral("Stopped"), QStringLiteral("p200"), 200);
    QTRY_VERIFY(lv->model()->rowCount() == 201 && paints.Count > before);
    QVERIFY(lv->viewport()->rect().intersects(lv->visualRect(lv->model()->index(0, 0))));
  }

  // A flood (each batch more than twice the rows the list shows) is
  // painted at the slower pace, and the list still ends at the newest row.
  void aFloodRepaintsAtTheSlowerPace()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QTableView* lv = quiet.ui().lvProcesses;
    const int shown = lv->viewport()->height() / lv->verticalHeader()->defaultSectionSize() + 1;
    QCoreApplication::processEvents();
    TPaintCounter paints(lv->viewport());
    QElapsedTimer clock;
    clock.start();
    int pid = 0;
    // Each pass of the event loop brings more rows than a batch may before
    // it counts as a flood, however slowly the machine runs the loop.
    while (clock.elapsed() < 6 * TMainForm::kListFloodBatchMs) {
      for (int i = 0; i < 3 * shown; ++i, ++pid)
        quiet.Send(QStringLiteral("Started"), QStringLiteral("p%1").arg(pid), pid + 1);
      QCoreApplication::processEvents();
    }
    const int flood = paints.Count;
    const qint64 slow = clock.elapsed() / TMainForm::kListFloodBatchMs + 3;
    QVERIFY2(flood <= slow, qPrintable(QStringLiteral("%1 paints, at most %2").arg(flood).arg(slow)));
    QVERIFY(flood > 0);
    QTRY_COMPARE(lv->model()->index(0, colProcessName).data().toString(), QStringLiteral("P%1").arg(pid - 1));
  }

  // New records at a full list move the painted rows down: only the rows
  // they uncover are painted, plus the selected and the current row at
  // their old and new places, and what is on screen is what a full repaint
  // would show.
  void newRowsMoveThePaintedRows_data()
  {
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("rows");  // after the first records
    QTest::newRow("at the cap") << 40 << 40;
    QTest::newRow("rows added") << 1000 << 45;
  }
  void newRowsMoveThePaintedRows()
  {
    QFETCH(int, cap);
    QFETCH(int, rows);
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    TMainForm& form = *quiet.Form;
    QTableView* lv = quiet.ui().lvProcesses;
    QAbstractItemModel* m = lv->model();
    quiet.ui().EditMaxLineCount->setText(QString::number(cap));
    int sent = 0;
    const auto send = [&](int count) {
      for (int i = 0; i < count; ++i, ++sent)
        quiet.Send(sent % 2 ? QStringLiteral("Stopped") : QStringLiteral("Started"), QStringLiteral("p%1").arg(sent),
                   sent);
    };
    send(45);
    QTRY_COMPARE(m->rowCount(), rows);
    lv->selectRow(3);
    const int rowHeight = lv->rowHeight(0);
    QVERIFY(lv->viewport()->height() > 7 * rowHeight);  // rows below those repainted
    // What the window holds (the backing store), against a fresh paint.
    const auto onScreen = [&] { return ListOnScreen(form, lv); };
    const auto fresh = [&] { return ListPaintedAfresh(lv); };
    QTRY_COMPARE(onScreen(), fresh());

    int scrolled = lv->verticalScrollBar()->maximum();
    for (int batch = 0; batch < 3; ++batch) {
      TPaintCounter paints(lv->viewport());
      send(2);
      // The second record's batch is shown, and painted once the window
      // handles its update request.
      QTRY_COMPARE(m->index(0, 1).data().toString(), QStringLiteral("P%1").arg(sent - 1));
      QCoreApplication::processEvents();
      QTRY_VERIFY(paints.Count > 0);
      paints.Counting = false;  // a fresh paint, below, paints every row
      QTRY_COMPARE(onScreen(), fresh());
      // The new rows, the selected row 3 and where its pixels went.
      const QRegion expected = QRegion(0, 0, lv->viewport()->width(), 2 * rowHeight)
          + QRect(0, 3 * rowHeight, lv->viewport()->width(), 3 * rowHeight);
      QVERIFY2((paints.Painted - expected).isEmpty(),
               qPrintable(QStringLiteral("painted %1 pixels high").arg(paints.Painted.boundingRect().height())));
      QCOMPARE(lv->currentIndex().row(), 3);
      QCOMPARE(m->rowCount(), qMin(cap, sent));
      // The scroll bar follows the rows.
      QCOMPARE(lv->verticalScrollBar()->maximum() > scrolled, cap > rows);
      scrolled = lv->verticalScrollBar()->maximum();
    }
  }

  // A lower line cap trims the list as new records push it down: nothing of
  // the trimmed rows stays on screen below the last row.
  void aLowerCapLeavesNoRowsBehind()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    TMainForm& form = *quiet.Form;
    QTableView* lv = quiet.ui().lvProcesses;
    for (int i = 1; i <= 30; ++i)
      quiet.Send(QStringLiteral("Started"), QStringLiteral("p%1").arg(i), i);
    QTRY_COMPARE(lv->model()->rowCount(), 30);
    QVERIFY(lv->viewport()->height() > 6 * lv->rowHeight(0));
    const auto onScreen = [&] { return ListOnScreen(form, lv); };
    const auto fresh = [&] { return ListPaintedAfresh(lv); };
    QTRY_COMPARE(onScreen(), fresh());
    quiet.ui().EditMaxLineCount->setText(QStringLiteral("5"));
    int sent = 30;
    for (int batch = 0; batch < 3; ++batch) {
      for (int i = 0; i < 2; ++i, ++sent)
        quiet.Send(QStringLiteral("Stopped"), QStringLiteral("p%1").arg(sent + 1), sent + 1);
      QTRY_COMPARE(lv->model()->index(0, 1).data().toString(), QStringLiteral("P%1").arg(sent));
      QCOMPARE(lv->model()->rowCount(), 5);
      QCoreApplication::processEvents();
      QTRY_COMPARE(onScreen(), fresh());
    }
  }

  // The list's scroll bar looks as the style draws a scroll bar, and asks
  // the style again only when its look changes: new rows change its range
  // on every batch while the handle mostly stays on its pixels.
  void scrollBarDrawsOnlyWhatChanged()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QVERIFY(qobject_cast<TListScrollBar*>(quiet.ui().lvProcesses->verticalScrollBar()));
    QVERIFY(qobject_cast<TListScrollBar*>(quiet.ui().lvProcesses->horizontalScrollBar()));
    TListScrollBar bar(Qt::Vertical);
    QScrollBar plain(Qt::Vertical);
    const auto set = [&](int maximum, int value) {
      for (QScrollBar* b : {static_cast<QScrollBar*>(&bar), &plain}) {
        b->setRange(0, maximum);
        b->setPageStep(30);
        b->setValue(value);
      }
    };
    int left = 300;
    for (QScrollBar* b : {static_cast<QScrollBar*>(&bar), &plain}) {
      b->setGeometry(left += 40, 100, 16, 400);  // away from the mouse: nothing lit
      b->show();
      QVERIFY(QTest::qWaitForWindowExposed(b));
    }
    set(1000, 0);
    QVERIFY(!bar.underMouse());
    const auto look = [](QScrollBar& b) { return b.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QCOMPARE(look(bar), look(plain));
    const int drawn = bar.Drawn();
    set(1001, 0);  // one row more: the handle keeps its pixels
    QCOMPARE(look(bar), look(plain));
    bar.repaint();
    QCOMPARE(bar.Drawn(), drawn);
    set(1001, 500);  // the handle moves
    QCOMPARE(look(bar), look(plain));
    QVERIFY(bar.Drawn() > drawn);
  }

  // Cells are painted in their colours: the event kind's in the "Event Type"
  // cell, the window text's elsewhere, the highlighted text's when selected.
  void cellsArePaintedInTheirColours()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QTableView* lv = quiet.ui().lvProcesses;
    quiet.Send(QStringLiteral("Started"), QStringLiteral("p1"), 1);
    quiet.Send(QStringLiteral("Stopped"), QStringLiteral("p1"), 1);
    QTRY_COMPARE(lv->model()->rowCount(), 2);
    auto colours = [&](int row, int column) {
      const QImage image = lv->viewport()->grab(lv->visualRect(lv->model()->index(row, column))).toImage();
      QSet<QRgb> seen;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          seen.insert(image.pixel(x, y) & 0xFFFFFF);
      return seen;
    };
    const QRgb green = QColor(51, 204, 0).rgb() & 0xFFFFFF, red = QColor(255, 0, 0).rgb() & 0xFFFFFF;
    const QRgb text = QGuiApplication::palette().color(QPalette::WindowText).rgb() & 0xFFFFFF;
    QVERIFY(colours(0, colEventType).contains(red));
    QVERIFY(!colours(0, colEventType).contains(green));
    QVERIFY(colours(1, colEventType).contains(green));
    QVERIFY(colours(1, colProcessName).contains(text));
    QVERIFY(!colours(1, colProcessName).contains(green));
    lv->selectRow(1);
    const QRgb highlighted = lv->palette().color(QPalette::Active, QPalette::HighlightedText).rgb() & 0xFFFFFF;
    QTRY_VERIFY(colours(1, colEventType).contains(highlighted));
    QVERIFY(!colours(1, colEventType).contains(green));
  }

  // A cell's panel is drawn wherever the style draws one: a style that
  // paints the panel of plain cells of one width only (one column's) gets
  // those painted, and the selection's panel is still drawn.
  void panelsAreDrawnWhereTheStyleDrawsThem()
  {
    class TPanelStyle : public QProxyStyle {
    public:
      using QProxyStyle::QProxyStyle;
      int Width = 0;
      void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                         const QWidget* widget) const override
      {
        const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        if (element == PE_PanelItemViewItem && item && !(item->state & State_Selected)
            && option->rect.width() == Width)
          painter->fillRect(option->rect, QColor(1, 2, 250));
        QProxyStyle::drawPrimitive(element, option, painter, widget);
      }
    };
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QTableView* lv = quiet.ui().lvProcesses;
    TPanelStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    style.Width = lv->columnWidth(colProcessName);
    QVERIFY(lv->columnWidth(colEventType) != style.Width);
    lv->setStyle(&style);
    quiet.Send(QStringLiteral("Started"), QStringLiteral("p1"), 1);
    quiet.Send(QStringLiteral("Stopped"), QStringLiteral("p1"), 1);
    QTRY_COMPARE(lv->model()->rowCount(), 2);
    const auto shows = [&](int row, int column, QRgb colour) {
      const QImage image = lv->viewport()->grab(lv->visualRect(lv->model()->index(row, column))).toImage();
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
            return true;
      return false;
    };
    const QRgb panel = qRgb(1, 2, 250);
    for (int row : {0, 1}) {
      QVERIFY(shows(row, colProcessName, panel));
      QVERIFY(!shows(row, colEventType, panel));
    }
    lv->selectRow(1);
    const QRgb highlight = lv->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    QTRY_VERIFY(shows(1, colProcessName, highlight));
    QVERIFY(!shows(1, colProcessName, panel));
    QVERIFY(shows(0, colProcessName, panel));
    QVERIFY(!shows(0, colEventType, highlight));
    lv->setStyle(nullptr);
  }

  // Numbers (the row's number, the PID) are painted glyph for glyph where
  // the same text laid out would put them.
  void numbersArePaintedAsLaidOutText()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QTableView* lv = quiet.ui().lvProcesses;
    const auto* delegate = dynamic_cast<const TEventListDelegate*>(lv->itemDelegate());
    QVERIFY(delegate);
    const QList<qint32> pids{7, 42, 1089, 31337, 4194303};
    for (qint32 pid : pids)
      quiet.Send(QStringLiteral("Started"), QStringLiteral("p%1").arg(pid), pid);
    QTRY_COMPARE(lv->model()->rowCount(), int(pids.size()));
    QCoreApplication::processEvents();
    for (int row = 0; row < int(pids.size()); ++row) {
      if (lv->currentIndex().row() == row)
        continue;
      for (int column : {int(colNumber), int(colProcessId)})
        QVERIFY2(PaintedAsLaidOut(lv, *delegate, lv->model()->index(row, column)),
                 qPrintable(lv->model()->index(row, column).data().toString()));
    }
  }

  // The # column grows as the numbers do: the longest number shown is
  // painted whole, not cut short.
  void numberColumnFitsTheWidestNumber_data()
  {
    QTest::addColumn<qint32>("counter");
    QTest::newRow("seven digits") << 999998;
    QTest::newRow("ten digits") << 2147483600;
  }
  void numberColumnFitsTheWidestNumber()
  {
    QFETCH(qint32, counter);
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    QTableView* lv = quiet.ui().lvProcesses;
    const auto* delegate = dynamic_cast<const TEventListDelegate*>(lv->itemDelegate());
    QVERIFY(delegate);
    const int designed = lv->columnWidth(colNumber);
    // Numbers this high are stored as the intake numbers them, newest first.
    for (qint32 pid = 2; pid < 6; ++pid) {
      auto record = std::make_unique<TProcessRecord>();
      record->Number = counter + pid - 1;
      record->ProcessName = QStringLiteral("P%1").arg(pid);
      record->EventType = etStarted;
      record->DateTime = QDateTime::currentDateTime();
      record->ProcessID = pid;
      quiet.Store().InsertHead(std::move(record));
    }
    quiet.Form->RefreshEventList();
    QTRY_COMPARE(lv->model()->rowCount(), 4);
    QCoreApplication::processEvents();
    QCOMPARE(lv->model()->index(0, colNumber).data().toString(), QString::number(counter + 4));
    lv->setCurrentIndex(lv->model()->index(3, colProcessName));
    for (int row : {0, 2})
      QVERIFY2(PaintedAsLaidOut(lv, *delegate, lv->model()->index(row, colNumber)),
               qPrintable(lv->model()->index(row, colNumber).data().toString()));
    QVERIFY(lv->columnWidth(colNumber) > designed);
  }

  // Nothing is laid out or painted while the window is minimised or hidden;
  // shown again, the list catches up with what came meanwhile.
  void nothingPaintsUnseen_data()
  {
    QTest::addColumn<bool>("minimise");
    QTest::newRow("minimised") << true;
    QTest::newRow("hidden") << false;
  }
  void nothingPaintsUnseen()
  {
    QFETCH(bool, minimise);
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    TMainForm& form = *quiet.Form;
    QAbstractItemModel* m = quiet.ui().lvProcesses->model();
    quiet.Send(QStringLiteral("Started"), QStringLiteral("p1"), 1);
    QTRY_COMPARE(m->rowCount(), 1);
    if (minimise)
      form.showMinimized();
    else
      form.hide();
    QTRY_VERIFY(minimise ? form.isMinimized() : !form.isVisible());
    TPaintCounter paints(quiet.ui().lvProcesses->viewport());
    // Some platforms repaint the window once as it goes; let that pass.
    (void)QTest::qWaitFor([&] { return paints.Count > 0; }, 200);
    paints.Count = 0;
    for (int i = 2; i <= 21; ++i) {
      quiet.Send(QStringLiteral("Started"), QStringLiteral("p%1").arg(i), i);
      QCoreApplication::processEvents();
    }
    // Nothing to wait for here: long enough for several batches to have run.
    QTest::qWait(5 * TMainForm::kListBatchMs);
    QCOMPARE(paints.Count, 0);
    QCOMPARE(m->rowCount(), 1);
    form.showNormal();
    QTRY_COMPARE(m->rowCount(), 21);
    QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("P21"));
    QTRY_VERIFY(paints.Count > 0);
  }

  void failuresReachTheWarningBox()
  {
    TQuietForm quiet;
    TMainForm& form = quiet.Start();
    form.show();
    TModalAnswer answer;
    QTimer::singleShot(0, [] { throw std::runtime_error("disk on fire"); });
    QTRY_COMPARE(answer.Shown, 1);
    QCOMPARE(answer.Text, QStringLiteral("Wendle encountered an error: \r\ndisk on fire"));
    QCOMPARE(answer.Title, QStringLiteral("Warning"));
    QCOMPARE(answer.Icon, QMessageBox::Warning);
    QCOMPARE(answer.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(form.isVisible());  // the program goes on
  }

  void refusedSubscriptionLeavesLaterKinds()
  {
    TQuietForm quiet;
    TMainFormOptions options = quiet.Options();
    options.Queries[1].Query = QStringLiteral("SELECT * FROM __InstanceDeletionEvent WITHIN 1");
    TModalAnswer answer;
    TMainForm form(options);
    QCOMPARE(answer.Shown, 1);
    QVERIFY(answer.Text.startsWith(QStringLiteral("Wendle encountered an error: \r\n")));
    QVERIFY(answer.Text.contains(QStringLiteral("WHERE TargetInstance ISA")));
    QVERIFY(form.ShowMainForm());
    QCOMPARE(form.Wmi().FSink->ActiveSubscriptions(), 1);  // Started only
  }

  void unavailableProcessSource_data()
  {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
  }
  void unavailableProcessSource()
  {
    QFETCH(bool, yes);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    TMainFormOptions options;
    options.ProcRoot = QStringLiteral("/nonexistent/proc");
    options.DownloadUrl = QStringLiteral("https://example.org/download");
    TModalAnswer answer(yes ? QMessageBox::Yes : QMessageBox::No);
    {
      TMainForm form(options);
      QVERIFY(!form.ShowMainForm());
      QVERIFY(!form.isVisible());
      QVERIFY(!form.Wmi().FSink);
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(answer.Shown, 1);
    QVERIFY(!answer.ParentVisible);
    QCOMPARE(answer.Title, QStringLiteral("WMI not installed"));
    QCOMPARE(answer.Icon, QMessageBox::Question);
    QCOMPARE(answer.Buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(answer.Text,
             QStringLiteral("Wendle could not initialize the WMI interface.\r\n"
                            "WMI Core must be downloaded and installed from Microsoft's home page.\r\n"
                            "Would you like to visit Microsoft's home page and download WMI now?"));
    QCOMPARE(catcher.Opened, yes ? QList<QUrl>{QUrl(QStringLiteral("https://example.org/download"))} : QList<QUrl>{});
  }

  void captureGoesOnInsideModalBoxes()
  {
    TMainForm form;
    form.show();
    TTestProgram prog(QStringLiteral("/bin/sleep"));
    bool seenInside = false;
    QTimer::singleShot(0, [&] {
      QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("modal"), QMessageBox::Ok, &form);
      QTimer::singleShot(0, [&] { QVERIFY(prog.Start({QStringLiteral("30")})); });
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (RowOf(form, prog.Pid, "Started") >= 0) {
          seenInside = true;
          box.accept();
        }
      });
      poll.start(20);
      QTimer::singleShot(5000, &box, &QMessageBox::accept);
      box.exec();
    });
    QTRY_VERIFY_WITH_TIMEOUT(seenInside, 7000);
  }
};

int main(int argc, char** argv)
{
  IsolateUserConfig();
  TApplication app(argc, argv);
  TestMainForm test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_mainform.moc"
