// The window and its dialogs in the user's language: German under
// LANG=de_DE.UTF-8 (a locale the suite makes with localedef), the designed
// English texts exactly under C.UTF-8. One table of texts; ctest runs the
// suite once per locale and says which language to expect.
#include "common/IsolatedConfig.h"
#include "common/ModalAnswer.h"
#include "common/QuietForm.h"
#include "export/EventColumns.h"
#include "export/Report.h"
#include "forms/EventListModel.h"
#include "forms/FindBar.h"
#include "forms/ProcessListFM.h"
#include "forms/MainFM.h"
#include "platform/ui/Translations.h"
#include "ui_MainFM.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <clocale>
#include <functional>

namespace {
bool German()
{
  return qEnvironmentVariable("WENDLE_EXPECT_LANGUAGE") == u"de";
}


// Every caption of `window` shows whole: a button's text within its width,
// a label's within its size.
void CaptionsAreWhole(QWidget* window)
{
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->isHidden())
      continue;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).remove(u'&'));
      QVERIFY2(text + 8 <= b->width(), qPrintable(b->text()));
    } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
      const QSize needed = l->wordWrap() ? QSize(l->width(), l->heightForWidth(l->width())) : l->sizeHint();
      QVERIFY2(l->width() >= needed.width() && l->height() >= needed.height(), qPrintable(l->text()));
    }
  }
}

struct TText {
  const char* What;
  std::function<QString(TQuietForm&)> Read;
  QString English;
  QString German;
};
}  // namespace

