// The main window without the mouse and without sight: its keys, the names
// a screen reader announces, colours readable on a dark list and in a dark
// About box, and a word when no program can show the help.
#include "common/FakeProc.h"
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "common/ProcessEvents.h"
#include "export/RtfWriter.h"
#include "forms/AboutFM.h"
#include "forms/EventListDelegate.h"
#include "forms/EventListModel.h"
#include "forms/MainAccess.h"
#include "forms/MainFM.h"
#include "platform/help/HelpWindow.h"
#include "platform/ui/Contrast.h"
#include "ui_AboutFM.h"
#include "ui_MainFM.h"

#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTextBrowser>
#include <QtTest>

namespace {
// A main window on a quiet fake /proc with one record of each kind:
// row 0 "3 - PROG3 Stopped", row 1 "2 - PROG2 Accessed", row 2 "1 - PROG1 Started".
struct TForm {
  // With an empty settings path the form has no file of the test's own; ctrlQQuitsAndSaves()
  // passes one to carry settings from one form to the next.
  explicit TForm(const QString& settingsFile = {})
  {
    FProc.Write(TFakeProcess{});
    TMainFormOptions o;
    o.ProcRoot = FProc.Root();
    o.SettingsFile = settingsFile;
    Form = std::make_unique<TMainForm>(o);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    int pid = 1;
    // The events are handed straight to the form's handler, with the kind in the context as the
    // sink would receive it. Each new record goes to the top, so the kinds appear in reverse:
    // Stopped, sent last with pid 3, is row 0.
    for (const char* kind : {"Started", "Accessed", "Stopped"}) {
      TSWbemNamedValueSet context;
      context.Add(kEventTypeContextName, QString::fromLatin1(kind));
      Form->OnObjectReady(*Form->Wmi().FSink,
                          MakeProcessEvent(QStringLiteral("prog%1").arg(pid), QStringLiteral("/opt/prog"), pid),
                          &context);
      ++pid;
    }
    QTRY_COMPARE(Form->ListModel()->rowCount(), int(Form->Store().Count()));  // rows come in batches
  }
  Ui::MainForm& ui() { return Form->Controls(); }

  // Declared before Form and so destroyed after it: the fake /proc stays in place for as long as
  // the window may read it.
  TFakeProc FProc;
  std::unique_ptr<TMainForm> Form;
};

// Gives an empty string when Qt has no accessible interface for the object, so a caller sees that
// as a missing name.
QString AccessibleText(QObject* o, QAccessible::Text t)
{
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
  return iface ? iface->text(t) : QString();
}

// Every control a user can reach in `window` has a name worth announcing.
void EveryControlIsNamed(QWidget* window)
{
  int controls = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Buttons are kept even when they take no focus, because the mouse can still reach them. Other
    // widgets without focus, such as plain labels, are passed over.
    if (!w->isVisibleTo(window) || (w->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(w)))
      continue;
    if (w->inherits("QScrollBar") || w->parentWidget()->inherits("QHeaderView") || w->inherits("QHeaderView"))
      continue;  // parts of the list, named by Qt
    ++controls;
    const QString name = AccessibleText(w, QAccessible::Name).trimmed();
    // "..." counts as no name, since it says nothing when read aloud.
    QVERIFY2(!name.isEmpty() && name != u"...", qPrintable(w->objectName() + u' ' + w->metaObject()->className()));
  }
  // Without this, a window in which no control was found would pass.
  QVERIFY(controls > 0);
}

// Gives the colour a cell's text is drawn in: the delegate's own if it has one for the cell,
// otherwise the palette's. An invalid colour means the list is not using the expected delegate.
QColor ColourOf(QTableView* view, int row, int column)
{
  auto* delegate = dynamic_cast<TEventListDelegate*>(view->itemDelegate());
  if (!delegate)
    return {};
  return delegate->TextColor(row, column).value_or(view->palette().color(QPalette::Text));
}

// Sets just the roles these tests look at; the others come from the application's palette. Link is
// included because the About box takes its dark colours from it.
QPalette DarkPalette()
{
  QPalette p;
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
    p.setColor(role, QColor(0x23, 0x26, 0x29));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(role, QColor(0xfc, 0xfc, 0xfc));
  p.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
  return p;
}
}  // namespace

