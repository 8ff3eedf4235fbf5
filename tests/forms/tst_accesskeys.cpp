// Access keys: every control of every window, dialog and menu can be
// reached with Alt and its underlined letter, and no two in one window or
// menu share a letter. Walked in English and in every language the program
// ships a catalogue for, since each translation chooses its own letters.
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "common/QuietForm.h"
#include "forms/AboutFM.h"
#include "forms/FindBar.h"
#include "forms/MainFM.h"
#include "forms/ProcessListFM.h"
#include "forms/ProcessTreeFM.h"
#include "platform/help/HelpWindow.h"
#include "platform/ui/AccessKeys.h"
#include "ui_MainFM.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTranslator>
#include <QtTest>
#include <map>

namespace {
QChar ShortcutKey(const QAbstractButton* b)
{
  const QKeySequence s = b->shortcut();
  if (s.count() != 1 || s[0].keyboardModifiers() != Qt::AltModifier)
    return {};
  return QChar(char16_t(s[0].key())).toUpper();
}

// The controls of `window` a user can reach with the keyboard, each with
// the letter that reaches it: its own caption's, an Alt shortcut's, or its
// label's. Fails where a control has none or two share one.
void CheckWindow(QWidget* window)
{
  std::map<QWidget*, QChar> keys;
  for (auto* label : window->findChildren<QLabel*>())
    if (label->buddy() && label->window() == window && label->isVisibleTo(window))
      keys[label->buddy()] = AccessKeyOf(label->text());
  QStringList problems;
  std::map<QChar, QString> owners;
  int controls = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !w->isVisibleTo(window) || w->focusPolicy() == Qt::NoFocus)
      continue;
    if (qobject_cast<QScrollBar*>(w) || qobject_cast<QHeaderView*>(w))
      continue;  // parts of a list, reached with it
    ++controls;
    QChar key = keys.count(w) ? keys[w] : QChar();
    if (const auto* b = qobject_cast<QAbstractButton*>(w); b && key.isNull())
      key = !AccessKeyOf(b->text()).isNull() ? AccessKeyOf(b->text()) : ShortcutKey(b);
    const QString name = w->objectName() + u'(' + w->metaObject()->className() + u')';
    if (key.isNull()) {
      problems << name + QStringLiteral(" has no access key");
      continue;
    }
    if (owners.count(key))
      problems << QStringLiteral("%1 and %2 share Alt+%3").arg(owners[key], name, key);
    owners[key] = name;
  }
  QVERIFY2(controls > 0, qPrintable(window->objectName()));
  QVERIFY2(problems.isEmpty(), qPrintable(window->objectName() + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
}

void CheckMenu(QMenu* menu)
{
  QStringList problems;
  std::map<QChar, QString> owners;
  int entries = 0;
  for (const QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible())
      continue;
    ++entries;
    const QChar key = AccessKeyOf(a->text());
    if (key.isNull())
      problems << a->text() + QStringLiteral(" has no access key");
    else if (owners.count(key))
      problems << QStringLiteral("%1 and %2 share %3").arg(owners[key], a->text(), key);
    owners[key] = a->text();
  }
  QVERIFY2(entries > 0, qPrintable(menu->objectName()));
  QVERIFY2(problems.isEmpty(), qPrintable(menu->objectName() + QStringLiteral(": ") + problems.join(QStringLiteral("; "))));
}

}  // namespace

class TestAccessKeys : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    IsolateUserConfig();
    QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
  }

  void everyWindowAndMenu_data()
  {
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("English") << QString();
    const QDir folder(QStringLiteral(WENDLE_TRANSLATIONS));
    const QStringList catalogues = folder.entryList({QStringLiteral("wendle_*.qm")});
    QVERIFY(!catalogues.isEmpty());
    for (const QString& qm : catalogues)
      QTest::newRow(qPrintable(qm)) << folder.filePath(qm);
  }

  void everyWindowAndMenu()
  {
    QFETCH(QString, catalogue);
    QTranslator translator;
    if (!catalogue.isEmpty()) {
      QVERIFY(translator.load(catalogue));
      QCoreApplication::installTranslator(&translator);
    }
    TQuietForm f;
    QVERIFY(f.Show());
    f.Send(QStringLiteral("Started"), QStringLiteral("prog"), 7, QStringLiteral("/opt/prog"));
    // The main window with its find bar open, scoped to a process.
    f.Form->ShowFindBar(true);
    f.Form->FindBar()->SetScope(QStringLiteral("PROG (7) and descendants"), [](const TProcessRecord&) { return true; });
    CheckWindow(f.Form.get());

    f.Form->btnPauseClick();  // the other caption of the Pause button
    CheckWindow(f.Form.get());
    CheckMenu(f.Form->PopupMenuRichEdit());
    CheckMenu(f.Form->Controls().lvProcesses->horizontalHeader()->findChild<QMenu*>(QStringLiteral("ColumnMenu")));

    TFormProcessList editor(f.Form.get());
    editor.show();
    CheckWindow(&editor);
    bool inputChecked = false;
    TOnModal input([&](QWidget* dialog) {
      CheckWindow(dialog);
      inputChecked = true;
      static_cast<QDialog*>(dialog)->reject();
    }, &editor);
    QString value;
    InputProcessName(QStringLiteral("Add Process"), QCoreApplication::translate("TFormProcessList", "&Enter Process Name:"),
                     value, &editor);
    QVERIFY(inputChecked);

    TAboutForm about(f.Form.get());
    about.show();
    CheckWindow(&about);

    QTemporaryDir pages;
    QFile index(pages.filePath(QStringLiteral("index.html")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("<html><head><title>Help</title></head><body><a href=\"a.html\">A page</a></body></html>");
    index.close();
    THelpWindow* help = ShowHelpWindow(index.fileName());
    QVERIFY(help);
    CheckWindow(help);
    help->close();

    TProcessTreeForm* tree = OpenProcessTree(*f.Form);
    QVERIFY(tree);
    CheckWindow(tree);
    CheckMenu(tree->findChild<QMenu*>());
    tree->close();
    QCoreApplication::removeTranslator(&translator);
  }

  void menusWithoutKeysGetFreeLetters()
  {
    QMenu menu;
    for (const char* caption : {"&Copy", "Command Line", "Parent", "Parent Name", "User", "Exit && Code", "Pp"})
      menu.addAction(QString::fromUtf8(caption));
    menu.addSeparator();
    GiveAccessKeys(menu);
    QStringList captions;
    for (const QAction* a : menu.actions())
      captions << a->text();
    // Word starts first, then any free letter; a caption with no free
    // letter stays as it was; "&&" stays a literal ampersand.
    QCOMPARE(captions, (QStringList{"&Copy", "Command &Line", "&Parent", "Parent &Name", "&User", "&Exit && Code",
                                    "Pp", ""}));
    QCOMPARE(AccessKeyOf(QStringLiteral("&Exit && Code")), QChar(u'E'));
    QCOMPARE(AccessKeyOf(QStringLiteral("Exit && Code")), QChar());
    QCOMPARE(AccessKeyOf(QStringLiteral("Show Processes S&tarted")), QChar(u'T'));
  }
};

QTEST_MAIN(TestAccessKeys)
#include "tst_accesskeys.moc"
