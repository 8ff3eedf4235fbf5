/*
 * Follows a report from event store to output: records become lines, chosen words in them get
 * colours, and the resulting runs go out as RTF, clipboard data, a PDF print or a saved file. The
 * tests build a TReport from literal lines or from a TEventStore, then hold the output against
 * literals or against the report's own Lines() and Runs(). RTF and PDF are also read back through
 * the outside programs unrtf and pdftotext, so initTestCase stops the run when either is not
 * installed.
 */
#include "export/ReportOutput.h"
#include "export/RtfWriter.h"
#include "common/UnrtfReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Runs written as text: coloured runs as "<A|...>", "<S|...>", "<T|...>".
QString Marked(const TReportLine& line)
{
  QString out;
  // Plain runs are added bare, so the marked text still reads as the whole line. The runs "1 - A",
  // " Started" (coloured) and " d" give "1 - A<S| Started> d".
  for (const TReportRun& run : line) {
    if (!run.Color)
      out += run.Text;
    else
      out += u'<'
          + QString(*run.Color == kAccessedColor      ? u'A'
                        : *run.Color == kStartedColor ? u'S'
                                                      : u'T')
          + u'|' + run.Text + u'>';
  }
  return out;
}

TProcessRecord Record(qint32 number, const QString& name, TProcessEventType type, const QString& path, qint32 pid)
{
  TProcessRecord r;
  r.Number = number;
  r.ProcessName = name;
  r.EventType = type;
  // The time is fixed so that expected lines can be literals. Day 14 cannot be a month, so a
  // swapped day and month would show.
  r.DateTime = QDateTime(QDate(2011, 3, 14), QTime(10, 15, 30));
  r.Path = path;
  r.ProcessID = pid;
  return r;
}

}  // namespace