class TestAccess : public QObject {
  Q_OBJECT
private slots:
  // Has to run before the first form is built, as a form may read the user's settings when it
  // starts.
  void initTestCase()
  {
    IsolateUserConfig();
    QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  }

  void ctrlASelectsAndCtrlCCopiesTheSelectedRowsAsTheReport()
  {
    TForm f;
    QTableView* list = f.ui().lvProcesses;
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list->selectionModel()->selectedRows().size(), 3);

    // A click selects one row; Ctrl+click adds another.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(f.Form->ListModel()->index(2, 1)).center());
    // Row 2 was clicked first and row 0 second, yet the copy is compared with rows 0 and 2 in that
    // order: it follows the list, not the order of the clicks.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualRect(f.Form->ListModel()->index(0, 1)).center());
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const TReport expected = BuildReport(f.Form->Store(), {0, 2});
    QCOMPARE(data->text(), expected.PlainText());
    QVERIFY(data->text().startsWith(QStringLiteral("3 - PROG3 Stopped ")));
    QVERIFY(data->text().contains(QStringLiteral("\n1 - PROG1 Started ")));
    // The row between the two selected ones must not slip in, as it would if the selection were
    // taken as a range.
    QVERIFY(!data->text().contains(QStringLiteral("PROG2")));
    // The copy carries the coloured form too, byte for byte what the RTF writer makes of the same
    // rows.
    QCOMPARE(data->data(QStringLiteral("text/rtf")), WriteRtf(expected.Runs()));

    // In the line-cap edit the keys stay the edit's (which refuses them):
    // neither the rows nor the clipboard change.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    f.ui().EditMaxLineCount->setFocus();
    QTest::keyClick(f.ui().EditMaxLineCount, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(f.ui().EditMaxLineCount, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);
    // The value is checked as well, so the keys can't have typed anything into the edit.
    QCOMPARE(f.ui().EditMaxLineCount->text(), QStringLiteral("1000"));

    // Nothing selected: nothing copied.
    list->clearSelection();
    // Focus goes back to the list so that the key reaches the copy command; the marker text on the
    // clipboard then shows that the command left it alone.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
  }

  // Shift+F10 opens the list's menu, as the Menu key does.
  void shiftF10OpensTheListMenu()
  {
    TForm f;
    f.Form->btnPauseClick();
    QTableView* list = f.ui().lvProcesses;
    list->setFocus();
    list->setCurrentIndex(f.Form->ListModel()->index(1, 0));
    QMenu* menu = f.Form->PopupMenuRichEdit();
    // Hidden beforehand, so the check after the key press shows that the key opened it.
    QVERIFY(!menu->isVisible());
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    // Polls, as the menu may open only once the event loop has run.
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(menu->actions().first()->isEnabled());
    // Closes the menu so that it isn't still open when the form is destroyed.
    menu->hide();
  }

  void ctrlQQuitsAndSaves()
  {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
    TForm f(file);
    f.ui().cbShowAppStop->setChecked(false);
    f.ui().btnPause->setFocus();
    // The key is sent to a button, not to the window, which shows that the shortcut works from
    // whichever control has the focus.
    QTest::keyClick(f.ui().btnPause, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!f.Form->isVisible());
    // The first form is destroyed before the second is built, so what the second one shows can
    // only have come through the settings file.
    f.Form.reset();
    TForm again(file);
    QVERIFY(!again.ui().cbShowAppStop->isChecked());  // saved as Exit saves
  }

  void everyControlHasAnAccessibleName()
  {
    TForm f;
    EveryControlIsNamed(f.Form.get());
    // The label's buddy is what gives the edit its name: a screen reader announces the label's
    // text for it, colon included.
    QCOMPARE(f.ui().lblMaxLineCount->buddy(), f.ui().EditMaxLineCount);
    QCOMPARE(AccessibleText(f.ui().EditMaxLineCount, QAccessible::Name), QStringLiteral("Maximum line count:"));
    QCOMPARE(AccessibleText(f.ui().btnEditProcessList, QAccessible::Name),
             QStringLiteral("Edit Normal Processes List"));
    QVERIFY(!AccessibleText(f.ui().lvProcesses, QAccessible::Name).isEmpty());
    QVERIFY(!AccessibleText(f.ui().lvProcesses, QAccessible::Description).isEmpty());

    // The up-down's two arrow buttons, as a screen reader walks to them.
    QAccessibleInterface* upDown = QAccessible::queryAccessibleInterface(f.ui().UpDownMaxCount);
    QVERIFY(upDown);
    QCOMPARE(upDown->text(QAccessible::Name), QStringLiteral("Maximum line count"));
    QStringList buttons;
    // The arrows are not widgets of their own, so EveryControlIsNamed() can't see them; they are
    // reached as accessible children, Up first.
    for (int i = 0; i < upDown->childCount(); ++i)
      buttons << upDown->child(i)->text(QAccessible::Name);
    QCOMPARE(buttons, (QStringList{"Up", "Down"}));

    TAboutForm about(f.Form.get());
    // Shown first, so that the check sees the box as a user would.
    about.show();
    EveryControlIsNamed(&about);
  }

