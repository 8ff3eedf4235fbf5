/*
 * Runs the main window against a settings file in .reg text form and checks both directions: what
 * a start takes from the file and what a close writes back. Most tests write the text through
 * TSettingsRun, start the form, look at its widgets, close it and read the file again with small
 * parsers of their own, so an error in the program's parser cannot hide itself. The file path has
 * to be settled before Start, which hands it to the form. Further tests cover placement on the
 * screen, how often the file is touched, and reads and saves that fail.
 */
#include "common/QuietForm.h"
#include "common/ColumnMenu.h"
#include "common/IsolatedConfig.h"
#include "common/FilePermissions.h"
#include "common/ModalAnswer.h"
#include "forms/EventListModel.h"
#include "forms/MainFM.h"
#include "settings/Scramble.h"
#include "platform/ui/Screens.h"
#include "BuildSettings.h"
#include "ui_MainFM.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
// Expected process lists are scrambled with this key before they are compared with the file or
// written into it, so it has to be the key the form itself uses.
const QByteArray kKey = WENDLE_SCRAMBLE_KEY;

// Values of one section of a .reg file, read without the program's parser:
// name -> the text after '='.
QMap<QString, QString> Section(const QString& text, const QString& key)
{
  // A key that is not in the text gives an empty map, so a later lookup yields an empty string and
  // the comparison fails there.
  QMap<QString, QString> values;
  // The closing bracket belongs to the searched text. Without it a search for MainForm could also
  // stop at the header of a subkey such as MainForm\lvProcesses_Columns.
  const QString head = QStringLiteral("[HKEY_CURRENT_USER\\") + key + u']';
  const qsizetype at = text.indexOf(head + u'\n');
  if (at < 0)
    return values;
  // The extra 1 steps over the line break after the header. A blank line or the next header then
  // ends the section.
  for (const QString& line : text.mid(at + head.size() + 1).split(u'\n')) {
    if (line.isEmpty() || line.startsWith(u'['))
      break;
    // The value is kept raw, with its quotes or its dword: prefix, so tests compare it with the
    // result of Quoted or Dword and thereby check the stored type too.
    static const QRegularExpression re(QStringLiteral("^\"([^\"]*)\"=(.*)$"));
    const auto m = re.match(line);
    if (m.hasMatch())
      values.insert(m.captured(1), m.captured(2));
  }
  return values;
}
QStringList Names(const QString& text, const QString& key)
{
  // A list keeps the order of the file, which the map from Section loses because it sorts by name.
  // The key has to be present in the text.
  QStringList names;
  const QString head = QStringLiteral("[HKEY_CURRENT_USER\\") + key + QStringLiteral("]\n");
  for (const QString& line : text.mid(text.indexOf(head) + head.size()).split(u'\n')) {
    if (line.isEmpty() || line.startsWith(u'['))
      break;
    // Splitting at the quotes makes field 1 the text between the first two, which is the value's
    // name.
    names << line.section(u'"', 1, 1);
  }
  return names;
}
QString Dword(qint32 v)
{
  // The cast to unsigned gives negative numbers their two's complement form: -1 becomes
  // dword:ffffffff, and 250 becomes dword:000000fa. The digits are lower case and padded to eight.
  return QStringLiteral("dword:%1").arg(quint32(v), 8, 16, QChar(u'0'));
}
QString Quoted(const QString& s)
{
  // Adds the quotes only and escapes nothing, so it suits text without quotes or backslashes.
  return u'"' + s + u'"';
}
}  // namespace

// A settings file and a main window on a quiet fake /proc that uses it.
class TSettingsRun : public TQuietForm {
public:
  // The body lands directly below the MainForm header, so it starts with values of that key and
  // may go on with headers and values of subkeys.
  explicit TSettingsRun(const QString& regBody = QString())
  {
    File = Proc.Root() + QStringLiteral("/cfg/Wendle.reg");
    // Null and empty differ here. The default null string leaves out both folder and file, which
    // is a first run, while an empty string would still write a file with just the header.
    if (!regBody.isNull()) {
      QDir().mkpath(Proc.Root() + QStringLiteral("/cfg"));
      QFile f(File);
      if (f.open(QIODevice::WriteOnly))
        f.write(
            (QStringLiteral(
                 "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm]\n")
             + regBody)
                .toUtf8());
    }
  }
  // Hides the base class's Start in order to add the settings file to the usual test options. File
  // is read at this moment, so a test that shares another run's file assigns it earlier.
  TMainForm& Start()
  {
    TMainFormOptions o = Options();
    o.SettingsFile = File;
    return TQuietForm::Start(o);
  }
  QString Saved() const
  {
    // A file that is missing or cannot be opened reads as an empty string, so a test about such a
    // file has to check for that itself.
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // Public so that a second run can be pointed at the first one's file, which is how the tests
  // imitate a restart of the program.
  QString File;
};

// Tests that need a window build their own TSettingsRun, so none relies on settings left by
// another. A slot ending in _data supplies the rows for the slot of the same name.
class TestSettings : public QObject {
  Q_OBJECT

  static QString Suffix()
  {
    // Uses the full screen size and not the available area, because this text has to equal the
    // value name the form builds. A screen of 800 by 600 gives (800x600).
    const QSize s = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("(%1x%2)").arg(s.width()).arg(s.height());
  }
  // Rounded to a whole number because the file stores the resolution as a dword.
  static int Ppi() { return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()); }

private slots:
  // Runs before the other tests. The error texts compared further down begin with this name.
  void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Wendle")); }

