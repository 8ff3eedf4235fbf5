#include "common/IsolatedConfig.h"
#include "common/TestPrograms.h"
#include "forms/EventListModel.h"
#include "forms/FindBar.h"
#include "forms/MainFM.h"
#include "forms/ProcessTreeFM.h"
#include "forms/ProcessTreeModel.h"
#include "model/EventStore.h"
#include "ui_MainFM.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <csignal>

namespace {
// The rows below `parent` (every depth), as slots.
void Walk(const QAbstractItemModel& m, const QModelIndex& parent, std::vector<QModelIndex>& out)
{
  for (int r = 0; r < m.rowCount(parent); ++r) {
    const QModelIndex row = m.index(r, 0, parent);
    out.push_back(row);
    Walk(m, row, out);
  }
}

QModelIndex FindName(const TProcessTreeModel& m, const QString& name, const QModelIndex& under = {})
{
  std::vector<QModelIndex> rows;
  Walk(m, under, rows);
  for (const QModelIndex& i : rows)
    if (i.data().toString() == name)
      return i;
  return {};
}
}  // namespace

class TestProcessTree : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    IsolateUserConfig();
    QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  }

  // A shell the test starts with two children: the window shows them under
  // it, filters, walks by keys, narrows the main list to the shell's
  // processes and copies a command line; a child that ends is greyed and
  // red for a while, a new process green.
  void showsTheTreeOfRealProcesses()
  {
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The most rows the list keeps: a busy machine's others must not push the
    // shell's rows out of it before the scoped list is looked at.
    form.Controls().EditMaxLineCount->setText(QStringLiteral("9999"));
    TTestProgram shell(QStringLiteral("/bin/sh"), QStringLiteral("treeshell"));
    TTestProgram sleeper(QStringLiteral("/bin/sleep"), QStringLiteral("treesleeper"));
    QVERIFY(shell.Start({QStringLiteral("-c"), sleeper.Path + QStringLiteral(" 30 & ") + sleeper.Path
                                                 + QStringLiteral(" 31 & wait")}));
    const QString shellName = shell.Name.toUpper();
    const QString sleeperName = sleeper.Name.toUpper();
    // Both children seen before the window opens.
    auto childrenSeen = [&] {
      int n = 0;
      const TProcessHistory& h = form.History();
      for (qint32 s = 0; s < h.SlotCount(); ++s)
        n += h.InUse(s) && h.Text(h.Node(s).Name) == sleeperName && h.Node(s).Parent >= 0
            && h.Node(h.Node(s).Parent).Pid == shell.Pid;
      return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(childrenSeen(), 2, 10000);

    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    TProcessTreeForm* tree = ProcessTreeOf(form);
    QVERIFY(tree);
    QVERIFY(QTest::qWaitForWindowExposed(tree));
    TProcessTreeModel& m = *tree->Model();
    const QModelIndex sh = FindName(m, shellName);
    QVERIFY(sh.isValid());
    QCOMPARE(m.index(sh.row(), TProcessTreeModel::colPid, sh.parent()).data().toInt(), shell.Pid);
    QCOMPARE(m.rowCount(sh), 2);
    QStringList commandLines;
    for (int r = 0; r < 2; ++r) {
      QCOMPARE(m.index(r, 0, sh).data().toString(), sleeperName);
      commandLines << m.index(r, TProcessTreeModel::colCommandLine, sh).data().toString();
    }
    commandLines.sort();  // forked one after the other, but either may be told first
    QCOMPARE(commandLines, QStringList({sleeper.Path + QStringLiteral(" 30"), sleeper.Path + QStringLiteral(" 31")}));
    // The shell's own parent is this test, running since before the capture.
    QCOMPARE(m.index(sh.parent().row(), TProcessTreeModel::colPid, sh.parent().parent()).data().toInt(),
             int(QCoreApplication::applicationPid()));

    // Keys: - and + close and open the shell, Down goes to its first child,
    // typing a name's beginning goes to that process.
    QTreeView* view = tree->Tree();
    view->setFocus();
    view->setCurrentIndex(sh);
    QVERIFY(view->isExpanded(sh));
    QTest::keyClick(view, Qt::Key_Minus);
    QVERIFY(!view->isExpanded(sh));
    QTest::keyClick(view, Qt::Key_Plus);
    QVERIFY(view->isExpanded(sh));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().parent(), sh);
    view->setCurrentIndex(sh.parent());
    QTest::keyClicks(view, QStringLiteral("treesl"));
    QCOMPARE(view->currentIndex().data().toString(), sleeperName);

    // Copy command line, from the popup's command and Ctrl+C.
    tree->MenuCopyCommandLine()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), view->currentIndex().siblingAtColumn(TProcessTreeModel::colCommandLine).data().toString());
    QVERIFY(commandLines.contains(QGuiApplication::clipboard()->text()));

    // A program outside the shell's tree, seen while the window is open: green.
    TTestProgram other(QStringLiteral("/bin/sleep"), QStringLiteral("treeother"));
    QVERIFY(other.Start({QStringLiteral("30")}));
    const QString otherName = other.Name.toUpper();
    QTRY_VERIFY_WITH_TIMEOUT(FindName(m, otherName).isValid(), 10000);
    QCOMPARE(FindName(m, otherName).data(Qt::BackgroundRole).value<QColor>().green(), 204);

    // Show only the shell and its descendants in the main list.
    view->setCurrentIndex(FindName(m, shellName));
    tree->MenuShowInList()->trigger();
    TFindBar* bar = form.FindBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->ScopeButton()->isVisible());
    QVERIFY(bar->ScopeButton()->text().contains(shellName));
    const TEventListModel& list = *form.ListModel();
    auto listedPids = [&] {
      form.RefreshEventList();
      QSet<qint32> pids;
      for (int r = 0; r < list.rowCount(); ++r)
        pids << list.Record(r)->ProcessID;
      return pids;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listedPids().contains(shell.Pid), 5000);
    const QSet<qint32> treePids = {shell.Pid, qint32(m.index(0, 1, FindName(m, shellName)).data().toInt()),
                                   qint32(m.index(1, 1, FindName(m, shellName)).data().toInt())};
    QCOMPARE(listedPids(), treePids);
    QVERIFY(form.Store().Count() > list.rowCount());  // the others are kept, only hidden
    // Words typed narrow within the scope.
    QTest::keyClicks(bar->Edit(), sleeperName.toLower());
    QTRY_COMPARE_WITH_TIMEOUT(listedPids(), treePids - QSet<qint32>{shell.Pid}, 5000);

    // One child ends: greyed and red in the tree, still under the shell; its
    // Stopped row joins the scoped list.
    const qint32 first = qint32(m.index(0, 1, FindName(m, shellName)).data().toInt());
    QCOMPARE(::kill(first, SIGTERM), 0);
    auto ended = [&] { return !m.index(0, TProcessTreeModel::colEnd, FindName(m, shellName)).data().toString().isEmpty(); };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 10000);
    const QModelIndex gone = m.index(0, 0, FindName(m, shellName));
    QCOMPARE(gone.data(Qt::ForegroundRole).value<QColor>(),
             QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
    QCOMPARE(gone.data(Qt::BackgroundRole).value<QColor>().red(), 255);
    QVERIFY(!m.index(0, TProcessTreeModel::colLifetime, FindName(m, shellName)).data().toString().isEmpty());
    // Its bar stops where it ended, as the time line goes on.
    QTRY_VERIFY(m.TimeLineSpan(m.SlotOf(gone)).End < 1.0);
    QVERIFY(m.TimeLineSpan(m.SlotOf(gone)).Begin <= m.TimeLineSpan(m.SlotOf(gone)).End);
    QCOMPARE(m.TimeLineSpan(m.SlotOf(FindName(m, otherName))).End, 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          form.RefreshEventList();
          for (int r = 0; r < list.rowCount(); ++r)
            if (list.Record(r)->ProcessID == first && list.Record(r)->EventType == etStopped)
              return true;
          return false;
        }(),
        5000);

    // The scope's button shows every process's rows again.
    QTest::mouseClick(bar->ScopeButton(), Qt::LeftButton);
    QVERIFY(!bar->ScopeButton()->isVisible());
    QVERIFY(!list.Scoped());

    // Closed, the window and its model go: the history has no observer.
    tree->close();
    QTRY_VERIFY(!ProcessTreeOf(form));
  }

  // The filter narrows to matches and their ancestors; the model stays
  // consistent, as Qt's model tester checks at every change, while a small
  // history drops nodes under it (and reuses their slots) between the
  // applies of its changes, and the filter changes.
  void modelFollowsTheHistory()
  {
    auto history = std::make_shared<TProcessHistory>(60);
    TEventStore store;
    qint64 now = 1700000000000;
    TProcessTreeModel model(history, [&] { return now; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QRandomGenerator random(7);
    auto send = [&](int i) {
      auto r = std::make_unique<TProcessRecord>();
      r->ProcessID = 2 + int(random.bounded(120));
      r->ParentPid = 1 + int(random.bounded(r->ProcessID - 1));
      r->EventType = TProcessEventType(random.bounded(3));
      r->ProcessName = (i % 3 ? QStringLiteral("CC") : QStringLiteral("LD")) + QString::number(r->ProcessID);
      r->DateTime = QDateTime::fromMSecsSinceEpoch(now += 10, Qt::UTC);
      store.InsertHead(std::move(r));
      store.TrimEvents(10);
      history->Take(store.At(0));
    };
    int applyAt = 0;
    for (int i = 0; i < 1500; ++i) {
      send(i);
      if (i >= applyAt) {
        model.ApplyPending();
        applyAt = i + 1 + int(random.bounded(40));
      }
      if (i == 500)
        model.SetFilter(TFindPattern(QStringLiteral("ld")));
      if (i == 700)
        model.SetFilter(TFindPattern(QStringLiteral("ld1")));  // typed on: tried on the last matches alone
      if (i == 900) {
        // What was narrowed while nodes came and went shows what a filter
        // made afresh shows.
        model.ApplyPending();
        TProcessTreeModel fresh(history, [&] { return now; });
        fresh.SetFilter(TFindPattern(QStringLiteral("ld1")));
        auto slotsOf = [](const TProcessTreeModel& m) {
          std::vector<QModelIndex> all;
          Walk(m, {}, all);
          QSet<qint32> set;
          for (const QModelIndex& x : all)
            set << m.SlotOf(x);
          return set;
        };
        QCOMPARE(slotsOf(model), slotsOf(fresh));
        QVERIFY(!slotsOf(fresh).isEmpty());
      }
      if (i == 1000)
        model.SetFilter(TFindPattern());
      if (QTest::currentTestFailed())
        return;
    }
    model.ApplyPending();
    std::vector<QModelIndex> rows;
    Walk(model, {}, rows);
    QCOMPARE(qint32(rows.size()), history->Count());
    model.SetFilter(TFindPattern(QStringLiteral("ld")));
    rows.clear();
    Walk(model, {}, rows);
    QCOMPARE(qint32(rows.size()), model.ShownCount());
    for (const QModelIndex& i : rows) {
      // Every row is a match or holds one below it.
      std::vector<QModelIndex> below{i};
      Walk(model, i, below);
      QVERIFY(std::any_of(below.begin(), below.end(), [](const QModelIndex& b) {
        return b.data().toString().startsWith(u"LD");
      }));
    }
    history->Clear();
    QCOMPARE(model.rowCount(), 0);
  }

  // The history at its capacity, a stream of real processes, the tree window
  // open: the main list goes on taking rows, the tree takes the history's
  // changes in a few batches a second (not a row move per event, which
  // froze a busy machine's window), and its rows are the history's.
  void openTreeKeepsUpAtTheHistorysCapacity()
  {
    TMainFormOptions options;
    options.HistoryCapacity = 50;
    TMainForm form(options);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const TProcessHistory& h = form.History();
    QCOMPARE(h.Capacity(), 50);
    TTestProgram shell(QStringLiteral("/bin/sh"), QStringLiteral("treechurnsh"));
    TTestProgram churn(QStringLiteral("/bin/sleep"), QStringLiteral("treechurn"));
    // Each lives past a poll, so any capture mode sees them.
    QVERIFY(shell.Start({QStringLiteral("-c"), QStringLiteral("while :; do %1 1.2 & %1 0.02; done").arg(churn.Path)}));
    QTRY_COMPARE_WITH_TIMEOUT(h.Count(), h.Capacity(), 10000);
    const QString churnName = churn.Name.toUpper();
    const auto churnSeen = [&] {
      quint64 newest = 0;
      for (qint32 s = 0; s < h.SlotCount(); ++s)
        if (h.InUse(s) && h.Text(h.Node(s).Name) == churnName)
          newest = qMax(newest, h.Node(s).Seq);
      return newest;
    };
    QTRY_VERIFY_WITH_TIMEOUT(churnSeen() > 0, 10000);

    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    TProcessTreeForm* tree = ProcessTreeOf(form);
    QVERIFY(tree);
    TProcessTreeModel& m = *tree->Model();
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    int applied = 0;  // what the view was told to lay out again
    connect(&m, &QAbstractItemModel::rowsInserted, this, [&] { ++applied; });
    connect(&m, &QAbstractItemModel::rowsRemoved, this, [&] { ++applied; });
    connect(&m, &QAbstractItemModel::layoutChanged, this, [&] { ++applied; });
    connect(&m, &QAbstractItemModel::modelReset, this, [&] { ++applied; });
    QElapsedTimer open;
    open.start();
    const quint64 churnAtOpen = churnSeen();
    const quint64 listAtOpen = form.Store().At(0).Serial;
    // Well past the capacity: each new process drops an old one. On a busy
    // machine that takes less than one apply's wait; the tree applies too.
    QTRY_VERIFY_WITH_TIMEOUT(churnSeen() > churnAtOpen + 3 * quint64(h.Capacity()) && applied > 0, 30000);
    QVERIFY(form.Store().At(0).Serial > listAtOpen + 3 * quint64(h.Capacity()));
    QVERIFY2(applied <= 2 + int(open.elapsed() / (TProcessTreeModel::kApplyMs - 20)),
             qPrintable(QStringLiteral("%1 layouts in %2 ms").arg(applied).arg(open.elapsed())));

    // Brought up to the history, each row is its node under its node's
    // parent, and every node has its row; so again while the stream goes on.
    for (int round = 0; round < 3; ++round) {
      QTest::qWait(TProcessTreeModel::kApplyMs / 2);
      m.ApplyPending();
      std::vector<QModelIndex> rows;
      Walk(m, {}, rows);
      QSet<qint32> shown;
      for (const QModelIndex& i : rows) {
        const qint32 s = m.SlotOf(i);
        QVERIFY(h.InUse(s));
        QCOMPARE(m.SlotOf(i.parent()), h.Node(s).Parent);
        QCOMPARE(i.data().toString(), h.Text(h.Node(s).Name));
        QCOMPARE(m.index(i.row(), TProcessTreeModel::colPid, i.parent()).data().toInt(), h.Node(s).Pid);
        shown << s;
      }
      QCOMPARE(qint32(shown.size()), h.Count());
      QCOMPARE(qint32(rows.size()), h.Count());
      QCOMPARE(tree->Count()->text(), QStringLiteral("%1 &processes").arg(h.Count()));
    }
  }

  // "Show Process Tree" is in the list's popup, enabled while capturing
  // (the export commands wait for Pause), and opens one window at a time.
  void popupOpensOneWindow()
  {
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QMenu* menu = form.PopupMenuRichEdit();
    QAction* show = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == u"Show Process &Tree")
        show = a;
    QVERIFY(show);
    QCOMPARE(show->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    emit menu->aboutToShow();
    QVERIFY(show->isEnabled());
    QVERIFY(!form.MenuCopyToClipboard()->isEnabled());
    show->trigger();
    show->trigger();
    QCOMPARE(form.findChildren<TProcessTreeForm*>().size(), 1);
    QVERIFY(ProcessTreeOf(form)->windowTitle().contains(u"Wendle"));
  }

  // Esc and Ctrl+W close the tree's window, from the filter and from the
  // tree, and the main window stays; Ctrl+Q quits, as it does there.
  void treeWindowClosesByKey_data()
  {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("inFilter");
    QTest::newRow("Esc in the filter") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
    QTest::newRow("Esc in the tree") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+W in the filter") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+W in the tree") << int(Qt::Key_W) << int(Qt::ControlModifier) << false;
    QTest::newRow("Ctrl+Q in the tree") << int(Qt::Key_Q) << int(Qt::ControlModifier) << false;
  }
  void treeWindowClosesByKey()
  {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, inFilter);
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    QPointer<TProcessTreeForm> tree = ProcessTreeOf(form);
    QVERIFY(tree);
    QVERIFY(QTest::qWaitForWindowActive(tree));
    QWidget* pane = inFilter ? static_cast<QWidget*>(tree->Filter()) : tree->Tree();
    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());
    QTest::keyClicks(tree->Filter(), QStringLiteral("x"));  // a filter typed does not keep it open
    QTest::keyClick(pane, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(!tree);
    QCOMPARE(form.isVisible(), key != Qt::Key_Q);  // Ctrl+Q quits, as from the main window
  }

  // The main window's Exit with the tree open closes the tree too: a window
  // Qt only hid with it kept the program running with nothing on screen
  // (and the next start only woke that hidden one).
  void exitClosesTheTree()
  {
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    QPointer<TProcessTreeForm> tree = ProcessTreeOf(form);
    QVERIFY(tree);
    QVERIFY(QTest::qWaitForWindowExposed(tree));
    form.activateWindow();
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!form.isVisible());
    QTRY_VERIFY(!tree);
  }
};

QTEST_MAIN(TestProcessTree)
#include "tst_processtree.moc"