  void eventColoursStayReadableOnADarkList()
  {
    TForm f;
    QTableView* list = f.ui().lvProcesses;
    const int type = colEventType;
    // The row numbers follow from TForm, which leaves the latest event on top.
    const QList<std::pair<int, TColor>> rows{{0, kStoppedColor}, {1, kAccessedColor}, {2, kStartedColor}};

    // Checked on its own, because ColourOf() would otherwise return an invalid colour and the
    // comparisons below would fail without saying why.
    QVERIFY(dynamic_cast<TEventListDelegate*>(list->itemDelegate()));
    // A light list: the colours as specified.
    QVERIFY(!IsDark(list->palette().color(QPalette::Base)));
    for (const auto& [row, colour] : rows)
      QCOMPARE(ColourOf(list, row, type), ToQColor(colour));

    // A dark list: the same hues, lighter, readable.
    list->setPalette(DarkPalette());
    // Read back from the list, so the contrast is measured against the background actually in use.
    const QColor base = list->palette().color(QPalette::Base);
    for (const auto& [row, colour] : rows) {
      const QColor shown = ColourOf(list, row, type);
      QVERIFY2(ContrastRatio(shown, base) >= 4.5, qPrintable(shown.name()));
      // Two outcomes are right: a colour that already reaches 4.5 must not be touched, and one
      // that falls short must become lighter. Deciding by the same ratio keeps the test valid if a
      // specified colour changes.
      if (ContrastRatio(ToQColor(colour), base) >= 4.5)
        QCOMPARE(shown, ToQColor(colour));  // readable already: as specified
      else
        QVERIFY2(shown.lightness() > ToQColor(colour).lightness(), qPrintable(shown.name()));
      // Keeping the hue lets a user still recognise the kind of event by its colour.
      QCOMPARE(shown.hslHue(), ToQColor(colour).hslHue());
    }
    // Text that was readable stays as it was.
    QCOMPARE(ColourOf(list, 0, colNumber), QColor(0xfc, 0xfc, 0xfc));
    // The report, printed on white, keeps the specified colours.
    const std::vector<TReportLine> report = BuildReport(f.Form->Store()).Runs();
    QCOMPARE(report.size(), size_t(3));
    // Run 0 is the number and the name, run 1 the event word with its colour.
    QCOMPARE(report.front().at(1).Color, std::optional<TColor>(kStoppedColor));
  }

  void contrastRules_data()
  {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("blue on white") << QColor(0, 0, 255) << QColor(Qt::white) << true;
    // By the WCAG formula this green reaches only about 2.1 on white and is kept all the same: on
    // a light background colours stay as specified, whatever their contrast.
    QTest::newRow("green on white (kept, light list)") << QColor(51, 204, 0) << QColor(Qt::white) << true;
    QTest::newRow("blue on black") << QColor(0, 0, 255) << QColor(Qt::black) << false;
    QTest::newRow("navy on dark grey") << QColor(0, 0, 128) << QColor(0x31, 0x36, 0x3b) << false;
    // Red on black has a ratio of 0.2626 / 0.05, about 5.25, so it may stay. On the dark grey of
    // the next row it drops to about 3.8 and has to change.
    QTest::newRow("red on black (readable already)") << QColor(255, 0, 0) << QColor(Qt::black) << true;
    QTest::newRow("red on dark grey") << QColor(255, 0, 0) << QColor(0x23, 0x26, 0x29) << false;
    QTest::newRow("yellow on black (readable already)") << QColor(255, 255, 0) << QColor(Qt::black) << true;
    QTest::newRow("grey on dark grey") << QColor(0x60, 0x60, 0x60) << QColor(0x40, 0x40, 0x40) << false;
  }

