/*
 * Drives the main form's help and About features with simulated keys and clicks. Help requests end
 * in a function that THelpRequests swaps in, which records them and opens nothing, while links
 * opened through QDesktopServices go to a UrlCatcher. Modal dialogs are answered by a TOnModal set
 * up before the action that opens them. These hooks and PATH belong to the whole process, so the
 * tests put back what they replaced. The last tests leave the recorder out and work the real help
 * window over the help pages.
 */
#include "common/QuietForm.h"
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "BuildSettings.h"
#include "forms/AboutFM.h"
#include "forms/MainFM.h"
#include "platform/help/HelpRouter.h"
#include "platform/help/HelpWindow.h"
#include "ui_AboutFM.h"
#include "ui_MainFM.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <unistd.h>
#include "common/UrlCatcher.h"

// Records what would be asked of HTML Help.
struct THelpRequests {
  // The installed function captures this object's address, so a recorder has to stay where it was
  // made until its destructor puts the former function back.
  THelpRequests()
  {
    // Returning true reports the request as served, which is what lets the router test expect true
    // from ApplicationHelpCommand.
    FPrevious = SetHtmlHelpFunction([this](const QString& file, int command, quintptr) {
      Files << file;
      Commands << command;
      return true;
    });
  }
  ~THelpRequests() { SetHtmlHelpFunction(FPrevious); }
  QStringList Files;
  QList<int> Commands;

private:
  // The function in place before this recorder; recorders that overlap must end in reverse order
  // for it to be restored rightly.
  THtmlHelpFunction FPrevious;
};

class TestHelp : public QObject {
  Q_OBJECT

  static QString ExpectedHelpFile()
  {
    // Assumes the test program is named test_help: the router swaps or adds the extension, so that
    // name gives test_help.chm beside it.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/test_help.chm");
  }
private slots:
  void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Wendle")); }