  void firstRunSavesTheDesign()
  {
    // No body is passed, so neither the file nor its folder exists when the form starts.
    TSettingsRun run;
    TMainForm& form = run.Start();
    QCOMPARE(form.NormalProcesses().Count(), 15);  // no key: the defaults
    // The designed outer top; the offscreen screen is too narrow for the
    // designed left (firstStartFitsTheScreen covers the place).
    QCOMPARE(form.pos().y(), 258);
    // Taken before the window is shown, so that the saved size can be checked against the design
    // and not just against itself.
    const QRect designed = form.geometry();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Leaves by the Exit button, so this also proves that the button's way of closing saves the
    // settings. Other tests call close directly.
    QTest::mouseClick(run.ui().btnExit, Qt::LeftButton);
    QVERIFY(!form.isVisible());

    const QString text = run.Saved();
    const QString key = QStringLiteral("Software\\Quistel\\Wendle\\MainForm");
    // The order of the names is checked too. Each position is written twice, first under the name
    // with the screen size and then under the plain one.
    QCOMPARE(Names(text, key),
             QStringList({"FormVersion", "NormalProcessList", "ShowCmd", "Flags", "PixelsPerInch",
                          "MinMaxPos" + Suffix(), "MinMaxPos", "NormPos" + Suffix(), "NormPos",
                          "cbHideNormalProcesses_Checked", "cbShowAppAccess_Checked", "cbShowAppStart_Checked",
                          "cbShowAppStop_Checked", "UpDownMaxCount_Position"}));
    const auto v = Section(text, key);
    QCOMPARE(v["FormVersion"], Dword(0));
    QCOMPARE(v["NormalProcessList"], Quoted(ScrambleToHex(kKey, form.NormalProcesses().Text().toUtf8())));
    QCOMPARE(v["ShowCmd"], Dword(1));
    QCOMPARE(v["Flags"], Dword(0));
    QCOMPARE(v["PixelsPerInch"], Dword(Ppi()));
    QCOMPARE(v["MinMaxPos"], Quoted(QStringLiteral("-1,-1,-4,-4")));
    QCOMPARE(v["MinMaxPos" + Suffix()], v["MinMaxPos"]);
    // The stored right and bottom are left plus width and top plus height. QRect::right() and
    // bottom() are one less, so they cannot be used here. A window at 30,40 of 600 by 450 is
    // stored as 30,40,630,490.
    const QRect g = form.geometry();
    QCOMPARE(g.size(), designed.size());
    QCOMPARE(v["NormPos"],
             Quoted(QStringLiteral("%1,%2,%3,%4")
                        .arg(g.left())
                        .arg(g.top())
                        .arg(g.left() + g.width())
                        .arg(g.top() + g.height())));
    for (const char* box : {"cbHideNormalProcesses_Checked", "cbShowAppAccess_Checked", "cbShowAppStart_Checked",
                            "cbShowAppStop_Checked"})
      QCOMPARE(v[QLatin1String(box)], Quoted(QStringLiteral("TRUE")));
    QCOMPARE(v["UpDownMaxCount_Position"], Dword(1000));

    const auto columns = Section(text, key + QStringLiteral("\\lvProcesses_Columns"));
    QCOMPARE(columns["Count"], Dword(6));
    const QStringList captions{"#", "Process Name", "Event Type", "Date/Time", "Path", "Process ID"};
    // Every column has a subkey of its own, counted from 0, with the same eight values in the same
    // order.
    for (int i = 0; i < 6; ++i) {
      const QString item = key + QStringLiteral("\\lvProcesses_Columns\\Item%1").arg(i);
      QCOMPARE(Names(text, item),
               QStringList({"Alignment", "AutoSize", "Caption", "ImageIndex", "MaxWidth", "MinWidth", "Tag", "Width"}));
      const auto c = Section(text, item);
      QCOMPARE(c["Alignment"], Quoted(QStringLiteral("taLeftJustify")));
      QCOMPARE(c["AutoSize"], Quoted(QStringLiteral("FALSE")));
      QCOMPARE(c["Caption"], Quoted(captions[i]));
      QCOMPARE(c["ImageIndex"], Dword(-1));
      // The width is compared with the live header and not with a fixed number, as it can depend
      // on the font and screen.
      QCOMPARE(c["Width"], Dword(run.ui().lvProcesses->horizontalHeader()->sectionSize(i)));
    }
  }

  void savedStateComesBack()
  {
    TSettingsRun first;
    {
      TMainForm& form = first.Start();
      form.show();
      form.setGeometry(40, 50, 600, 420);
      // Both boxes start ticked, so one click unticks each. The values checked after the restart
      // therefore differ from the defaults, and a restore that did nothing would fail.
      first.ui().cbShowAppStop->click();
      first.ui().cbHideNormalProcesses->click();
      first.ui().EditMaxLineCount->setText(QStringLiteral("250"));
      first.ui().lvProcesses->horizontalHeader()->resizeSection(4, 222);
      // The names go in as explorer.exe, CAFÉ and are expected back as CAFÉ, explorer.exe. The
      // accented letter also shows that the list survives its trip through UTF-8 and the
      // scrambling.
      form.LoadNormalProcessList(QStringLiteral("explorer.exe\r\nCAFÉ\r\n"));
      form.btnPauseClick();  // closing while paused saves the same way
      QVERIFY(form.close());
      // Destroys the first form before the second starts, so the two never use the file at the
      // same time.
      first.Form.reset();
    }
    TSettingsRun second;
    second.File = first.File;
    TMainForm& form = second.Start();
    QCOMPARE(form.geometry(), QRect(40, 50, 600, 420));
    QVERIFY(!second.ui().cbShowAppStop->isChecked());
    QVERIFY(!second.ui().cbHideNormalProcesses->isChecked());
    QVERIFY(!second.ui().btnEditProcessList->isEnabled());  // follows its box
    QVERIFY(second.ui().cbShowAppStart->isChecked());
    QCOMPARE(second.ui().EditMaxLineCount->text(), QStringLiteral("250"));
    QCOMPARE(second.ui().lvProcesses->horizontalHeader()->sectionSize(4), 222);
    QCOMPARE(form.NormalProcesses().Names(), QStringList({"CAFÉ", "explorer.exe"}));
  }

