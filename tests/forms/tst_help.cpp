#include "common/QuietForm.h"
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "BuildSettings.h"
#include "forms/AboutFM.h"
#include "forms/MainFM.h"
#include "platform/help/HelpRouter.h"
#include "ui_AboutFM.h"
#include "ui_MainFM.h"

#include <QDesktopServices>
#include <QtTest>
#include <unistd.h>
#include "common/UrlCatcher.h"

// Records what would be asked of HTML Help.
struct THelpRequests {
  THelpRequests()
  {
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
  THtmlHelpFunction FPrevious;
};

class TestHelp : public QObject {
  Q_OBJECT

  static QString ExpectedHelpFile()
  {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/test_help.chm");
  }
private slots:
  void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Wendle")); }

  void routerIsSingleAndRestoresTheHandler()
  {
    int previousCalls = 0;
    SetApplicationHelpHandler([&](int, quintptr, bool&) {
      ++previousCalls;
      return false;
    });
    THelpRequests requests;
    {
      THelpRouter router;
      router.Helpfile = QStringLiteral("/opt/x/prog.bin");
      try {
        THelpRouter second;
        QFAIL("a second router was made");
      } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Multiple instances of THelpRouter are not allowed"));
      }
      QVERIFY(ApplicationHelpCommand(HELP_TAB, 0));
      QCOMPARE(previousCalls, 1);  // asked first, it let the request go on
      QCOMPARE(requests.Files, QStringList{"/opt/x/prog.chm"});
      QCOMPARE(requests.Commands, QList<int>{HH_DISPLAY_TOC});
    }
    QVERIFY(!ApplicationHelpCommand(HELP_TAB, 0));
    QCOMPARE(previousCalls, 2);  // back in place
    QCOMPARE(requests.Files.size(), 1);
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
    QTest::newRow("dotted folder") << "/opt/w.d/wendle"
                                   << "/opt/w.d/wendle.chm";
  }
  void helpFileName()
  {
    QFETCH(QString, exe);
    QFETCH(QString, chm);
    QCOMPARE(THelpRouter::HelpFileForExecutable(exe), chm);
  }

  void f1AltHAndButtonOpenTheHelp()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    TMainForm* form = quiet.Form.get();
    THelpRequests requests;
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

  void dialogsIgnoreF1()
  {
    TQuietForm quiet;
    QVERIFY(quiet.Show());
    TMainForm* form = quiet.Form.get();
    THelpRequests requests;
    TOnModal about([](QWidget* w) {
      QTest::keyClick(w, Qt::Key_F1);
      QTest::keyClick(static_cast<TAboutForm*>(w)->Controls().btnOK, Qt::Key_F1);
      static_cast<QDialog*>(w)->accept();
    });
    form->btnAboutClick();
    QVERIFY(about.Seen);
    TOnModal editor([](QWidget* w) {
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
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(texts,
             QStringList({"About", "Wendle", "Version 1.1", WENDLE_COPYRIGHT, WENDLE_MAKER_URL, WENDLE_SUPPORT_EMAIL}));
    QCOMPARE(catcher.Opened.size(), 2);
    QCOMPARE(catcher.Opened[0], QUrl(QStringLiteral(WENDLE_MAKER_URL)));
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
    if (kernelProc && ::geteuid() != 0)
      QSKIP("the kernel's events need root or the helper's capability");
    TQuietForm quiet;
    TMainFormOptions options = quiet.Options();
    if (kernelProc)
      options.ProcRoot = QStringLiteral("/proc");
    quiet.Start(options);
    QVERIFY(quiet.Show());
    const QString detail = quiet.ui().lblStarted->toolTip();
    if (kernelProc)
      QCOMPARE(detail, line);
    else
      QVERIFY(detail.startsWith(QStringLiteral("Looks once a second; to see every process: join the group wendle "
                                               "(sudo usermod -aG wendle $USER) and log in again")));
    QString shown, tip;
    bool visible = false, inside = false, apart = true;
    TOnModal about([&](QWidget* w) {
      QLabel* capture = static_cast<TAboutForm*>(w)->Controls().lblCapture;
      shown = capture->text();
      tip = capture->toolTip();
      visible = capture->isVisible();
      inside = w->rect().contains(capture->geometry());
      for (QWidget* other : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (other != capture && other->isVisible() && other->geometry().intersects(capture->geometry()))
          apart = false;
      QTest::keyClick(w, Qt::Key_Escape);
    });
    QTest::mouseClick(quiet.ui().btnAbout, Qt::LeftButton);
    QVERIFY(about.Seen);
    QCOMPARE(shown, line);
    QCOMPARE(tip, detail);
    QVERIFY(visible);
    QVERIFY(inside);  // readable whole, over nothing else
    QVERIFY(apart);
  }

  void desktopHelpFallsBackToHtml()
  {
    QTemporaryDir dir;
    const QString chm = dir.filePath(QStringLiteral("prog.chm"));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QVERIFY(!DesktopHtmlHelp(chm, HH_DISPLAY_TOC, 0));  // no help file: nothing opens
    QFile(chm).open(QIODevice::WriteOnly);
    QDir().mkpath(dir.filePath(QStringLiteral("prog-help")));
    QFile(dir.filePath(QStringLiteral("prog-help/index.html"))).open(QIODevice::WriteOnly);
    QVERIFY(DesktopHtmlHelp(chm, HH_DISPLAY_TOC, 0));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.Opened.size(), 1);
    const QString opened = catcher.Opened[0].toLocalFile();
    // Either the desktop opens .chm files, or the same contents open as HTML.
    QVERIFY2(opened == chm || opened == dir.filePath(QStringLiteral("prog-help/index.html")), qPrintable(opened));
  }
};

int main(int argc, char** argv)
{
  IsolateUserConfig();
  TApplication app(argc, argv);
  TestHelp test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_help.moc"