  // Checks the router's whole life: it chains to the handler set before it, refuses a second
  // instance, and on destruction gives the former handler its place back.
  void routerIsSingleAndRestoresTheHandler()
  {
    int previousCalls = 0;
    SetApplicationHelpHandler([&](int, quintptr, bool&) {
      ++previousCalls;
      return false;
    });
    // Made outside the router's block so that it still records after the router is gone; the count
    // staying at 1 then shows that nothing more got through.
    THelpRequests requests;
    {
      THelpRouter router;
      router.Helpfile = QStringLiteral("/opt/x/prog.bin");
      // The refusal has to come as a std::runtime_error from the constructor; any other exception
      // would escape this catch and fail the test.
      try {
        THelpRouter second;
        QFAIL("a second router was made");
      } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Multiple instances of THelpRouter are not allowed"));
      }
      // HELP_TAB comes out as a request for the table of contents, and the file follows from
      // Helpfile: /opt/x/prog.bin becomes /opt/x/prog.chm.
      QVERIFY(ApplicationHelpCommand(HELP_TAB, 0));
      QCOMPARE(previousCalls, 1);  // asked first, it let the request go on
      QCOMPARE(requests.Files, QStringList{"/opt/x/prog.chm"});
      QCOMPARE(requests.Commands, QList<int>{HH_DISPLAY_TOC});
    }
    // With the router gone only the first handler answers, and its false is the result; its call
    // count goes from 1 to 2.
    QVERIFY(!ApplicationHelpCommand(HELP_TAB, 0));
    QCOMPARE(previousCalls, 2);  // back in place
    QCOMPARE(requests.Files.size(), 1);
    // The handler holds a reference to the local previousCalls, so it must be taken out before
    // this method returns.
    SetApplicationHelpHandler({});
    THelpRouter again;  // the first one is gone
  }

  void helpFileName_data()
  {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("chm");
    QTest::newRow("no extension") << "/usr/lib/wendle/wendle"
                                  << "/usr/lib/wendle/wendle.chm";
    QTest::newRow("other name") << "/home/u/bin/tracker"
                                << "/home/u/bin/tracker.chm";
    QTest::newRow("extension replaced") << "/opt/w/wendle.bin"
                                        << "/opt/w/wendle.chm";
    // Only a dot in the last path part counts as an extension. Cutting at the last dot of the
    // whole path would turn /opt/w.d/wendle into /opt/w.chm.
    QTest::newRow("dotted folder") << "/opt/w.d/wendle"
                                   << "/opt/w.d/wendle.chm";
  }
  void helpFileName()
  {
    QFETCH(QString, exe);
    QFETCH(QString, chm);
    QCOMPARE(THelpRouter::HelpFileForExecutable(exe), chm);
  }

  // Expects one request from each of five actions: F1, Shift+F1, Ctrl+F1 in the edit, Alt+H and a
  // click on the button. All five must ask for the same file and the same command.
  void f1AltHAndButtonOpenTheHelp()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    TMainForm* form = quiet.Form.get();
    THelpRequests requests;
    // The key goes to the widget that has the focus, as a user's would, so it has to find its way
    // to the help from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1, Qt::ShiftModifier);
    form->Controls().EditMaxLineCount->setFocus();
    QTest::keyClick(form->Controls().EditMaxLineCount, Qt::Key_F1, Qt::ControlModifier);
    QCOMPARE(form->Controls().EditMaxLineCount->text(), QStringLiteral("1000"));  // the key went on harmlessly
    QTest::keyClick(form, Qt::Key_H, Qt::AltModifier);
    QTest::mouseClick(form->Controls().btnHelp, Qt::LeftButton);
    // Alt+H clicks the button as a mnemonic does, a moment later; F1 in the
    // edit asks once.
    QTRY_COMPARE(requests.Files.size(), 5);
    QCOMPARE(requests.Files, QStringList(5, ExpectedHelpFile()));
    QCOMPARE(requests.Commands, QList<int>(5, HH_DISPLAY_TOC));
  }

  // F1 pressed inside the About box or the process list editor must not reach the help, even
  // though both are opened from a form whose own F1 does.
  void dialogsIgnoreF1()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    TMainForm* form = quiet.Form.get();
    THelpRequests requests;
    // Each callback has to close its dialog itself, with accept or reject, so that the call which
    // opened it can come back to the checks.
    TOnModal about([](QWidget* w) {
      QTest::keyClick(w, Qt::Key_F1);
      QTest::keyClick(static_cast<TAboutForm*>(w)->Controls().btnOK, Qt::Key_F1);
      static_cast<QDialog*>(w)->accept();
    });
    form->btnAboutClick();
    QVERIFY(about.Seen);
    TOnModal editor([](QWidget* w) {
      // A dialog may have no focus widget yet; the key then goes to the dialog itself, since
      // keyClick needs a widget.
      QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F1);
      static_cast<QDialog*>(w)->reject();
    });
    QTest::mouseClick(form->Controls().btnEditProcessList, Qt::LeftButton);
    QVERIFY(editor.Seen);
    QVERIFY(requests.Files.isEmpty());
  }

  void aboutDialog()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    TMainForm* form = quiet.Form.get();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    QStringList texts;
    // The box is opened twice to show that it can be made anew after being freed. Only the first
    // showing clicks the links, so exactly two URLs are caught in the end.
    for (int showing = 0; showing < 2; ++showing) {
      TOnModal about([&](QWidget* w) {
        Ui::AboutForm& c = static_cast<TAboutForm*>(w)->Controls();
        texts = QStringList{w->windowTitle(),       c.lblTitle->text(), c.lblVersion->text(),
                            c.lblCopyright->text(), c.lblURL->text(),   c.lblEmail->text()};
        QVERIFY(c.lblTitle->font().bold());
        QCOMPARE(c.lblTitle->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QVERIFY(c.lblURL->font().underline());
        QCOMPARE(c.lblURL->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(c.lblEmail->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        if (showing == 0) {
          QTest::mouseClick(c.lblURL, Qt::LeftButton);
          QTest::mouseClick(c.lblEmail, Qt::LeftButton);
        }
        QTest::keyClick(w, Qt::Key_Escape);
      });
      QTest::mouseClick(form->Controls().btnAbout, Qt::LeftButton);
      QVERIFY(about.Seen);
      QVERIFY(form->findChildren<TAboutForm*>().isEmpty());  // freed after each showing
    }
    // Taken out before the comparisons below, because a failing QCOMPARE returns at once and would
    // leave the handlers set for the next tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(texts,
             QStringList({"About", "Wendle", "Version 1.1", WENDLE_COPYRIGHT, WENDLE_MAKER_URL, WENDLE_SUPPORT_EMAIL}));
    QCOMPARE(catcher.Opened.size(), 2);
    QCOMPARE(catcher.Opened[0], QUrl(QStringLiteral(WENDLE_MAKER_URL)));
    // QUrl::toString gives spaces back decoded, so the expected subject is written with plain
    // spaces and not %20.
    QCOMPARE(catcher.Opened[1].toString(),
             QStringLiteral("mailto:" WENDLE_SUPPORT_EMAIL "?Subject=Request for Technical Support - Wendle v1.0"));
  }

  // Which capture runs shows where users look: a line of the About box, and
  // the start label's tooltip, which (as the line's) says how to switch.
  void aboutAndStartLabelTellWhichCaptureRuns_data()
  {
    QTest::addColumn<bool>("kernelProc");
    QTest::addColumn<QString>("line");
    QTest::newRow("a tree that is not /proc: polling") << false << "Looks once a second (Help: Seeing every process)";
    QTest::newRow("the kernel's /proc as root: events") << true << "Sees every process as it starts";
  }
  void aboutAndStartLabelTellWhichCaptureRuns()
  {
    QFETCH(bool, kernelProc);
    QFETCH(QString, line);
    // Skipping comes before any form is made; the row that polls needs no rights and runs for
    // every user.
    if (kernelProc && ::geteuid() != 0)
      QSKIP("the kernel's events need root or the helper's capability");
    TQuietForm quiet;
    // ProcRoot is changed in the options before Start, so the form already begins with the chosen
    // process tree. Without the change it keeps the test's own tree, the one that is not /proc.
    TMainFormOptions options = quiet.Options();
    if (kernelProc)
      options.ProcRoot = QStringLiteral("/proc");
    quiet.Start(options);
    QVERIFY(quiet.Show());
    const QString detail = quiet.ui().lblStarted->toolTip();
    if (kernelProc)
      QVERIFY2(detail.startsWith(line), qPrintable(detail));
    else
      QVERIFY(detail.startsWith(QStringLiteral("Looks once a second; to see every process: join the group wendle "
                                               "(sudo usermod -aG wendle $USER) and log in again")));
    QString shown, tip;
    // The callback only gathers values and the checks follow once the box is closed. apart starts
    // true because a single overlapping neighbour is enough to clear it.
    bool visible = false, inside = false, apart = true;
    TOnModal about([&](QWidget* w) {
      QLabel* capture = static_cast<TAboutForm*>(w)->Controls().lblCapture;
      shown = capture->text();
      tip = capture->toolTip();
      visible = capture->isVisible();
      inside = w->rect().contains(capture->geometry());
      // Only direct children are compared: their geometry is in the dialog's coordinates, like the
      // label's, while deeper widgets are placed relative to their own parents.
      for (QWidget* other : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (other != capture && other->isVisible() && other->geometry().intersects(capture->geometry()))
          apart = false;
      QTest::keyClick(w, Qt::Key_Escape);
    });
    QTest::mouseClick(quiet.ui().btnAbout, Qt::LeftButton);
    QVERIFY(about.Seen);
    QVERIFY2(shown.startsWith(line), qPrintable(shown));
    QCOMPARE(tip, detail);
    QVERIFY(visible);
    QVERIFY(inside);  // readable whole, over nothing else
    QVERIFY(apart);
  }

  // A desktop with no program for the help (no xdg-open, no xdg-mime on the
  // PATH): the help opens in the program's own window over the same pages,
  // with their contents, links, Back and Forward; the desktop is asked nothing.
  void helpWindowWithoutADesktopHandler()
  {
    QTemporaryDir dir;
    const QString chm = dir.filePath(QStringLiteral("prog.chm"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QByteArray path = qgetenv("PATH");
    // The folder is never created, so a search along PATH finds no program at all, whatever is
    // installed on the machine.
    qputenv("PATH", dir.filePath(QStringLiteral("no-programs")).toLocal8Bit());
    QVERIFY(!DesktopHtmlHelp(chm, HH_DISPLAY_TOC, 0));  // no help file: nothing opens
    QVERIFY(QFile::copy(QStringLiteral(WENDLE_HELP_PAGES "/../wendle.chm"), chm));
    // The pages go into prog-help beside prog.chm, the place where the window is expected to find
    // them for a help file of that name.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("prog-help"))));
    const QStringList pages = QDir(QStringLiteral(WENDLE_HELP_PAGES)).entryList(QDir::Files);
    QVERIFY(pages.contains(QStringLiteral("index.html")) && pages.contains(QStringLiteral("toc.hhc")));
    for (const QString& page : pages)
      QVERIFY(QFile::copy(QStringLiteral(WENDLE_HELP_PAGES "/") + page, dir.filePath(QStringLiteral("prog-help/")) + page));
    // The result is kept and checked only after PATH and the URL handler are restored, since a
    // failing QVERIFY would leave the method with both still changed.
    const bool shown = DesktopHtmlHelp(chm, HH_DISPLAY_TOC, 0);
    qputenv("PATH", path);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(shown);
    QVERIFY(catcher.Opened.isEmpty());

    THelpWindow* window = nullptr;
    // Keeps the first help window met and passes over the rest; the window is looked up this way
    // because DesktopHtmlHelp returns only whether it opened.
    for (QWidget* w : QApplication::allWidgets())
      window = window ? window : qobject_cast<THelpWindow*>(w);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTextBrowser* page = window->Browser();
    const auto at = [&] { return page->source().fileName(); };
    QCOMPARE(at(), QStringLiteral("index.html"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Wendle Help"));
    // The contents of the .chm: the title page, its pages below it.
    QTreeWidget* contents = window->Contents();
    QCOMPARE(contents->topLevelItemCount(), 1);
    QTreeWidgetItem* top = contents->topLevelItem(0);
    QStringList titles;
    for (int i = 0; i < top->childCount(); ++i)
      titles << top->child(i)->text(0);
    QCOMPARE(titles, QStringList({"The main window", "The process tree", "Started, Stopped and Accessed",
                                  "Normal processes", "Copying, printing and saving", "Reopening a capture",
                                  "Settings", "Event-driven capture", "Without a display"}));

    // A link in the page, clicked where it is painted.
    const QTextCursor link = page->document()->find(QStringLiteral("Normal processes"));
    QVERIFY(!link.isNull());
    QTextCursor middle(page->document());
    // The middle of the found text is surely inside the link: for a match from 100 to 116 the
    // cursor goes to 108.
    middle.setPosition((link.selectionStart() + link.selectionEnd()) / 2);
    // cursorRect is in the viewport's coordinates, so the click is sent to the viewport and not to
    // the browser. The link has to lie in the part of the page on view.
    const QPoint point = page->cursorRect(middle).center();
    QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, point);
    QTRY_COMPARE(at(), QStringLiteral("normal.html"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Normal processes"));
    QCOMPARE(contents->currentItem()->text(0), QStringLiteral("Normal processes"));
    // An entry of the contents, clicked.
    QTreeWidgetItem* exportPage = top->child(int(titles.indexOf(QStringLiteral("Copying, printing and saving"))));
    // visualItemRect is also in viewport coordinates and is empty for an entry under a collapsed
    // parent, so the title page's entry must be expanded here.
    QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, contents->visualItemRect(exportPage).center());
    QTRY_COMPARE(at(), QStringLiteral("export.html"));
    QVERIFY(page->toPlainText().contains(QStringLiteral("Save to File")));
    auto* back = window->findChild<QToolButton*>(QStringLiteral("btnHelpBack"));
    auto* forward = window->findChild<QToolButton*>(QStringLiteral("btnHelpForward"));
    // The history is now index, normal, export with the last one current, so there is nothing to
    // go forward to until Back is used.
    QVERIFY(back && forward && !forward->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(at(), QStringLiteral("normal.html"));
    QTest::mouseClick(forward, Qt::LeftButton);
    QCOMPARE(at(), QStringLiteral("export.html"));

    // Asked again: the same window, at its contents.
    QCOMPARE(ShowHelpWindow(dir.filePath(QStringLiteral("prog-help/index.html"))), window);
    QCOMPARE(at(), QStringLiteral("index.html"));
    window->close();
  }

  // Esc and Ctrl+W close the help window, whichever pane has the focus.
  void helpWindowClosesByKey_data()
  {
    // The key and modifiers travel through the table as plain ints and are cast back to their Qt
    // types at the key press.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("inPage");
    QTest::newRow("Esc in the page") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
    QTest::newRow("Esc in the contents") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+W in the page") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
    QTest::newRow("Ctrl+W in the contents") << int(Qt::Key_W) << int(Qt::ControlModifier) << false;
  }
  void helpWindowClosesByKey()
  {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, inPage);
    // A QPointer turns null when its object is deleted, so the last check proves that the key
    // destroyed the window and did not merely hide it.
    QPointer<THelpWindow> window = ShowHelpWindow(QStringLiteral(WENDLE_HELP_PAGES "/index.html"));
    QVERIFY(window);
    // A widget gains the keyboard focus only in an active window, so this wait has to come before
    // setFocus.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The cast gives both branches a common type; a QTextBrowser pointer and a QTreeWidget pointer
    // do not convert to each other.
    QWidget* pane = inPage ? static_cast<QWidget*>(window->Browser()) : window->Contents();
    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());
    QTest::keyClick(pane, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Retried because the deletion may come only when the event loop runs again after the key
    // press. The pane is gone with the window, so it must not be used from here on.
    QTRY_VERIFY(!window);
  }
};

int main(int argc, char** argv)
{
  // Comes before the application object and every form, so that none of them can read the user's
  // own configuration first.
  IsolateUserConfig();
  TApplication app(argc, argv);
  TestHelp test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_help.moc"