  // The optional columns come from the header's menu, stay out of the
  // stored column settings and come back at the next start from a key of
  // their own; a file without that key gives the six columns.
  void optionalColumnsAreKeptApart()
  {
    // Three starts share one file: the first saves with no optional column, the second shows two
    // of them, and the third has to find them again.
    const QString key = QStringLiteral("Software\\Quistel\\Wendle\\MainForm");
    const QStringList six{"#", "Process Name", "Event Type", "Date/Time", "Path", "Process ID"};
    TSettingsRun first;
    QVERIFY(first.Start().close());
    first.Form.reset();
    // This copy is the reference for the check that showing optional columns leaves the stored six
    // untouched. No optional column was ever shown here, so their key must be absent.
    const QString before = first.Saved();
    QVERIFY(!before.contains(QStringLiteral("OptionalColumns")));

    TSettingsRun second;
    second.File = first.File;
    TMainForm& form = second.Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView* lv = second.ui().lvProcesses;
    QCOMPARE(HeaderCaptions(lv), six);
    QMenu* menu = OpenColumnMenu(lv);
    QVERIFY(menu);
    QCOMPARE(ColumnMenuEntries(menu),
             QStringList({"Command Line:0", "Parent:0", "User:0", "Exit Code:0", "Lifetime:0", "Working Directory:0",
                          "Unit:0"}));
    menu->close();
    // User is clicked before Command Line, yet the header is expected to show Command Line first.
    // Optional columns follow the order of the menu and not that of the clicks.
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("User")));
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("Command Line")));
    QCOMPARE(HeaderCaptions(lv), six + QStringList({"Command Line", "User"}));
    // Section 6 is the first one after the designed six (0 to 5), so this resizes Command Line.
    lv->horizontalHeader()->resizeSection(6, 260);
    QVERIFY(form.close());
    second.Form.reset();
    const QString after = second.Saved();
    for (const QString& sub : {QStringLiteral("\\lvProcesses_Columns"), QStringLiteral("\\lvProcesses_Columns\\Item5")})
      QCOMPARE(Section(after, key + sub), Section(before, key + sub));
    // Hidden columns are written too, with FALSE, as Parent shows.
    const auto kept = Section(after, key + QStringLiteral("\\lvProcesses_OptionalColumns"));
    QCOMPARE(kept["CommandLine_Shown"], Quoted(QStringLiteral("TRUE")));
    QCOMPARE(kept["CommandLine_Width"], Dword(260));
    QCOMPARE(kept["User_Shown"], Quoted(QStringLiteral("TRUE")));
    QCOMPARE(kept["Parent_Shown"], Quoted(QStringLiteral("FALSE")));

    TSettingsRun third;
    third.File = first.File;
    third.Start();
    lv = third.ui().lvProcesses;
    QCOMPARE(HeaderCaptions(lv), six + QStringList({"Command Line", "User"}));
    QCOMPARE(lv->horizontalHeader()->sectionSize(6), 260);
    menu = OpenColumnMenu(lv);
    QVERIFY(menu);
    QCOMPARE(ColumnMenuEntries(menu),
             QStringList({"Command Line:1", "Parent:0", "User:1", "Exit Code:0", "Lifetime:0", "Working Directory:0",
                          "Unit:0"}));
    menu->close();
    // The same entry that showed the column hides it again, and the other optional column has to
    // stay.
    QVERIFY(ClickColumnEntry(lv, QStringLiteral("User")));
    QCOMPARE(HeaderCaptions(lv), six + QStringList({"Command Line"}));
  }

  void restoreCases_data()
  {
    // The first field is the text placed below the MainForm header. In the second, the first word
    // selects the check and the rest is what it expects.
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QString>("check");
    // The four digits stand for access, start, stop and hide, in that order. "no" and "0" untick a
    // box, "y" ticks it, and the unknown word "maybe" leaves it ticked.
    QTest::newRow("tick words") << "\"cbShowAppAccess_Checked\"=\"no\"\n\"cbShowAppStart_Checked\"=\"0\"\n"
                                   "\"cbShowAppStop_Checked\"=\"maybe\"\n\"cbHideNormalProcesses_Checked\"=\"y\"\n"
                                << "ticks 0011";
    // Text holding a number other than 0 ticks the box. A dword of 0 does not untick one, although
    // the text "0" does.
    QTest::newRow("ticks by number") << "\"cbShowAppAccess_Checked\"=\"7\"\n\"cbShowAppStart_Checked\"=dword:00000000\n"
                                     << "ticks 1111";
    QTest::newRow("line cap as text") << "\"UpDownMaxCount_Position\"=\"250\"\n"
                                      << "cap 250";
    // 12c in hexadecimal is 300. The row above stores its cap as text, and both forms have to be
    // accepted.
    QTest::newRow("line cap as number") << "\"UpDownMaxCount_Position\"=dword:0000012c\n"
                                        << "cap 300";
    QTest::newRow("line cap unreadable") << "\"UpDownMaxCount_Position\"=\"lots\"\n"
                                         << "cap 1000";
    // 100000 in hexadecimal is 1048576, which is held to the largest cap, 9999.
    QTest::newRow("line cap too large") << "\"UpDownMaxCount_Position\"=dword:00100000\n"
                                        << "cap 9999";
    QTest::newRow("empty list gives defaults") << "\"NormalProcessList\"=\"\"\n"
                                               << "names 15";
    // A list of one blank line is not an empty list: it counts as one name and keeps the fifteen
    // defaults away.
    QTest::newRow("one empty line") << "\"NormalProcessList\"=\"" + ScrambleToHex(kKey, "\r\n") + "\"\n"
                                    << "names 1";
    // The name is looked up in capitals and found, but it must stay spelled as stored.
    QTest::newRow("stored lower case") << "\"NormalProcessList\"=\"" + ScrambleToHex(kKey, "explorer.exe\r\n") + "\"\n"
                                       << "hides EXPLORER.EXE";
    // ffffffff is read as -1. Such a version makes the form ignore the other values, so the
    // unticked box, the position and the maximised state must all have no effect.
    QTest::newRow("version below 0") << "\"FormVersion\"=dword:ffffffff\n\"cbShowAppStop_Checked\"=\"FALSE\"\n"
                                        "\"NormPos\"=\"10,10,700,500\"\n\"ShowCmd\"=dword:00000003\n"
                                     << "nothing applied";
    // Width 21 in hexadecimal is 33, and alignment "1" means right. Item1 has no width and gets
    // 50, and its alignment word is accepted in capitals. The third column has no item at all, so
    // it gets no caption, width 50 and left alignment.
    QTest::newRow("three columns") << QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns]\n"
        "\"Count\"=dword:00000003\n"
        "[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns\\Item0]\n"
        "\"Caption\"=\"No.\"\n\"Width\"=dword:00000021\n\"Alignment\"=\"1\"\n"
        "[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns\\Item1]\n"
        "\"Caption\"=\"Name\"\n\"Alignment\"=\"TACENTER\"\n")
                                   << "columns No.:33:R|Name:50:C|:50:L";
    // A count past the designed six is held to them: a column there would
    // be empty (the optional columns are not stored there).
    QTest::newRow("seven columns") << QStringLiteral(
        "[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns]\n"
        "\"Count\"=dword:00000007\n")
                                   << "columns :50:L|:50:L|:50:L|:50:L|:50:L|:50:L";
    // The key exists but has no Count, so the designed columns stay, unlike in the rows above
    // where a count replaces them.
    QTest::newRow("columns without count")
        << QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns]\n"
                          "\"Other\"=dword:00000003\n")
        << "columns designed";
  }
  void restoreCases()
  {
    QFETCH(QString, reg);
    QFETCH(QString, check);
    TSettingsRun run(reg);
    TMainForm& form = run.Start();
    Ui::MainForm& ui = run.ui();
    const QStringList words = check.split(u' ');
    if (words[0] == u"ticks") {
      // The order has to match the digits in the rows: access, start, stop, hide.
      QCheckBox* boxes[] = {ui.cbShowAppAccess, ui.cbShowAppStart, ui.cbShowAppStop, ui.cbHideNormalProcesses};
      for (int i = 0; i < 4; ++i)
        QCOMPARE(boxes[i]->isChecked(), words[1][i] == u'1');
    } else if (words[0] == u"cap") {
      QCOMPARE(ui.EditMaxLineCount->text(), words[1]);
    } else if (words[0] == u"names") {
      QCOMPARE(form.NormalProcesses().Count(), words[1].toInt());
    } else if (words[0] == u"hides") {
      QVERIFY(form.NormalProcesses().Contains(words[1]));
      QCOMPARE(form.NormalProcesses().Names(), QStringList{"explorer.exe"});
    } else if (check == u"nothing applied") {
      QVERIFY(ui.cbShowAppStop->isChecked());
      QCOMPARE(form.NormalProcesses().Count(), 0);  // stays empty for the run
      // The stored 10,10,700,500 would be a rectangle of 690 by 490 if it were applied.
      QVERIFY(form.geometry() != QRect(10, 10, 690, 490));
      QVERIFY(!form.isMaximized());
      QCOMPARE(form.windowState(), Qt::WindowNoState);
    } else if (words[0] == u"columns") {
      // Builds one caption:width:alignment entry per column. Right is tested first, then centre,
      // and whatever is left counts as left.
      QStringList got;
      const auto& cols = form.ListModel()->Columns();
      for (size_t i = 0; i < cols.size(); ++i)
        got << QStringLiteral("%1:%2:%3")
                   .arg(cols[i].Caption)
                   .arg(ui.lvProcesses->horizontalHeader()->sectionSize(int(i)))
                   .arg(QChar(cols[i].Alignment & Qt::AlignRight         ? u'R'
                                  : cols[i].Alignment & Qt::AlignHCenter ? u'C'
                                                                         : u'L'));
      // None of these rows may bring in an optional column, whatever count the file gives.
      QCOMPARE(form.ListModel()->ColumnOf(colCommandLine), -1);
      if (words[1] == u"designed")
        QCOMPARE(form.ListModel()->columnCount(), 6);
      else
        QCOMPARE(got.join(u'|'), words[1]);
    }
  }

  // A hand-edited count of 99 over the six items a file holds: the six
  // columns as stored, and a save writes six again, not 93 empty ones.
  void columnCountPastTheColumns()
  {
    // The count 63 in hexadecimal is 99.
    QString reg = QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns]\n"
                                 "\"Count\"=dword:00000063\n");
    QStringList captions;
    // Each item gets a width of its own, 60 to 65, so a mix-up between columns would show. Item5
    // is written as dword:00000041, which is 65.
    for (int i = 0; i < 6; ++i) {
      captions << QStringLiteral("Col%1").arg(i);
      reg += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns\\Item%1]\n"
                            "\"Caption\"=\"Col%1\"\n\"Width\"=dword:%2\n")
                 .arg(i)
                 .arg(60 + i, 8, 16, QChar(u'0'));
    }
    TSettingsRun run(reg);
    TMainForm& form = run.Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.ListModel()->columnCount(), 6);
    QCOMPARE(HeaderCaptions(run.ui().lvProcesses), captions);
    QCOMPARE(run.ui().lvProcesses->horizontalHeader()->sectionSize(5), 65);
    QVERIFY(form.close());
    const QString saved = run.Saved();
    QVERIFY2(saved.contains(QStringLiteral("\"Count\"=dword:00000006")), qPrintable(saved));
    QVERIFY(!saved.contains(QStringLiteral("Item6]")));
    QVERIFY(saved.contains(QStringLiteral("\"Caption\"=\"Col5\"")));
  }

  // At first start the window stands wholly on the screen's available
  // area, at its designed outer position where it fits there. ctest also
  // runs this on screens with a larger font setting: the designed size
  // grows with it, the screen's room does not.
  void firstStartFitsTheScreen()
  {
    TSettingsRun run;
    TMainForm& form = run.Start();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Measured after the window is exposed, because the frame's size is not known before the
    // window system has drawn it.
    const QRect available = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    QVERIFY2(available.contains(frame),
             qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(available.width())
                            .arg(available.height())));
    // The designed position is demanded only where the whole frame fits there. On a smaller screen
    // the check above has to do.
    if (available.contains(QRect(QPoint(352, 258), frame.size())))
      QCOMPARE(form.pos(), QPoint(352, 258));
  }

  void placementCases_data()
  {
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QRect>("geometry");  // null: the designed one; 1 x 1: only the top left is known
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("touches");  // Qt::Edges
    // A stored position counts only if this value equals the screen's own, so rows that expect
    // their position to be applied begin with it.
    const QString ppi = QStringLiteral("\"PixelsPerInch\"=") + Dword(Ppi()) + u'\n';
    QTest::newRow("normal") << ppi + "\"NormPos\"=\"30,40,630,490\"\n\"ShowCmd\"=dword:00000001\n"
                            << QRect(30, 40, 600, 450) << int(Qt::WindowNoState) << 0;
    QTest::newRow("maximised") << ppi + "\"NormPos\"=\"30,40,630,490\"\n\"ShowCmd\"=dword:00000003\n"
                               << QRect(30, 40, 600, 450) << int(Qt::WindowMaximized) << 0;
    // Right equals left, so the width would be 0. The rectangle is dropped and the designed one
    // stays.
    QTest::newRow("right not past left") << ppi + "\"NormPos\"=\"630,40,630,490\"\n"
                                         << QRect() << int(Qt::WindowNoState) << 0;
    // The resolution is off by 24, so the position is ignored, but the maximised state is still
    // applied.
    QTest::newRow("other pixels per inch")
        << "\"PixelsPerInch\"=" + Dword(Ppi() + 24) + "\n\"NormPos\"=\"30,40,630,490\"\n\"ShowCmd\"=dword:00000003\n"
        << QRect() << int(Qt::WindowMaximized) << 0;
    // The value for a 1x1 screen does not match the current one, so the plain value is used. In
    // the next row the suffix matches and wins over the plain value.
    QTest::newRow("other resolution: plain value")
        << ppi + "\"NormPos(1x1)\"=\"1,1,400,400\"\n\"NormPos\"=\"30,40,630,490\"\n"
        << QRect(30, 40, 600, 450) << int(Qt::WindowNoState) << 0;
    QTest::newRow("this resolution: suffixed value")
        << ppi + "\"NormPos" + Suffix() + "\"=\"20,20,620,470\"\n\"NormPos\"=\"30,40,630,490\"\n"
        << QRect(20, 20, 600, 450) << int(Qt::WindowNoState) << 0;
    // Only the first two numbers can be read. The size then depends on the window's current one,
    // so the row uses 1 x 1 to ask for the corner alone.
    QTest::newRow("unreadable numbers") << ppi + "\"NormPos\"=\"30 40 x y\"\n"
                                        << QRect(30, 40, 1, 1) << int(Qt::WindowNoState) << 0;
    // A stored rectangle the screen cannot show comes onto it with its
    // frame (the title bar too), no larger than its available area: the
    // geometry is where the window would stand without a frame, `touches`
    // the screen's edges its frame then touches.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int all = int(Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    QTest::newRow("larger than the screen")
        << ppi + "\"NormPos\"=\"0,0,100000,100000\"\n" << screen << int(Qt::WindowNoState) << all;
    // right() is the last pixel inside the screen, hence the + 1. On a screen 800 wide starting at
    // 0 that is 799 + 1 - 600, so x is 200.
    QTest::newRow("far off, right and below")
        << ppi + "\"NormPos\"=\"50000,40000,50600,40420\"\n"
        << QRect(screen.right() + 1 - 600, screen.bottom() + 1 - 420, 600, 420) << int(Qt::WindowNoState)
        << int(Qt::RightEdge | Qt::BottomEdge);
    QTest::newRow("far off, left and above")
        << ppi + "\"NormPos\"=\"-5000,-4000,-4400,-3580\"\n" << QRect(screen.topLeft(), QSize(600, 420))
        << int(Qt::WindowNoState) << int(Qt::LeftEdge | Qt::TopEdge);
    // Needs a screen no wider than 1300, as the stored right edge is 1300 and would otherwise fit
    // without being moved.
    QTest::newRow("partly past the right edge, maximised")
        << ppi + "\"NormPos\"=\"700,100,1300,520\"\n\"ShowCmd\"=dword:00000003\n"
        << QRect(screen.right() + 1 - 600, 100, 600, 420) << int(Qt::WindowMaximized) << int(Qt::RightEdge);
    QTest::newRow("the client at the top, its title bar above")
        << ppi + "\"NormPos\"=\"30,0,630,450\"\n" << QRect(30, 0, 600, 450) << int(Qt::WindowNoState)
        << int(Qt::TopEdge);
  }
  void placementCases()
  {
    QFETCH(QString, reg);
    QFETCH(QRect, geometry);
    QFETCH(int, state);
    QFETCH(int, touches);
    QRect designed;
    {
      // A separate run without a file supplies the designed geometry for rows whose stored
      // position must be ignored. It is gone before the tested form starts.
      TSettingsRun designedRun;
      designed = designedRun.Start().geometry();
    }
    TSettingsRun run(reg);
    TMainForm& form = run.Start();
    // A null rectangle stands for the designed one. normalGeometry is used where a row may be
    // maximised, since geometry() would then give the maximised size.
    if (geometry.isNull())
      QCOMPARE(form.geometry(), designed);
    else if (geometry.width() == 1)  // right and bottom fall back to the current width and height
      QCOMPARE(form.geometry().topLeft(), geometry.topLeft());
    else if (touches == 0)
      QCOMPARE(form.normalGeometry(), geometry);
    QCOMPARE(int(form.windowState()), state);
    if (touches == 0)
      return;
    // The frame as the window system draws it.
    QVERIFY(form.windowHandle());
    // The margins depend on the window system, so the expected rectangle is worked out from them
    // here and cannot be written into the rows.
    const QMargins frame = form.windowHandle()->frameMargins();
    QRect fitted = geometry;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect inside = screen.marginsRemoved(frame);  // where the client may go
    // Works on one axis at a time. Touching both edges stretches the window between them, while
    // touching one moves it there and keeps its size. With start 200, end 799 and an inner end of
    // 795, the start becomes 795 - 599 = 196.
    auto fit = [](int touches, Qt::Edge low, Qt::Edge high, int& start, int& end, int innerStart, int innerEnd) {
      const int size = end - start;
      if (touches & low)
        start = innerStart;
      if (touches & high)
        end = innerEnd;
      if ((touches & low) && !(touches & high))
        end = start + size;
      if ((touches & high) && !(touches & low))
        start = end - size;
    };
    // These are inclusive edges, as QRect gives them, so the differences inside fit are one less
    // than the width or height. The two-point constructor below takes them back the same way.
    int left = fitted.left(), right = fitted.right(), top = fitted.top(), bottom = fitted.bottom();
    fit(touches, Qt::LeftEdge, Qt::RightEdge, left, right, inside.left(), inside.right());
    fit(touches, Qt::TopEdge, Qt::BottomEdge, top, bottom, inside.top(), inside.bottom());
    fitted = QRect(QPoint(left, top), QPoint(right, bottom));
    QCOMPARE(form.normalGeometry(), fitted);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A maximised window is left out, as its frame need not stay within the available area.
    if (state == Qt::WindowNoState)
      QVERIFY(screen.contains(form.frameGeometry()));
  }

  // Several screens: the window goes onto the one it is most on, or the
  // nearest; (0,0 1920x1080) and (1920,0 1280x1024) side by side.
  void fitOnScreens_data()
  {
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("fitted");
    QTest::addColumn<QMargins>("frame");  // none: the rectangle itself fits
    QTest::newRow("inside the first") << QRect(100, 100, 600, 400) << QRect(100, 100, 600, 400) << QMargins();
    // The window spans 1800 to 2400, with 120 pixels on the first screen and 480 on the second, so
    // it moves to the second's left edge at 1920.
    QTest::newRow("mostly on the second") << QRect(1800, 100, 600, 400) << QRect(1920, 100, 600, 400) << QMargins();
    // The second screen is 1024 high, so the lowest top that fits is 1024 - 400 = 624.
    QTest::newRow("below the second") << QRect(2500, 3000, 600, 400) << QRect(2500, 624, 600, 400) << QMargins();
    QTest::newRow("left of the first") << QRect(-900, 500, 600, 400) << QRect(0, 500, 600, 400) << QMargins();
    QTest::newRow("too tall for the first") << QRect(10, 10, 600, 5000) << QRect(10, 0, 600, 1080) << QMargins();
    // It covers 1920 pixels of the first screen and 1280 of the second, so the first wins and the
    // width is cut to 1920.
    QTest::newRow("wider than both") << QRect(0, 0, 5000, 300) << QRect(0, 0, 1920, 300) << QMargins();
    // The client rectangle, fitted with its frame: a title bar of 30 and
    // borders of 4.
    const QMargins frame(4, 30, 4, 4);
    QTest::newRow("framed, inside") << QRect(100, 100, 600, 400) << QRect(100, 100, 600, 400) << frame;
    // A client top of 10 would put a title bar of 30 at -20, so the client moves down to 30.
    QTest::newRow("framed, the title bar above the top") << QRect(100, 10, 600, 400) << QRect(100, 30, 600, 400)
                                                         << frame;
    // The borders take 4 + 4 from the width and the title bar and border 30 + 4 from the height:
    // 1912 by 1046.
    QTest::newRow("framed, as large as the first") << QRect(0, 0, 1920, 1080) << QRect(4, 30, 1912, 1046) << frame;
    // The client ends at 3200, exactly at the second screen's right edge, so the border of 4
    // sticks out and the window moves 4 to the left.
    QTest::newRow("framed, the border past the second's right")
        << QRect(2700, 500, 500, 300) << QRect(2696, 500, 500, 300) << frame;
  }
  void fitOnScreens()
  {
    QFETCH(QRect, window);
    QFETCH(QRect, fitted);
    QFETCH(QMargins, frame);
    // The screens are passed in as plain rectangles, so these cases need neither a window nor real
    // monitors.
    QCOMPARE(FitFrameOnScreens(window, frame, {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)}), fitted);
  }

  // Each column keeps all eight stored values through a restore and a save,
  // and its width stays within MinWidth and MaxWidth, also when dragged.
  void columnsKeepTheirValues()
  {
    const QString item0 =
        QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns\\Item0]\n");
    // In hexadecimal, Item0 has MaxWidth 3c (60), MinWidth 1e (30) and Width 64 (100). Item1 has
    // MinWidth 50 (80) and Width a (10) and no MaxWidth.
    TSettingsRun run(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns]\n"
                                    "\"Count\"=dword:00000002\n")
                     + item0
                     + "\"Alignment\"=\"taRightJustify\"\n\"AutoSize\"=\"TRUE\"\n\"Caption\"=\"No.\"\n"
                       "\"ImageIndex\"=dword:00000002\n\"MaxWidth\"=dword:0000003c\n\"MinWidth\"=dword:0000001e\n"
                       "\"Tag\"=dword:00000007\n\"Width\"=dword:00000064\n"
                     + QString(item0).replace(QStringLiteral("Item0"), QStringLiteral("Item1"))
                     + "\"Caption\"=\"Name\"\n\"MinWidth\"=dword:00000050\n\"Width\"=dword:0000000a\n");
    TMainForm& form = run.Start();
    QHeaderView* header = run.ui().lvProcesses->horizontalHeader();
    QCOMPARE(header->sectionSize(0), 60);  // 100 is past MaxWidth
    QCOMPARE(header->sectionSize(1), 80);  // 10 is below MinWidth
    // The lower limit, 30, has to hold for a resize at run time as well as for the stored width.
    header->resizeSection(0, 10);  // as a drag of the divider does
    QCOMPARE(header->sectionSize(0), 30);
    header->resizeSection(1, 500);  // no MaxWidth: no upper limit
    QCOMPARE(header->sectionSize(1), 500);
    QVERIFY(form.close());
    const auto c =
        Section(run.Saved(), QStringLiteral("Software\\Quistel\\Wendle\\MainForm\\lvProcesses_Columns\\Item0"));
    QCOMPARE(c["Alignment"], Quoted(QStringLiteral("taRightJustify")));
    QCOMPARE(c["AutoSize"], Quoted(QStringLiteral("TRUE")));
    QCOMPARE(c["Caption"], Quoted(QStringLiteral("No.")));
    QCOMPARE(c["ImageIndex"], Dword(2));
    QCOMPARE(c["MaxWidth"], Dword(60));
    QCOMPARE(c["MinWidth"], Dword(30));
    QCOMPARE(c["Tag"], Dword(7));
    // The saved width is the one the column has now, 30, and not the 100 it was restored from. The
    // limits are saved unchanged.
    QCOMPARE(c["Width"], Dword(30));
  }

  // A close reads the settings file once (to merge with what others wrote)
  // and replaces it once; the kernel's notes on the folder tell.
  void closeReadsTheFileOnce()
  {
    TSettingsRun run(QStringLiteral("\"Other\"=dword:00000001\n"));
    TMainForm& form = run.Start();
    form.show();
    // Set up after Start, so the read at start-up is not counted. Non-blocking, because the loop
    // below ends when read finds no more events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // The folder is watched and not the file, because a file moved over the old name is reported
    // only by its folder.
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(QFileInfo(run.File).absolutePath()).constData(),
                                IN_OPEN | IN_MOVED_TO)
            >= 0);
    QVERIFY(form.close());
    int opened = 0, replaced = 0;
    // The buffer is cast to inotify_event below and therefore needs that type's alignment.
    alignas(inotify_event) char buf[8192];
    ssize_t n = 0;
    while ((n = ::read(watch, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        // Events about other names in the folder are skipped. The name is padded with null bytes
        // up to len, and building the byte array from a plain pointer stops at the first one.
        if (e->len && QByteArray(e->name) == "Wendle.reg") {
          opened += (e->mask & IN_OPEN) != 0;
          replaced += (e->mask & IN_MOVED_TO) != 0;
        }
        // Records vary in length: the fixed part is followed by len bytes of name.
        p += sizeof(inotify_event) + e->len;
      }
    }
    ::close(watch);
    // Writing straight into the file would show as a second open and no move, so the two counts
    // together prove one read and one replacement.
    QCOMPARE(opened, 1);
    QCOMPARE(replaced, 1);
    QVERIFY(run.Saved().contains(QStringLiteral("\"Other\"=dword:00000001")));  // kept in the merge
  }

  void minimisedComesBackMinimised()
  {
    // Waits for the state below because the window system may report it only some time after show.
    TSettingsRun run("\"ShowCmd\"=dword:00000002\n");
    TMainForm& form = run.Start();
    form.show();
    QTRY_VERIFY(form.isMinimized());
  }

  void failedSaveKeepsTheWindowOpen()
  {
    TSettingsRun run;
    // A plain file takes the name of the settings folder, so the folder cannot be made and the
    // save fails with ENOTDIR. The run was built without a body, so nothing has that name yet.
    QFile blocker(run.Proc.Root() + QStringLiteral("/cfg"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));  // the folder's name is taken by a file
    blocker.close();
    TMainForm& form = run.Start();
    form.show();
    TModalAnswer box;
    // A save that fails has to refuse the close, or the user would lose the settings without a
    // chance to put things right.
    QVERIFY(!form.close());
    QCOMPARE(box.Shown, 1);
    QCOMPARE(box.Text,
             QStringLiteral("Wendle encountered an error: \r\nUnable to create key 'Software\\Quistel\\Wendle\\MainForm': "
                            "cannot make the folder \"%1/cfg\": %2")
                 .arg(run.Proc.Root(), QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    QVERIFY(form.isVisible());
    // Removing the file clears the way, so the next close can make the folder and save.
    QVERIFY(QFile::remove(run.Proc.Root() + QStringLiteral("/cfg")));
    QVERIFY(form.close());  // the next close saves
    QVERIFY(run.Saved().contains(QStringLiteral("\"FormVersion\"=dword:00000000")));
  }

  // A settings folder that another user can write is never written into:
  // the box says why, the window stays open and the old file stays.
  void refusedSaveKeepsTheOldFile()
  {
    TSettingsRun run(QStringLiteral("\"UpDownMaxCount_Position\"=dword:000000fa\n"));
    const QString folder = QFileInfo(run.File).absolutePath();
    const QString before = run.Saved();
    // Each hexadecimal digit holds read, write and execute for one class of users, so 7777 opens
    // the folder to everyone. The file can still be read, so the start itself is not disturbed.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    TMainForm& form = run.Start();
    form.show();
    // The new cap, 300, differs from the stored 250 (fa), so the file shows whether the save took
    // place: unchanged after the refusal, 12c after the second close.
    run.ui().EditMaxLineCount->setText(QStringLiteral("300"));
    TModalAnswer box;
    QVERIFY(!form.close());
    QCOMPARE(box.Shown, 1);
    QCOMPARE(box.Text, QStringLiteral("Wendle encountered an error: \r\nUnable to open key "
                                      "\"HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\" for write: cannot "
                                      "save \"%1/Wendle.reg\": other users can write in the folder \"%1\"; nothing was "
                                      "written")
                           .arg(folder));
    QVERIFY(form.isVisible());
    QCOMPARE(run.Saved(), before);
    // With the folder back to its owner alone, the same window can save what it has kept all
    // along.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(form.close());
    QVERIFY(run.Saved().contains(QStringLiteral("\"UpDownMaxCount_Position\"=dword:0000012c")));
  }

  // A settings file that cannot be read (mode 000): the window starts with
  // the designed settings and says so, and its close says so again and
  // ends without replacing the file.
  void unreadableFileIsKept()
  {
    TSettingsRun run(QStringLiteral("\"UpDownMaxCount_Position\"=dword:000000fa\n"));
    const QString before = run.Saved();
    // An empty set of permissions is mode 000. The content was read just before, while that was
    // still possible.
    QVERIFY(QFile::setPermissions(run.File, {}));
    TFilePermissionsApply asAUser;
    // Has to exist before Start, because the first box already appears while the form is starting.
    TModalAnswer box;
    TMainForm& form = run.Start();
    QCOMPARE(box.Shown, 1);
    // The first letter is left out because the text is used twice: with a capital T at start-up
    // and with a small t after the colon at close.
    const QString failure = QStringLiteral("he settings file \"%1\" could not be read: %2; its settings are not used, "
                                           "and it is left as it is")
                                .arg(run.File, QString::fromLocal8Bit(std::strerror(EACCES)));
    QCOMPARE(box.Text, QStringLiteral("Wendle encountered an error: \r\nT") + failure);
    QCOMPARE(run.ui().EditMaxLineCount->text(), QStringLiteral("1000"));
    form.show();
    // Unlike a save that fails or is refused, this close goes through. The file could not be read,
    // so the program leaves it alone and does not hold the user back.
    QVERIFY(form.close());
    QCOMPARE(box.Shown, 2);
    QCOMPARE(box.Text, QStringLiteral("Wendle encountered an error: \r\nUnable to open key "
                                      "\"HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\" for write: t")
                           + failure);
    QVERIFY(!form.isVisible());
    // Made readable again so that the content can be compared with the copy taken at the start.
    QVERIFY(QFile::setPermissions(run.File, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(run.Saved(), before);
  }

  void unavailableSourceWritesNothing()
  {
    TSettingsRun run;
    // Built from scratch and not from Options(), so that the form looks for its processes in a
    // folder that does not exist. The run only lends its file path and is never started.
    TMainFormOptions o;
    o.ProcRoot = QStringLiteral("/nonexistent/proc");
    o.SettingsFile = run.File;
    TModalAnswer no(QMessageBox::No);
    {
      // The inner block destroys the form before the file is looked for, so a save made during
      // destruction would be caught as well.
      TMainForm form(o);
      QVERIFY(!form.ShowMainForm());
    }
    QCOMPARE(no.Shown, 1);
    QVERIFY(!QFile::exists(run.File));
  }
};

int main(int argc, char** argv)
{
  // Has to come before the application object, which may already read user configuration while it
  // is being constructed.
  IsolateUserConfig();
  TApplication app(argc, argv);
  TestSettings test;
  // The result is 0 only if no test failed, and it becomes the exit code that ctest judges.
  return QTest::qExec(&test, argc, argv);
}
#include "tst_settings.moc"