class TestReport : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty(), "scripts/install-deps installs unrtf");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "scripts/install-deps installs poppler-utils");
  }

  // Qt Test calls colouring() once for each row here. The expected texts put the space before a
  // word inside its coloured run and leave the space after it outside.
  void colouring_data()
  {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("marked");
    QTest::newRow("event word") << "1 - A Started 3/14/11 /x 5"
                                << "1 - A<S| Started> 3/14/11 /x 5";
    QTest::newRow("in a path too") << "2 - B Stopped d /a Started b 6"
                                   << "2 - B<T| Stopped> d /a<S| Started> b 6";
    // The space between the two words ends the first match and begins the second. Both must be
    // coloured, and they come out as one run.
    QTest::newRow("sharing one space") << "3 - C Accessed d /x Accessed Accessed y 7"
                                       << "3 - C<A| Accessed> d /x<A| Accessed Accessed> y 7";
    QTest::newRow("lower case") << "4 - D started d /x 8"
                                << "4 - D started d /x 8";
    // A slash, not a space, stands before the word, so it stays plain.
    QTest::newRow("no space after") << "5 - E d /Started 9"
                                    << "5 - E d /Started 9";
    // Words are matched in the line's text, not by column, so one inside a process name is
    // coloured as well.
    QTest::newRow("in a name") << "6 - X Started Y Started d  1"
                               << "6 - X<S| Started> Y<S| Started> d  1";
  }
  void colouring()
  {
    QFETCH(QString, line);
    QFETCH(QString, marked);
    TReport report({line});
    report.ColorizeReportWord(QStringLiteral("Accessed"));
    report.ColorizeReportWord(QStringLiteral("Started"));
    report.ColorizeReportWord(QStringLiteral("Stopped"));
    QCOMPARE(Marked(report.Runs().at(0)), marked);
  }

  void reportLines()
  {
    TEventStore store;
    store.InsertHead(std::make_unique<TProcessRecord>(Record(1, QStringLiteral("SH"), etStarted, QString(), 2468)));
    // Inserted last but at the head, so record 17 is the first line of the report.
    store.InsertHead(std::make_unique<TProcessRecord>(
        Record(17, QStringLiteral("NOTEPAD.EXE"), etStopped, QStringLiteral("/usr/bin/notepad"), -4)));
    // The locale is given because the date format depends on it; the machine's own would make the
    // literals below fail elsewhere.
    const TReport report = BuildReport(store, QLocale(QStringLiteral("en_US")));
    // An empty path keeps its place, which leaves two spaces before 2468. The process ID is
    // written signed, as -4 shows.
    QCOMPARE(report.Lines(),
             QStringList({"17 - NOTEPAD.EXE Stopped 3/14/2011 10:15:30 AM /usr/bin/notepad -4",
                          "1 - SH Started 3/14/2011 10:15:30 AM  2468"}));
    QVERIFY(!store.Paused());  // put back after the build
  }

  // Hostile names and paths come back from an independent reader as the
  // text the list shows, and the structure of the document holds.
  void rtfThroughAnotherReader()
  {
    const QString hostile[] = {
        QStringLiteral("{\\rtf1 } \\par \\b BOLD"),
        QStringLiteral("brace { and } and \\ backslash"),
        QStringLiteral("café ÆØÅ € 日本"),
        QString::fromUtf8("invalid \xff\xfe bytes"),  // two U+FFFD, as Qt decodes them
        QStringLiteral("emoji \U0001F600 tab\there"),
        QStringLiteral("a Started b Stopped  c"),
    };
    TEventStore store;
    int n = 0;
    for (const QString& h : hostile) {
      ++n;
      // Each text is used twice, in upper case as the name and unchanged in the path. In the sixth
      // record "A STARTED B STOPPED  C" stays plain while " Started" and " Stopped" in the path
      // are coloured. The remainder of n by 3 cycles through the event types.
      store.InsertHead(std::make_unique<TProcessRecord>(
          Record(n, h.toUpper(), TProcessEventType(n % 3), QStringLiteral("/opt/") + h, 100 + n)));
    }
    const TReport report = BuildReport(store, QLocale(QStringLiteral("en_US")));
    const QByteArray rtf = WriteRtf(report.Runs());
    const TDecoded decoded = DecodeWithUnrtf(rtf);
    // unrtf writes a tab as spaces and collapses runs of spaces; the spaces
    // themselves are checked in the document below.
    auto blanks = [](QStringList lines) {
      for (QString& line : lines) {
        line.replace(u'\t', u' ');
        // One pass only halves a run of spaces, four to two, so it repeats until no pair is left.
        while (line.contains(QStringLiteral("  ")))
          line.replace(QStringLiteral("  "), QStringLiteral(" "));
      }
      return lines;
    };
    QCOMPARE(blanks(decoded.Lines), blanks(report.Lines()));
    QStringList marked;
    for (const TReportLine& line : report.Runs())
      marked << Marked(line);
    QCOMPARE(blanks(decoded.Marked), blanks(marked));
    // Looks at the raw RTF for the sixth name with both its spaces, which the collapsing above
    // would hide if one were lost.
    QVERIFY(rtf.contains("B STOPPED  C"));
  }

  void rtfIsAsciiAndBalanced()
  {
    TReport report({QStringLiteral("x } { \\ é \U0001F600 \n \x01")});
    const QByteArray rtf = WriteRtf(report.Runs());
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
      const char c = rtf[i];
      // Where char is signed, a byte above 0x7F is negative and would pass the comparison without
      // the cast.
      QVERIFY(uchar(c) < 0x80);
      if (c == '\\') {
        ++i;  // an escaped character never opens or closes a group
        continue;
      }
      depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      // Checked at every step, because "}{" would also end at depth 0.
      QVERIFY(depth >= 0);
    }
    QCOMPARE(depth, 0);
    QVERIFY(rtf.startsWith("{\\rtf1\\ansi"));
    QVERIFY(rtf.contains("MS Sans Serif"));
    // RTF counts font sizes in half points, so 16 is 8 points.
    QVERIFY(rtf.contains("\\fs16"));
  }

  void emptyAndFullStores()
  {
    TEventStore store;
    const QByteArray empty = WriteRtf(BuildReport(store).Runs());
    QVERIFY(DecodeWithUnrtf(empty).Lines.isEmpty());
    // The newline in the pattern keeps longer control words such as \pard from matching.
    QVERIFY(!empty.contains("\\par\n"));

    for (int i = 1; i <= 9999; ++i)
      store.InsertHead(
          std::make_unique<TProcessRecord>(Record(i, QStringLiteral("P"), etAccessed, QStringLiteral("/p"), i)));
    const TReport report = BuildReport(store, QLocale(QStringLiteral("de_DE")));
    const TDecoded decoded = DecodeWithUnrtf(WriteRtf(report.Runs()));
    QCOMPARE(decoded.Lines.size(), 9999);
    // Records go in from 1 to 9999, each at the head, so the last one leads.
    QCOMPARE(decoded.Lines.first(), QStringLiteral("9999 - P Accessed 14.03.2011 10:15:30 /p 9999"));
    QCOMPARE(decoded.Lines.last(), QStringLiteral("1 - P Accessed 14.03.2011 10:15:30 /p 1"));
  }

  void clipboardOffersRtfAndText()
  {
    TReport report({QStringLiteral("1 - A Started d /x 5"), QStringLiteral("2 - B é")});
    report.ColorizeReportWord(QStringLiteral("Started"));
    CopyReportToClipboard(report);
    // The clipboard owns this object, and the pointer holds only until the contents change.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    const QByteArray rtf = WriteRtf(report.Runs());
    for (const char* type : {"text/rtf", "application/rtf", "text/richtext"})
      QCOMPARE(data->data(QLatin1String(type)), rtf);
    QCOMPARE(data->text(), QStringLiteral("1 - A Started d /x 5\n2 - B é"));
  }

  void printsEveryLine()
  {
    QStringList lines;
    // The first arg() fills every %1 and the second fills %2: 7 gives "7 - PROG7 Started 3/14/11
    // /usr/bin/prog7 1007".
    for (int i = 1; i <= 300; ++i)
      lines << QStringLiteral("%1 - PROG%1 Started 3/14/11 /usr/bin/prog%1 %2").arg(i).arg(1000 + i);
    TReport report(lines);
    report.ColorizeReportWord(QStringLiteral("Started"));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setDocName(QStringLiteral("Wendle"));
    PrintReport(printer, report);
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so two of them mean two pages.
    QVERIFY(text.count(u'\f') >= 2);  // more than one page
    // Each search starts where the last match ended, so the lines must be printed in order as well
    // as present.
    qsizetype from = 0;
    for (const QString& line : lines) {
      const qsizetype at = text.indexOf(line, from);
      QVERIFY2(at >= 0, qPrintable(line));
      from = at + line.size();
    }
  }

  void savesAtomically()
  {
    QTemporaryDir dir;
    TReport report({QStringLiteral("1 - A Started d /x 5")});
    const QString path = dir.filePath(QStringLiteral("report.rtf"));
    SaveReportFile(path, report);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), WriteRtf(report.Runs()));
    f.close();

    // A name at the limit of the file system: the temporary file beside it
    // cannot be made, the save fails, and the old file stays as it was.
    const QString longName = dir.filePath(QString(251, u'r') + QStringLiteral(".rtf"));
    // 251 letters and ".rtf" make 255, the usual Linux limit for a name, so this file can be made
    // but one with a longer name cannot.
    QFile old(longName);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old report");
    old.close();
    try {
      SaveReportFile(longName, report);
      QFAIL("saved");
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot save")), e.what());
    }
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old report"));

    // A missing folder must be reported by the same exception type.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             SaveReportFile(dir.filePath(QStringLiteral("no/such/dir.rtf")), report));
  }
};

// Creates the application object that the clipboard needs. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
