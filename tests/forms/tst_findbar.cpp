#include "common/IsolatedConfig.h"
#include "common/QuietForm.h"
#include "common/ColumnMenu.h"
#include "common/TestPrograms.h"
#include "forms/EventListModel.h"
#include "forms/FindBar.h"
#include "ui_MainFM.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

namespace {
// The texts of one column, top row first.
QStringList Column(QTableView* lv, int column)
{
  QStringList texts;
  for (int row = 0; row < lv->model()->rowCount(); ++row)
    texts << lv->model()->index(row, column).data().toString();
  return texts;
}
}  // namespace

class TestFindBar : public QObject {
  Q_OBJECT

  // A shown quiet form holding, oldest first: BASH, CAT with a path, BASHFUL, BATCH.
  static void Fill(TQuietForm& f)
  {
    f.Send(QStringLiteral("Started"), QStringLiteral("bash"), 10);
    f.Send(QStringLiteral("Started"), QStringLiteral("cat"), 11, QStringLiteral("/usr/bin/cat"));
    f.Send(QStringLiteral("Stopped"), QStringLiteral("bashful"), 12);
    f.Send(QStringLiteral("Accessed"), QStringLiteral("batch"), 98765);  // a PID no date or time can hold
  }
  static void Type(TQuietForm& f, const QString& text)
  {
    QLineEdit* edit = f.Form->FindBar()->Edit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }

private slots:
  void initTestCase()
  {
    IsolateUserConfig();
    QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  }

  // Hidden at start; Ctrl+F takes its place from the list's bottom, Esc
  // gives it back, and the bar follows the window's size while open.
  void opensBelowTheListAndCloses()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    TFindBar* bar = f.Form->FindBar();
    QTableView* lv = f.ui().lvProcesses;
    QVERIFY(bar->isHidden());
    const QRect designed = lv->geometry();

