/*
 * Drives the main window and its editor for the list of normal processes through clicks, keys and
 * input events, then checks the text, records, rows and names that result. Most main-window tests
 * build a fresh TQuietForm, call Show() and feed it with Send(); Store() is compared at once,
 * while the list's rows follow in batches and are mostly waited for with the QTRY macros. A modal
 * box blocks the call that opens it, so those tests first create a TOnModal whose callback works
 * the box, and check Seen once the call has returned.
 */
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "common/TestPrograms.h"
#include "common/QuietForm.h"
#include "forms/EventListModel.h"
#include "forms/ProcessListFM.h"
#include "ui_ProcessListFM.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QTableView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

namespace {
// Keeps row order, so a comparison checks sorting as well as content. An entry with empty text
// still counts as one item.
QStringList Items(QListWidget* lb)
{
  QStringList items;
  for (int i = 0; i < lb->count(); ++i)
    items << lb->item(i)->text();
  return items;
}
}  // namespace

// Qt Test runs the private slots in order of declaration and calls a slot once for each row its
// _data partner adds. Forms, editors and lists are locals of each test, so what can carry over is
// application-wide, such as the clipboard or a held Shift key.
class TestCommands : public QObject {
  Q_OBJECT
private slots:
  // Runs once before the first test; pauseAndResume expects window titles made with this name.
  void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Wendle")); }