  void contrastRules()
  {
    QFETCH(QColor, colour);
    QFETCH(QColor, background);
    QFETCH(bool, unchanged);
    const QColor shown = ReadableOn(colour, background);
    QCOMPARE(shown == colour, unchanged);
    // The ratio is demanded on dark backgrounds only; the green row would fail it on white.
    if (IsDark(background))
      QVERIFY2(ContrastRatio(shown, background) >= 4.5, qPrintable(shown.name()));
    // A check on the measure itself: black on white is (1 + 0.05) / (0 + 0.05) = 21, the highest
    // ratio there is.
    QCOMPARE(qRound(ContrastRatio(Qt::black, Qt::white)), 21);
  }

  void aboutTitleAndLinksFollowADarkPalette()
  {
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the slots that follow.
    const QPalette previous = QApplication::palette();
    {
      TAboutForm light;
      // On a light palette the title and the two links have fixed colours, navy and blue.
      QCOMPARE(light.Controls().lblTitle->palette().color(QPalette::WindowText), QColor(0, 0, 128));
      QCOMPARE(light.Controls().lblURL->palette().color(QPalette::WindowText), QColor(0, 0, 255));
      QCOMPARE(light.Controls().lblEmail->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    }
    QApplication::setPalette(DarkPalette());
    {
      // Built only after the palette has changed, so it picks its colours on the dark background
      // from the start.
      TAboutForm dark;
      const QColor window = dark.palette().color(QPalette::Window);
      for (QLabel* label : {dark.Controls().lblTitle, dark.Controls().lblURL, dark.Controls().lblEmail}) {
        const QColor c = label->palette().color(QPalette::WindowText);
        // In the dark all three labels take one colour, the palette's link colour, adjusted if
        // needed to be readable on the window.
        QCOMPARE(c, ReadableOn(DarkPalette().color(QPalette::Link), window));
        QVERIFY2(ContrastRatio(c, window) >= 4.5, qPrintable(label->objectName()));
      }
    }
    QApplication::setPalette(previous);
  }

  // The offscreen desktop has no program for the help: F1 never does
  // nothing. Without a help file it says the help is not installed; with
  // the pages beside the program it shows them in the program's own window.
  void helpWithoutALauncherStillShows()
  {
    TForm f;
    const QString base = QCoreApplication::applicationDirPath() + u'/'
        + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    {
      TModalAnswer missing;
      QTest::keyClick(f.ui().btnPause, Qt::Key_F1);
      QCOMPARE(missing.Shown, 1);  // no help file beside this program
      QVERIFY2(missing.Text.contains(QStringLiteral("not installed")) && missing.Text.contains(base + QStringLiteral(".chm")),
               qPrintable(missing.Text));
    }
    QFile chm(base + QStringLiteral(".chm"));
    QVERIFY(chm.open(QIODevice::WriteOnly));
    chm.close();
    QDir().mkpath(base + QStringLiteral("-help"));
    QFile index(base + QStringLiteral("-help/index.html"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("<html><head><title>Its help</title></head><body>The help's first page</body></html>");
    index.close();
    // The box had the focus: the window takes it back, as after any box.
    f.Form->activateWindow();
    f.ui().btnPause->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f.ui().btnPause);
    TModalAnswer answer;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");  // no xdg-open, no xdg-mime
    QTest::keyClick(f.ui().btnPause, Qt::Key_F1);
    qputenv("PATH", path);
    chm.remove();
    QDir(base + QStringLiteral("-help")).removeRecursively();
    QCOMPARE(answer.Shown, 0);
    THelpWindow* help = nullptr;
    for (QWidget* w : QApplication::allWidgets())
      help = help ? help : qobject_cast<THelpWindow*>(w);
    QVERIFY(help);
    QVERIFY(QTest::qWaitForWindowExposed(help));
    QCOMPARE(help->windowTitle(), QStringLiteral("Its help"));
    QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("The help's first page")));
    help->close();
  }
};

// The windows need a full QApplication, which this macro creates.
QTEST_MAIN(TestAccess)
#include "tst_access.moc"