class TestTranslations : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    IsolateUserConfig();
    QCoreApplication::setApplicationName(QStringLiteral("Wendle"));
    // The locale is the system's, made for the test: the C library has it.
    const QByteArray messages = std::setlocale(LC_MESSAGES, nullptr);
    QVERIFY2(messages == (German() ? "de_DE.UTF-8" : "C.UTF-8"), messages.constData());
    QCOMPARE(QLocale::system().language(), German() ? QLocale::German : QLocale::C);
    InstallTranslations(*QCoreApplication::instance(), QStringLiteral(WENDLE_TRANSLATIONS));
  }

  void windowTexts()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    const QList<TText> texts{
        {"title", [](TQuietForm& f) { return f.Form->windowTitle(); }, "Wendle", "Wendle"},
        {"pause", [](TQuietForm& f) { return f.ui().btnPause->text(); }, "&Pause", "&Pause"},
        {"clear", [](TQuietForm& f) { return f.ui().btnClear->text(); }, "&Clear", "&Leeren"},
        {"exit", [](TQuietForm& f) { return f.ui().btnExit->text(); }, "&Exit", "&Beenden"},
        {"help", [](TQuietForm& f) { return f.ui().btnHelp->text(); }, "&Help", "&Hilfe"},
        {"about", [](TQuietForm& f) { return f.ui().btnAbout->text(); }, "&About", "&Über"},
        {"hint", [](TQuietForm& f) { return f.ui().Label1->text(); },
         "* Right-click the list &below for menu options (Wendle must be paused)",
         "* Das Menü der Liste öffnet ein &Rechtsklick (Wendle muss angehalten sein)"},
        {"line cap", [](TQuietForm& f) { return f.ui().lblMaxLineCount->text(); }, "&Maximum line count:",
         "Hö&chstzahl der Zeilen:"},
        {"kind", [](TQuietForm& f) { return f.ui().cbShowAppStop->text(); }, "Show Processes St&opped",
         "Be&endete Prozesse zeigen"},
        {"menu", [](TQuietForm& f) { return f.Form->PopupMenuRichEdit()->actions().constFirst()->text(); },
         "&Ignore this Process", "Diesen Prozess &ignorieren"},
        {"find field",
         [](TQuietForm& f) {
           f.Form->ShowFindBar(true);
           return f.Form->FindBar()->Edit()->placeholderText();
         },
         "Find: words, or /regular expression/", "Suchen: Wörter oder /regulärer Ausdruck/"},
        {"find count",
         [](TQuietForm& f) {
           f.Form->FindBar()->Edit()->setText(QStringLiteral("nothing-is-called-so"));
           return f.Form->FindBar()->MatchCount()->text();
         },
         "No matches", "Keine Treffer"},
    };
    for (const TText& t : texts)
      QCOMPARE(t.Read(f), German() ? t.German : t.English);

    // One sentence, the date and time in it in the locale's language
    // (initTestCase checked that it is the expected one).
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(QDate::currentDate(), QLocale::LongFormat);
    const QString started = f.ui().lblStarted->text();
    const QString lead = German() ? QStringLiteral("Wendle gestartet am %1 um ") : QStringLiteral("Wendle started on %1 ");
    QVERIFY2(started.startsWith(lead.arg(date)), qPrintable(started));
    QVERIFY2(QRegularExpression(QStringLiteral("\\d\\d?:\\d\\d:\\d\\d( [AP]M)?$")).match(started).hasMatch(),
             qPrintable(started));

    // The caption the pause command compares with, and what it writes.
    f.Form->btnPauseClick();
    QCOMPARE(f.ui().btnPause->text(), German() ? QStringLiteral("&Weiter") : QStringLiteral("&Resume"));
    QCOMPARE(f.Form->windowTitle(), German() ? QStringLiteral("Wendle (angehalten)") : QStringLiteral("Wendle (paused)"));
    f.Form->btnPauseClick();
    QCOMPARE(f.ui().btnPause->text(), QStringLiteral("&Pause"));
    QCOMPARE(f.Form->windowTitle(), QStringLiteral("Wendle"));
  }

  // The list's captions and event words in the user's language, coloured
  // by kind as ever, in the list and in the report.
  void listAndReport()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    f.Send(QStringLiteral("Started"), QStringLiteral("prog"), 7, QStringLiteral("/opt/prog"));
    QTRY_COMPARE(f.Form->ListModel()->rowCount(), 1);
    const QAbstractItemModel* list = f.Form->ListModel();
    QStringList captions;
    for (int c = 0; c < 6; ++c)
      captions << list->headerData(c, Qt::Horizontal).toString();
    const QStringList german{"#", "Prozessname", "Ereignis", "Datum/Uhrzeit", "Pfad", "Prozess-ID"};
    const QStringList english{"#", "Process Name", "Event Type", "Date/Time", "Path", "Process ID"};
    QCOMPARE(captions, German() ? german : english);
    const QString started = German() ? QStringLiteral("Gestartet") : QStringLiteral("Started");
    const QModelIndex kind = list->index(0, colEventType);
    QCOMPARE(kind.data().toString(), started);
    QCOMPARE(kind.data(Qt::ForegroundRole).value<QColor>(), ToQColor(kStartedColor));

    const TReport report = BuildReport(f.Store());
    QVERIFY2(report.PlainText().startsWith(QStringLiteral("1 - PROG ") + started + u' '), qPrintable(report.PlainText()));
    bool coloured = false;
    const std::vector<TReportLine> lines = report.Runs();
    QVERIFY(!lines.empty());
    for (const auto& run : lines.front())
      coloured |= run.Text.trimmed() == started && run.Color == std::optional<TColor>(kStartedColor);
    QVERIFY(coloured);
  }

  // Longer captions of a language still fit and stand clear of their
  // neighbours (a check box with a button at its right grows leftwards).
  void captionsFitTheirLanguage()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    const QList<QWidget*> controls = f.Form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    int captions = 0;
    for (QWidget* w : controls) {
      if (!qobject_cast<QCheckBox*>(w) && !qobject_cast<QLabel*>(w))
        continue;
      if (w->isHidden())
        continue;
      ++captions;
      QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
      QVERIFY2(f.Form->rect().contains(w->geometry()), qPrintable(w->objectName()));
      for (QWidget* other : controls)
        if (other != w && !other->isHidden() && !other->isWindow())
          QVERIFY2(!w->geometry().intersects(other->geometry()),
                   qPrintable(w->objectName() + QStringLiteral(" overlaps ") + other->objectName()));
    }
    QVERIFY(captions >= 7);

    // The editor and its input box: fixed dialogs, their captions still whole.
    TFormProcessList editor(f.Form.get());
    editor.show();
    CaptionsAreWhole(&editor);
    bool seen = false;
    TOnModal input([&](QWidget* box) {
      CaptionsAreWhole(box);
      seen = true;
      static_cast<QDialog*>(box)->reject();
    }, &editor);
    editor.btnAddClick();
    QVERIFY(seen);
  }

  // The save dialog: its title and types are the program's, its buttons and
  // labels Qt's own, from Qt's catalogue.
  void saveDialog()
  {
    TQuietForm f;
    QVERIFY(f.Show());
    f.Form->btnPauseClick();
    QString title, accept, cancel, name, types;
    QStringList filters;
    TOnModal look([&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      title = dialog->windowTitle();
      auto* box = dialog->findChild<QDialogButtonBox*>();
      QVERIFY(box);
      for (QAbstractButton* b : box->buttons())
        (box->buttonRole(b) == QDialogButtonBox::AcceptRole ? accept : cancel) = b->text();
      name = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text();
      types = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text();
      auto* typeBox = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      for (int i = 0; i < typeBox->count(); ++i)
        filters << typeBox->itemText(i);
      dialog->reject();
    });
    f.Form->MenuSaveToFileClick();
    QVERIFY(look.Seen);
    const QStringList seen = QStringList{title, accept, cancel, name, types} + filters;
    const QStringList german{"Prozessliste speichern", "S&peichern", "Abbrechen", "Datei&name:", "Dateien des Typs:",
                             "RTF-Dateien (*.rtf)", "CSV-Dateien (*.csv)", "JSON-Lines-Dateien (*.jsonl)"};
    const QStringList english{"Save Process List", "&Save", "Cancel", "File &name:", "Files of type:",
                              "Rich Text Files (*.rtf)", "CSV Files (*.csv)", "JSON Lines Files (*.jsonl)"};
    QCOMPARE(seen, German() ? german : english);
  }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