  void pauseAndResume()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    f.Send(QStringLiteral("Started"), QStringLiteral("a"));
    QTest::mouseClick(f.ui().btnPause, Qt::LeftButton);
    QCOMPARE(f.ui().btnPause->text(), QStringLiteral("&Resume"));
    QCOMPARE(f.Form->windowTitle(), QStringLiteral("Wendle (paused)"));
    f.Send(QStringLiteral("Started"), QStringLiteral("dropped"));
    // A record sent while paused is dropped before it takes a number: the count and the last
    // number both stay at 1.
    QCOMPARE(f.Store().Count(), 1);
    QCOMPARE(f.Store().LastNumber(), 1);
    QTest::keyClick(f.ui().btnPause, Qt::Key_Space);  // the button has the focus
    QCOMPARE(f.ui().btnPause->text(), QStringLiteral("&Pause"));
    QCOMPARE(f.Form->windowTitle(), QStringLiteral("Wendle"));
    f.Send(QStringLiteral("Started"), QStringLiteral("b"));
    // Index 0 is the newest record, so "b", sent last, stands there and "a" has moved to 1.
    QCOMPARE(f.Store().At(0).Number, 2);  // no gap for what was dropped
    QCOMPARE(f.Store().At(0).ProcessName, QStringLiteral("B"));
  }

  void clear_data()
  {
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
  }
  // Clear empties the list and restarts the numbering but leaves the pause state alone, so each
  // row of data expects the button to read as it did before the click.
  void clear()
  {
    QFETCH(bool, paused);
    TQuietForm f;
    QVERIFY(f.Show());
    for (int i = 0; i < 3; ++i)
      f.Send(QStringLiteral("Started"), QStringLiteral("p"));
    // Pausing has to come after the three sends, since a paused form would drop them and leave
    // nothing to clear.
    if (paused)
      f.Form->btnPauseClick();
    QTest::mouseClick(f.ui().btnClear, Qt::LeftButton);
    QCOMPARE(f.ui().lvProcesses->model()->rowCount(), 0);
    QCOMPARE(f.Store().Paused(), paused);
    QCOMPARE(f.ui().btnPause->text(), paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    // Resume first, or the next record would be dropped and there would be no record to read at
    // index 0.
    if (paused)
      f.Form->btnPauseClick();
    f.Send(QStringLiteral("Started"), QStringLiteral("p"));
    // Three records came before Clear, so without the restart this number would be 4.
    QCOMPARE(f.Store().At(0).Number, 1);
  }

  void exitCloses()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    QVERIFY(f.Form->isVisible());
    QTest::mouseClick(f.ui().btnExit, Qt::LeftButton);
    QVERIFY(!f.Form->isVisible());
  }

  // Each row gives the field's text, the cursor position, what is typed there and an optional key
  // after it. The expected results keep the value within 1 to 9999.
  void lineCapKeys_data()
  {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("typed");  // characters typed at the cursor
    QTest::addColumn<int>("key");  // then this key, if not 0
    QTest::addColumn<QString>("result");
    QTest::newRow("letter") << "1000" << 4 << "a" << 0 << "1000";
    QTest::newRow("minus") << "1000" << 4 << "-" << 0 << "1000";
    QTest::newRow("space") << "1000" << 0 << " " << 0 << "1000";
    QTest::newRow("digit") << "100" << 3 << "5" << 0 << "1005";
    QTest::newRow("fifth digit") << "9999" << 4 << "9" << 0 << "9999";
    QTest::newRow("backspace") << "1000" << 4 << "" << int(Qt::Key_Backspace) << "100";
    QTest::newRow("delete") << "1234" << 0 << "" << int(Qt::Key_Delete) << "234";
    // Deleting the leading 1 of "1000" leaves "000", which is worth 0, so the field falls back to
    // the lowest cap, 1.
    QTest::newRow("delete to zeros") << "1000" << 0 << "" << int(Qt::Key_Delete) << "1";
    // An emptied field also becomes 1, so the cap never stays blank after a key.
    QTest::newRow("last digit removed") << "5" << 1 << "" << int(Qt::Key_Backspace) << "1";
    QTest::newRow("zero") << "" << 0 << "0" << 0 << "1";
    // "0042" is worth 42, which is in range, so the text is left as typed; only a value out of
    // range is rewritten.
    QTest::newRow("leading zeros stay") << "042" << 0 << "0" << 0 << "0042";
    QTest::newRow("up") << "1000" << 4 << "" << int(Qt::Key_Up) << "1001";
    QTest::newRow("down at the bottom") << "1" << 1 << "" << int(Qt::Key_Down) << "1";
    // The arrow keys stop at either end and do not wrap round.
    QTest::newRow("up at the top") << "9999" << 4 << "" << int(Qt::Key_Up) << "9999";
  }
  void lineCapKeys()
  {
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, result);
    TQuietForm f;
    QVERIFY(f.Show());
    QLineEdit* edit = f.ui().EditMaxLineCount;
    edit->setFocus();
    edit->setText(start);
    // Must follow setText(), which moves the cursor to the end of the text.
    edit->setCursorPosition(cursor);
    QTest::keyClicks(edit, typed);
    // A key of 0 means the row only types. keyClick sends both press and release, so whatever the
    // field does on release is done before the comparison.
    if (key)
      QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(edit->text(), result);
  }

  void lineCapRefusesClipboardKeys()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    QLineEdit* edit = f.ui().EditMaxLineCount;
    edit->setFocus();
    // Digits that would make a valid cap, so that a refusal is due to the key combination and not
    // to the characters pasted.
    QGuiApplication::clipboard()->setText(QStringLiteral("77"));
    edit->setText(QStringLiteral("1000"));
    // With everything selected, a paste would leave "77" and a cut would leave nothing, so either
    // one getting through changes the text.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("1000"));
    // Text that arrives otherwise (the edit's own menu) is normalised at the
    // next key release.
    edit->setText(QStringLiteral("00"));
    // The Right key edits nothing itself, so the change from "00" to "1" comes from the check made
    // as the key is released.
    QTest::keyClick(edit, Qt::Key_Right);
    QCOMPARE(edit->text(), QStringLiteral("1"));
  }

  // A character outside the Basic Multilingual Plane arrives as two UTF-16
  // units, by key or by input method; it is refused like any other.
  void lineCapRefusesCharactersBeyondTheBmp()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    QLineEdit* edit = f.ui().EditMaxLineCount;
    edit->setFocus();
    edit->setText(QStringLiteral("100"));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // Makes sure the string really holds two units; with one, the test would not reach the case it
    // is for.
    QCOMPARE(emoji.size(), 2);
    // Built by hand because both units have to arrive as the text of a single key event.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, emoji);
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, emoji);
    QApplication::sendEvent(edit, &release);
    QCOMPARE(edit->text(), QStringLiteral("100"));
    QInputMethodEvent commit;
    // A commit is filtered character by character, not refused as a whole: of the 7, the emoji and
    // the x, only the 7 is added to "100".
    commit.setCommitString(QStringLiteral("7") + emoji + QStringLiteral("x"));
    QApplication::sendEvent(edit, &commit);
    QCOMPARE(edit->text(), QStringLiteral("1007"));
  }

  // Enter, on the main keys or the keypad, works the focused button as Space
  // does.
  void enterWorksTheFocusedButton_data()
  {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
  }
  // Takes Pause, Clear and Exit in turn. Each effect is waited for, so the button may act after
  // the key event has returned.
  void enterWorksTheFocusedButton()
  {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    TQuietForm f;
    QVERIFY(f.Show());
    // Pause has the focus as soon as the window shows; the other two buttons must be given it.
    QVERIFY(f.ui().btnPause->hasFocus());
    QTest::keyClick(f.ui().btnPause, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(f.ui().btnPause->text(), QStringLiteral("&Resume"));
    f.Send(QStringLiteral("Started"), QStringLiteral("a"));
    f.ui().btnPause->click();
    f.Send(QStringLiteral("Started"), QStringLiteral("b"));
    // "a" came while paused and was dropped, "b" came after the click that resumed, so one record
    // proves both the pause and the resume.
    QCOMPARE(f.Store().Count(), 1);
    f.ui().btnClear->setFocus();
    QTest::keyClick(f.ui().btnClear, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(f.Store().Count(), 0);
    f.ui().btnExit->setFocus();
    QTest::keyClick(f.ui().btnExit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(!f.Form->isVisible());
  }

  // In the list, Home and End select the first and the last row; Tab goes
  // on to Pause and Shift+Tab comes back.
  void listKeys()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    for (int i = 0; i < 40; ++i)
      f.Send(QStringLiteral("Started"), QStringLiteral("p%1").arg(i));
    QTableView* lv = f.ui().lvProcesses;
    // The rows must have reached the model before selectRow(5), which would have no row to select
    // in an empty list.
    QTRY_COMPARE(lv->model()->rowCount(), 40);
    lv->setFocus();
    lv->selectRow(5);
    // Gives the row only if exactly one is selected, and -1 for none or several, so a key that
    // extended the selection would fail the comparison.
    auto selected = [lv] {
      const QModelIndexList rows = lv->selectionModel()->selectedRows();
      return rows.size() == 1 ? rows.first().row() : -1;
    };
    QTest::keyClick(lv, Qt::Key_End);
    QCOMPARE(selected(), 39);
    QCOMPARE(lv->currentIndex().row(), 39);
    QTest::keyClick(lv, Qt::Key_Home);
    QCOMPARE(selected(), 0);
    QCOMPARE(lv->currentIndex().row(), 0);
    QVERIFY(lv->hasFocus());
    QTest::keyClick(lv, Qt::Key_Tab);
    QVERIFY(f.ui().btnPause->hasFocus());
    QTest::keyClick(f.ui().btnPause, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(lv->hasFocus());
    // The test's Shift release went to the button focus left; let go of it
    // here so the next test's clicks are not Shift-clicks.
    QTest::keyRelease(lv, Qt::Key_Shift);
  }

  // Whatever a process is called, one record is one line of bounded size:
  // control characters are shown as escapes, a name keeps at most 255 bytes
  // and a path at most 4,095, in the store, the list and so the report.
  void intakeBoundsAndEscapes_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownPath");
    // Names are upper-cased but the n of the escape stays small, as in "X\n999"; paths keep their
    // case.
    QTest::newRow("forged line") << "x\n999 - sshd"
                                 << "/tmp/a\nb\tc"
                                 << "X\\n999 - SSHD"
                                 << "/tmp/a\\nb\\tc";
    QTest::newRow("escape sequence") << "\x1b[2Jx"
                                     << "/p"
                                     << "\\x1B[2JX"
                                     << "/p";
    // Every letter here is one byte, so 255 bytes are 255 letters.
    QTest::newRow("long name") << QString(131072, u'n') << "/p" << QString(255, u'N') << "/p";
    // The slash counts towards the limit: 1 + 4,094 letters make 4,095 bytes.
    QTest::newRow("long path") << "p"
                               << "/" + QString(8000, u'd') << "P"
                               << "/" + QString(4094, u'd');
  }
  void intakeBoundsAndEscapes()
  {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, shownName);
    QFETCH(QString, shownPath);
    TQuietForm f;
    QVERIFY(f.Show());
    // Turned off so that no name in the data can be dropped for being on the list of normal
    // processes.
    f.ui().cbHideNormalProcesses->setChecked(false);
    f.Send(QStringLiteral("Started"), name, 7, path);
    QCOMPARE(f.Store().Count(), 1);
    QCOMPARE(f.Store().At(0).ProcessName, shownName);
    QCOMPARE(f.Store().At(0).Path, shownPath);
    QTRY_COMPARE(f.Form->ListModel()->rowCount(), 1);
    QCOMPARE(f.Form->ListModel()->index(0, 1).data().toString(), shownName);
  }

  void upDownButtons()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    const auto buttons = f.ui().UpDownMaxCount->findChildren<QToolButton*>();
    QCOMPARE(buttons.size(), 2);
    // The buttons are told apart by their arrows, so the order findChildren() returns them in does
    // not matter.
    QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
    QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];
    QLineEdit* edit = f.ui().EditMaxLineCount;
    // One click reaches the limit and the second tries to pass it: 9998, 9999, 9999. The Down
    // button is tried the same way from 2.
    edit->setText(QStringLiteral("9998"));
    up->click();
    up->click();
    QCOMPARE(edit->text(), QStringLiteral("9999"));
    edit->setText(QStringLiteral("2"));
    down->click();
    down->click();
    QCOMPARE(edit->text(), QStringLiteral("1"));
  }

  void lowerCapTrimsAtNextEvent()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    for (int i = 0; i < 20; ++i)
      f.Send(QStringLiteral("Started"), QStringLiteral("p"), i);
    f.ui().EditMaxLineCount->setText(QStringLiteral("5"));
    // Changing the cap removes nothing by itself; all 20 records stay until another one arrives.
    QCOMPARE(f.Store().Count(), 20);
    f.Send(QStringLiteral("Started"), QStringLiteral("p"), 99);
    // The new record makes 21, and 16 are removed from the old end, which leaves the one with
    // process ID 99 at index 0.
    QCOMPARE(f.Store().Count(), 5);
    QTRY_COMPARE(f.ui().lvProcesses->model()->rowCount(), 5);
    QCOMPARE(f.Store().At(0).ProcessID, 99);
  }

  void popupEnabledOnlyWhilePaused()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    QMenu* menu = f.Form->PopupMenuRichEdit();
    // Goes through both changes, into pause and out of it, so a command that stayed enabled after
    // resuming would be noticed.
    for (bool paused : {false, true, false}) {
      // btnPauseClick() toggles, so it is called only when the state differs from the one wanted.
      if (f.Store().Paused() != paused)
        f.Form->btnPauseClick();
      // popup() returns at once, where exec() would block until the menu closed and leave no
      // chance to look at its actions.
      menu->popup(f.Form->mapToGlobal(QPoint(50, 80)));
      QTRY_VERIFY(menu->isVisible());
      // The designed commands; the windows added after them open at any time.
      const QList<QAction*> actions = menu->actions();
      for (QAction* a : actions.mid(0, 5))
        QCOMPARE(a->isEnabled(), paused);
      for (QAction* a : actions.mid(5))
        QVERIFY(a->isEnabled());
      // Closed so that the next turn opens the menu afresh in the other state.
      menu->hide();
    }
  }

  void kindBoxesDropFutureEventsOnly()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    f.Send(QStringLiteral("Started"), QStringLiteral("a"));
    // The box starts checked, so this click turns Started events off: "b" is dropped, while the
    // Stopped event for "c" is still taken.
    f.ui().cbShowAppStart->click();
    f.Send(QStringLiteral("Started"), QStringLiteral("b"));
    f.Send(QStringLiteral("Stopped"), QStringLiteral("c"));
    QCOMPARE(f.Store().Count(), 2);
    QCOMPARE(f.Store().At(1).ProcessName, QStringLiteral("A"));  // still listed
    // "b" used up no number, so "c" follows "a" as 2.
    QCOMPARE(f.Store().At(0).Number, 2);
  }

  void hideNormalProcesses()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    QVERIFY(f.Form->NormalProcesses().Contains(QStringLiteral("SVCHOST.EXE")));  // the defaults
    // The list holds this name in capitals; the small letters sent here still match it.
    f.Send(QStringLiteral("Started"), QStringLiteral("svchost.exe"));
    QCOMPARE(f.Store().Count(), 0);
    QVERIFY(f.ui().btnEditProcessList->isEnabled());
    f.ui().cbHideNormalProcesses->click();
    QVERIFY(!f.ui().btnEditProcessList->isEnabled());
    f.Send(QStringLiteral("Started"), QStringLiteral("svchost.exe"));
    QCOMPARE(f.Store().Count(), 1);
    // The record hidden earlier took no number, so this one is the first.
    QCOMPARE(f.Store().At(0).Number, 1);
    f.ui().cbHideNormalProcesses->click();
    QVERIFY(f.ui().btnEditProcessList->isEnabled());
    QCOMPARE(f.Store().Count(), 1);  // rows already listed stay
  }

  // Follows the names added by the menu command with no row, one row, a row already listed and
  // several rows selected, and then checks that the new entries take effect.
  void ignoreThisProcess()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    f.Send(QStringLiteral("Started"), QStringLiteral("newprog"));
    f.Send(QStringLiteral("Started"), QStringLiteral("svchost.exe"));  // hidden
    f.Send(QStringLiteral("Started"), QStringLiteral("other"));
    f.Send(QStringLiteral("Started"), QStringLiteral("third"));
    TNormalProcessList& list = f.Form->NormalProcesses();
    const qsizetype before = list.Count();
    f.Form->btnPauseClick();
    f.Form->MenuIgnoreProcess()->trigger();  // no row selected
    QCOMPARE(list.Count(), before);
    // Three rows, not four: svchost.exe was hidden. They must be there before one can be selected.
    QTRY_COMPARE(f.ui().lvProcesses->model()->rowCount(), 3);  // the list's batch
    // The newest is on top, so "third" is row 0, "other" row 1 and "newprog" row 2.
    f.ui().lvProcesses->selectRow(2);
    f.Form->MenuIgnoreProcess()->trigger();
    QCOMPARE(list.Count(), before + 1);
    QVERIFY(list.Contains(QStringLiteral("NEWPROG")));
    QCOMPARE(f.Store().Count(), 3);  // its rows stay
    f.Form->MenuIgnoreProcess()->trigger();  // already listed
    QCOMPARE(list.Count(), before + 1);
    // With several rows selected (Ctrl+A, Shift+arrows) each one's name.
    f.ui().lvProcesses->selectAll();
    f.Form->MenuIgnoreProcess()->trigger();
    // Three names are selected, but NEWPROG is already listed, so only two are added to the
    // earlier one.
    QCOMPARE(list.Count(), before + 3);
    QVERIFY(list.Contains(QStringLiteral("OTHER")) && list.Contains(QStringLiteral("THIRD")));
    // Resumed first, so that the next record is dropped because of its name and not because of the
    // pause.
    f.Form->btnPauseClick();
    f.Send(QStringLiteral("Stopped"), QStringLiteral("NewProg"));
    QCOMPARE(f.Store().Count(), 3);
  }

  // Loads the list from text three ways: with names, from a null string, which brings back the 15
  // defaults, and from a single line break, which is a list of one blank name and not a missing
  // list.
  void storageNotifications()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    f.Form->LoadNormalProcessList(QStringLiteral("explorer.exe\nzz\n"));
    // Lines may end in a plain line feed when read, but the text is always given back with CR LF.
    QCOMPARE(f.Form->NormalProcesses().Text(), QStringLiteral("explorer.exe\r\nzz\r\n"));
    f.Send(QStringLiteral("Started"), QStringLiteral("EXPLORER.EXE"));
    QCOMPARE(f.Store().Count(), 0);
    f.Form->LoadNormalProcessList(QString());
    QCOMPARE(f.Form->NormalProcesses().Count(), 15);
    f.Form->LoadNormalProcessList(QStringLiteral("\r\n"));
    QCOMPARE(f.Form->NormalProcesses().Names(), QStringList{QString()});
  }

  // --- the editor --------------------------------------------------------

  void editorOkAtOnceChangesNothing()
  {
    TNormalProcessList list;
    // Neither sorted nor all in capitals, so any sorting or upper-casing on the way through the
    // editor would show in the comparison.
    list.SetText(QStringLiteral("b\r\nA\r\nexplorer.exe\r\n"));
    const QString before = list.Text();
    // Has to exist before EditProcessList(), which returns only once the editor is closed.
    TOnModal ok([](QWidget* w) { static_cast<TFormProcessList*>(w)->Controls().btnOK->click(); });
    EditProcessList(list);
    // An unchanged list would also result if the callback never ran; Seen rules that out.
    QVERIFY(ok.Seen);
    QCOMPARE(list.Text(), before);
  }

  void editorRestoreDefaults_data()
  {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("cancel") << false;
    QTest::newRow("ok") << true;
  }
  void editorRestoreDefaults()
  {
    QFETCH(bool, confirm);
    TNormalProcessList list;
    list.SetText(QStringLiteral("ONLY.EXE\r\n"));
    TOnModal act([confirm](QWidget* w) {
      Ui::FormProcessList& c = static_cast<TFormProcessList*>(w)->Controls();
      c.btnRestore->click();
      // Restore fills the editor's own list at once; the caller's list takes the names over only
      // if OK follows.
      QCOMPARE(c.lbProcessList->count(), 15);
      (confirm ? c.btnOK : c.btnCancel)->click();
    });
    EditProcessList(list);
    QVERIFY(act.Seen);
    if (confirm) {
      TNormalProcessList defaults;
      RestoreDefaultProcessList(defaults);
      // Compared with a freshly restored list, so this test need not repeat the default names.
      QCOMPARE(list.Names(), defaults.Names());
    } else {
      QCOMPARE(list.Names(), QStringList{"ONLY.EXE"});
    }
  }

  void editorEscapeDiscards()
  {
    TNormalProcessList list;
    list.SetText(QStringLiteral("A\r\nB\r\n"));
    TOnModal act([](QWidget* w) {
      Ui::FormProcessList& c = static_cast<TFormProcessList*>(w)->Controls();
      c.lbProcessList->setFocus();
      c.lbProcessList->selectAll();
      QTest::keyClick(c.lbProcessList, Qt::Key_Delete);
      // The names are gone from the editor here, yet Escape leaves the caller's A and B in place,
      // because the editor works on a copy.
      QCOMPARE(c.lbProcessList->count(), 0);
      QTest::keyClick(w, Qt::Key_Escape);
    });
    EditProcessList(list);
    QVERIFY(act.Seen);
    QCOMPARE(list.Names(), QStringList({"A", "B"}));
  }

  // Each case starts from ZED.EXE and A.EXE, given in that order; the results are sorted and hold
  // no name twice.
  void editorAdds_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("result");
    QTest::newRow("upper-cased") << "notepad.exe" << QStringList{"A.EXE", "NOTEPAD.EXE", "ZED.EXE"};
    QTest::newRow("present in other case") << "a.exe" << QStringList{"A.EXE", "ZED.EXE"};
    QTest::newRow("blanks trimmed") << "  CALC.EXE  " << QStringList{"A.EXE", "CALC.EXE", "ZED.EXE"};
    // Blanks alone are trimmed to an empty name, which is still added and sorts first.
    QTest::newRow("blank entry") << "   " << QStringList{"", "A.EXE", "ZED.EXE"};
  }
  void editorAdds()
  {
    QFETCH(QString, typed);
    QFETCH(QStringList, result);
    TFormProcessList editor;
    editor.SetItemsText(QStringLiteral("ZED.EXE\r\nA.EXE\r\n"));
    editor.show();
    // Copied out by the callback, because the field belongs to the box and Return closes that.
    QString shownInField;
    TOnModal type(
        [&](QWidget* w) {
          auto* field = w->findChild<QLineEdit*>();
          QCOMPARE(field->maxLength(), 255);
          QTest::keyClicks(field, typed);
          shownInField = field->text();
          QTest::keyClick(field, Qt::Key_Return);
        },
        &editor);
    QTest::mouseClick(editor.Controls().btnAdd, Qt::LeftButton);
    QVERIFY(type.Seen);
    // Capitals appear while typing, but the blanks round "CALC.EXE" are still in the field; they
    // are trimmed only when the entry is accepted.
    QCOMPARE(shownInField, typed.toUpper());
    QCOMPARE(Items(editor.Controls().lbProcessList), result);
  }

  void editorDeletesSelection()
  {
    TFormProcessList editor;
    editor.SetItemsText(QStringLiteral("A\r\nB\r\nC\r\nD\r\nE\r\n"));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QListWidget* lb = editor.Controls().lbProcessList;
    for (int row : {0, 2, 4}) {
      const QRect r = lb->visualItemRect(lb->item(row));
      // The plain click selects row 0 alone, and the Ctrl-clicks add rows 2 and 4 to it, which
      // gives a selection with gaps.
      QTest::mouseClick(lb->viewport(), Qt::LeftButton, row == 0 ? Qt::NoModifier : Qt::ControlModifier, r.center());
    }
    QCOMPARE(lb->selectedItems().size(), 3);
    QTest::keyClick(lb, Qt::Key_Delete);
    // Rows move up as others go, so removing 0, 2 and 4 by their first numbers in rising order
    // would take the wrong ones; B and D must be left.
    QCOMPARE(Items(lb), QStringList({"B", "D"}));
    lb->clearSelection();
    QTest::mouseClick(editor.Controls().btnDelete, Qt::LeftButton);  // nothing selected
    QCOMPARE(lb->count(), 2);
  }

  void editorInsertKeyOnlyOnTheList()
  {
    TFormProcessList editor;
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      // Made anew for each turn, so Seen tells whether this key press opened the box and not an
      // earlier one.
      TOnModal cancel([](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, &editor);
      editor.Controls().lbProcessList->setFocus();
      QTest::keyClick(editor.Controls().lbProcessList, Qt::Key_Insert, mods);
      QVERIFY(cancel.Seen);
    }
    // Still rejects the box if one does open, so the test would fail at the check below and not
    // hang.
    TOnModal none([](QWidget* w) { static_cast<QDialog*>(w)->reject(); }, &editor);
    editor.Controls().btnAdd->setFocus();
    // The box opens within the key press itself, as the cases above show:
    // once the key is handled, a box would have been seen.
    QTest::keyClick(editor.Controls().btnAdd, Qt::Key_Insert);
    QVERIFY(!none.Seen);
  }

  void inputBoxMeasures()
  {
    // 320 x 13 letters: x = 6, y = 13.
    TInputBoxLayout l = InputBoxLayout(QPoint(6, 13), QSize(100, 13), 21);
    // The width is 180 quarters of x: 180 * 6 / 4 = 270. Margins of 12 on both sides leave 246 for
    // the label and the field.
    QCOMPARE(l.ClientWidth, 270);
    QCOMPARE(l.LabelPos, QPoint(12, 13));
    QCOMPARE(l.LabelMaxWidth, 246);
    QCOMPARE(l.Field, QRect(12, 31, 246, 21));
    // The buttons are centred as a pair: 57 + 75 + a gap of 6 + 75 + 57 = 270.
    QCOMPARE(l.OkButton, QRect(57, 67, 75, 23));
    QCOMPARE(l.CancelButton, QRect(138, 67, 75, 23));
    QCOMPARE(l.ClientHeight, 103);
    // 270 x 13: x = 5, halves round up.
    l = InputBoxLayout(QPoint(270 / 52, 13), QSize(100, 13), 21);
    QCOMPARE(l.ClientWidth, 225);
    // 75 at x = 6 becomes 62.5 at x = 5, rounded up to 63; in the same way the left edge goes from
    // 57 to 47.5 and so to 48.
    QCOMPARE(l.OkButton.width(), 63);
    QCOMPARE(l.OkButton.x(), 48);
    QCOMPARE(l.CancelButton.x(), 115);
    // 14 * 13 / 8 is 22.75, which MulDiv rounds to the nearest whole number; integer division
    // would give 22.
    QCOMPARE(MulDiv(14, 13, 8), 23);
  }

  void inputBoxFollowsItsFont()
  {
    QString value = QStringLiteral("keep");
    QSize client;
    TOnModal look([&](QWidget* w) {
      client = w->size();
      QCOMPARE(w->windowTitle(), QStringLiteral("Add Process"));
      static_cast<QDialog*>(w)->reject();
    });
    // A rejected box returns false and leaves the caller's value as it was.
    QVERIFY(!InputProcessName(QStringLiteral("Add Process"), QStringLiteral("Enter Process Name:"), value));
    QCOMPARE(value, QStringLiteral("keep"));
    const QPoint ave = GetAveCharSize(QApplication::font());
    // Worked out from the font in use, so the test holds whatever font the machine has.
    QCOMPARE(client.width(), MulDiv(180, ave.x(), 4));
  }

  // Uses the real TMainForm, not the quiet one, because the record has to come from the form's own
  // capture of a running program.
  void captureGoesOnWhileEditing()
  {
    TMainForm form;
    form.show();
    TTestProgram prog(QStringLiteral("/bin/sleep"));
    bool seen = false;
    TOnModal watch([&](QWidget* w) {
      // Started from inside the callback, so its record can only arrive while the editor is open.
      QVERIFY(prog.Start({QStringLiteral("30")}));
      // A child of the dialog, so the polling ends with it and cannot touch a closed box.
      QTimer* poll = new QTimer(w);
      QObject::connect(poll, &QTimer::timeout, w, [&, w] {
        const TEventStore& s = form.Store();
        for (int i = 0; i < s.Count(); ++i)
          if (s.At(i).ProcessID == prog.Pid)
            seen = true;
        if (seen)
          static_cast<QDialog*>(w)->reject();
      });
      poll->start(20);
      // Gives up after 6 seconds: a missed event then fails the last check, where the click below
      // would otherwise never return.
      QTimer::singleShot(6000, w, [w] { static_cast<QDialog*>(w)->reject(); });
    });
    QTest::mouseClick(form.Controls().btnEditProcessList, Qt::LeftButton);
    QVERIFY(watch.Seen);
    QVERIFY(seen);
  }
};

// Written out in place of QTEST_MAIN so that the tests run under TApplication and the user's
// configuration is set aside before that object is built. The result of qExec() becomes the exit
// code, which is not 0 if a test fails.
int main(int argc, char** argv)
{
  IsolateUserConfig();
  TApplication app(argc, argv);
  TestCommands test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_commands.moc"