    QTest::keyClick(f.ui().btnPause, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QVERIFY(bar->Edit()->hasFocus());
    QCOMPARE(lv->geometry().top(), designed.top());
    QVERIFY(lv->geometry().bottom() < bar->geometry().top());
    QCOMPARE(bar->geometry().bottom(), designed.bottom());
    QCOMPARE(bar->geometry().left(), designed.left());
    QCOMPARE(bar->geometry().width(), designed.width());

    const QRect listOpen = lv->geometry();
    f.Form->resize(f.Form->width() + 60, f.Form->height() + 40);
    QTRY_COMPARE(bar->geometry().bottom(), designed.bottom() + 40);
    QCOMPARE(bar->geometry().width(), designed.width() + 60);
    QCOMPARE(lv->geometry().height(), listOpen.height() + 40);
    f.Form->resize(f.Form->width() - 60, f.Form->height() - 40);
    QTRY_COMPARE(lv->geometry(), listOpen);

    QTest::keyClick(bar->Edit(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QCOMPARE(lv->geometry(), designed);
    QVERIFY(lv->hasFocus());
  }

  void narrowsRowsKeepingNumbers_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("count");
    const auto names = [](const char* list) { return QString::fromLatin1(list).split(u',', Qt::SkipEmptyParts); };
    QTest::newRow("word, any case") << "bash" << names("BASHFUL,BASH") << "2 matches";
    QTest::newRow("every word, in any column") << "BAsh stopped" << names("BASHFUL") << "1 match";
    QTest::newRow("a path") << "usr/BIN" << names("CAT") << "1 match";
    QTest::newRow("a process ID") << "98765" << names("BATCH") << "1 match";
    QTest::newRow("nothing matches") << "zsh" << names("") << "No matches";
    QTest::newRow("blanks only") << "   " << names("BATCH,BASHFUL,CAT,BASH") << "";
    QTest::newRow("regex, case ignored") << "/^ba(sh|tch)$/" << names("BATCH,BASH") << "2 matches";
    QTest::newRow("regex on another column") << "/^stop/" << names("BASHFUL") << "1 match";
    QTest::newRow("slashes as a word") << "/bin/" << names("CAT") << "1 match";
    QTest::newRow("broken regex shows all")
        << "/ba(/" << names("BATCH,BASHFUL,CAT,BASH") << "Not a regular expression: missing ): ba(";
    QTest::newRow("broken regex, long message")
        << "/ZED|zz[/" << names("BATCH,BASHFUL,CAT,BASH") << "Not a regular expression: missing ]: [";
    // What only backtracking can match is refused, not tried.
    QTest::newRow("a backreference")
        << "/(ba)\\1/" << names("BATCH,BASHFUL,CAT,BASH") << "Not a regular expression: invalid escape sequence: \\1";
    QTest::newRow("a lookahead")
        << "/ba(?=sh)/" << names("BATCH,BASHFUL,CAT,BASH") << "Not a regular expression: invalid perl operator: (?=";
  }
  void narrowsRowsKeepingNumbers()
  {
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    QFETCH(QString, count);
    TQuietForm f;
    QVERIFY(f.Show());
    Fill(f);
    QTableView* lv = f.ui().lvProcesses;
    f.Form->ShowFindBar(true);
    Type(f, typed);
    QTRY_COMPARE(Column(lv, colProcessName), names);
    QCOMPARE(f.Form->FindBar()->MatchCount()->text(), count);
    // However long the message, the field keeps room for what is typed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(f.Form->FindBar()->Edit()->width() >= f.Form->FindBar()->width() / 3);
    // Each row keeps its record's own number; the store keeps everything.
    for (int row = 0; row < lv->model()->rowCount(); ++row) {
      const int number = lv->model()->index(row, colNumber).data().toInt();
      for (int i = 0; i < f.Store().Count(); ++i)
        if (f.Store().At(i).Number == number)
          QCOMPARE(f.Store().At(i).ProcessName, names[row]);
    }
    QCOMPARE(f.Store().Count(), 4);

    f.Form->ShowFindBar(false);
    QTRY_COMPARE(Column(lv, colNumber), QStringList({"4", "3", "2", "1"}));
  }

  // Only what is shown is found: a word of a command line matches once its
  // column is shown, and no more once it is hidden again.
  void findsInShownColumnsOnly()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    Fill(f);
    auto snap = std::make_shared<TProcSnapshot>();
    snap->Pid = 20;
    snap->Name = QStringLiteral("python3");
    snap->CommandLine = QStringLiteral("python3 -m needle.server");
    TSWbemNamedValueSet context;
    context.Add(kEventTypeContextName, QStringLiteral("Started"));
    f.Form->OnObjectReady(
        *f.Form->Wmi().FSink,
        TSWbemObject::Event(QStringLiteral("__InstanceCreationEvent"), TSWbemObject::ProcessInstance(snap)), &context);
    QTableView* lv = f.ui().lvProcesses;
    f.Form->ShowFindBar(true);
    Type(f, QStringLiteral("needle"));
    QTRY_COMPARE(f.Form->FindBar()->MatchCount()->text(), QStringLiteral("No matches"));
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("Command Line")));
    QTRY_COMPARE(Column(lv, colProcessName), QStringList({"PYTHON3"}));
    QCOMPARE(Column(lv, 6), QStringList({"python3 -m needle.server"}));
    QCOMPARE(f.Form->FindBar()->MatchCount()->text(), QStringLiteral("1 match"));
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("Command Line")));
    QTRY_COMPARE(f.Form->FindBar()->MatchCount()->text(), QStringLiteral("No matches"));
    f.Form->ShowFindBar(false);
    QTRY_COMPARE(lv->model()->rowCount(), 5);
  }

  // An expression that backtracking takes exponential time over, on many
  // rows: each text is matched whole, and the rows found are exactly those
  // that match (the match in "AAA…AB A" stands at its end, after every
  // place where (a+)+ fails).
  void nestedRepetitionFindsExactlyItsRows()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    f.ui().EditMaxLineCount->setText(QStringLiteral("9999"));
    const QString run(28, u'a');
    const int rows = 3000;
    for (int i = 0; i < rows; ++i)
      f.Send(QStringLiteral("Started"), i % 3 ? run + QStringLiteral("b") : run + QStringLiteral("b a"), i + 2);
    QTableView* lv = f.ui().lvProcesses;
    QTRY_COMPARE(lv->model()->rowCount(), rows);
    f.Form->ShowFindBar(true);
    Type(f, QStringLiteral("/(a+)+$/"));
    QTRY_COMPARE(lv->model()->rowCount(), rows / 3);
    QCOMPARE(f.Form->FindBar()->MatchCount()->text(), QStringLiteral("%1 matches").arg(rows / 3));
    const QString found = run.toUpper() + QStringLiteral("B A");
    QCOMPARE(Column(lv, colProcessName), QStringList(rows / 3, found));
  }

  // While finding, every event is still taken in: a match shows at the top,
  // the rest only in the store; trimming and Clear reach the rows; a
  // selection stays at its row position as matches arrive.
  void followsTheStream()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    Fill(f);
    QTableView* lv = f.ui().lvProcesses;
    f.Form->ShowFindBar(true);
    Type(f, QStringLiteral("bash"));
    QTRY_COMPARE(lv->model()->rowCount(), 2);
    lv->selectRow(1);

    f.Send(QStringLiteral("Started"), QStringLiteral("zsh"), 20);
    f.Send(QStringLiteral("Started"), QStringLiteral("rbash"), 21);
    QCOMPARE(f.Store().Count(), 6);
    QTRY_COMPARE(Column(lv, colProcessName), QStringList({"RBASH", "BASHFUL", "BASH"}));
    QCOMPARE(Column(lv, colNumber), QStringList({"6", "3", "1"}));
    QCOMPARE(f.Form->FindBar()->MatchCount()->text(), QStringLiteral("3 matches"));
    QCOMPARE(lv->currentIndex().row(), 1);
    QCOMPARE(lv->selectionModel()->selectedRows().size(), 1);

    // A cap of 3 keeps RBASH, ZSH and BATCH: one match left.
    f.ui().EditMaxLineCount->setText(QStringLiteral("3"));
    f.Send(QStringLiteral("Stopped"), QStringLiteral("sh"), 22);
    QTRY_COMPARE(Column(lv, colProcessName), QStringList({"RBASH"}));
    QCOMPARE(f.Form->FindBar()->MatchCount()->text(), QStringLiteral("1 match"));

    QTest::mouseClick(f.ui().btnClear, Qt::LeftButton);
    QTRY_COMPARE(lv->model()->rowCount(), 0);
    QCOMPARE(f.Form->FindBar()->MatchCount()->text(), QStringLiteral("No matches"));
    f.Send(QStringLiteral("Started"), QStringLiteral("bash"), 30);
    f.Send(QStringLiteral("Started"), QStringLiteral("cat"), 31);
    QTRY_COMPARE(Column(lv, colNumber), QStringList({"1"}));

    // Ignore this Process takes the name of the record under the selection.
    f.Form->btnPauseClick();
    lv->selectRow(0);
    f.Form->MenuIgnoreProcessClick();
    QVERIFY(f.Form->NormalProcesses().IndexOf(QStringLiteral("BASH")) >= 0);
    QVERIFY(f.Form->NormalProcesses().IndexOf(QStringLiteral("CAT")) < 0);
  }

  // Ctrl+C copies the records of the rows shown and selected, not those at
  // the same places of the whole list.
  void copiesTheRowsItShows()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    Fill(f);
    QTableView* lv = f.ui().lvProcesses;
    f.Form->ShowFindBar(true);
    Type(f, QStringLiteral("bash"));
    QTRY_COMPARE(Column(lv, colProcessName), QStringList({"BASHFUL", "BASH"}));
    lv->setFocus();
    lv->selectionModel()->select(lv->model()->index(1, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(lv, Qt::Key_C, Qt::ControlModifier);
    QVERIFY2(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("1 - BASH Started ")),
             qPrintable(QGuiApplication::clipboard()->text()));
    QTest::keyClick(lv, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(lv, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("3 - BASHFUL Stopped ")));
    QVERIFY(lines[1].startsWith(QStringLiteral("1 - BASH Started ")));
  }

  // The real capture: a program started after the words were typed shows,
  // alone, as it starts and stops.
  void findsARealProgram()
  {
    TMainForm form;
    // The most rows a window keeps: the machine's other programs, a storm
    // of them included, must not push this one's rows out of the store.
    form.Controls().EditMaxLineCount->setText(QStringLiteral("9999"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TTestProgram prog(QStringLiteral("/bin/sleep"), QStringLiteral("wendle-find"));
    form.ShowFindBar(true);
    QTest::keyClicks(form.FindBar()->Edit(), prog.Name.toLower());
    QVERIFY(prog.Start({QStringLiteral("30")}));
    QTableView* lv = form.Controls().lvProcesses;
    QTRY_COMPARE_WITH_TIMEOUT(Column(lv, colEventType), QStringList({"Started"}), 5000);
    prog.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(Column(lv, colEventType), QStringList({"Stopped", "Started"}), 5000);
    QCOMPARE(Column(lv, colProcessId), QStringList({QString::number(prog.Pid), QString::number(prog.Pid)}));
    QCOMPARE(form.FindBar()->MatchCount()->text(), QStringLiteral("2 matches"));
  }
};

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
