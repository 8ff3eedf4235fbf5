#include "common/IsolatedConfig.h"
#include "common/UnrtfReader.h"
#include "export/RecordWriters.h"
#include "export/Report.h"
#include "export/RtfWriter.h"
#include "forms/EventListModel.h"
#include "forms/MainFM.h"
#include "model/NormalProcessList.h"
#include "platform/core/TextEscapes.h"
#include "ui_MainFM.h"

#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
// Copies a file byte for byte to a path given as raw bytes.
bool CopyRaw(const char* from, const QByteArray& to)
{
  QFile in(QString::fromLatin1(from));
  if (!in.open(QIODevice::ReadOnly))
    return false;
  const QByteArray data = in.readAll();
  const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0)
    return false;
  const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
  ::close(fd);
  return ok;
}

// Starts a copy of `binary` at `path` (raw bytes) with `args` after its
// argv[0], which is the path; the PID, or 0 where it could not start.
pid_t StartCopy(const char* binary, const QByteArray& path, const QList<QByteArray>& args,
                const posix_spawnattr_t* attributes = nullptr)
{
  if (!CopyRaw(binary, path))
    return 0;
  std::vector<char*> argv{const_cast<char*>(path.constData())};
  for (const QByteArray& arg : args)
    argv.push_back(const_cast<char*>(arg.constData()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, path.constData(), nullptr, attributes, argv.data(), environ) == 0 ? pid : 0;
}

// Where the store holds the Started record of `pid` (with its command line,
// where `withCommandLine`: the exec read after the fork); -1 where it does not.
qsizetype StartedAt(const TEventStore& store, pid_t pid, bool withCommandLine = false)
{
  for (qsizetype i = 0; i < store.Count(); ++i)
    if (store.At(i).ProcessID == pid && store.At(i).EventType == etStarted
        && !(withCommandLine && store.At(i).CommandLine.isEmpty()))
      return i;
  return -1;
}
const TProcessRecord* StartedRecord(const TEventStore& store, pid_t pid, bool withCommandLine = false)
{
  const qsizetype at = StartedAt(store, pid, withCommandLine);
  return at < 0 ? nullptr : &store.At(at);
}

// The cells of a flat OpenDocument spreadsheet, row by row: each cell's text
// (paragraphs joined by line ends, a tab as a tab) and whether it holds a formula.
struct TSheetCell {
  QString Text;
  bool Formula = false;
  bool operator==(const TSheetCell&) const = default;
};
QList<QList<TSheetCell>> ReadFlatSheet(const QString& path)
{
  QFile file(path);
  QList<QList<TSheetCell>> rows;
  if (!file.open(QIODevice::ReadOnly))
    return rows;
  QXmlStreamReader xml(&file);
  int paragraphs = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    const QStringView name = xml.qualifiedName();
    if (xml.isStartElement() && name == u"table:table-row") {
      rows.append(QList<TSheetCell>());
    } else if (xml.isStartElement() && name == u"table:table-cell" && !rows.isEmpty()) {
      rows.last().append(TSheetCell{QString(), xml.attributes().hasAttribute(QStringLiteral("table:formula"))});
      paragraphs = 0;
    } else if (rows.isEmpty() || rows.last().isEmpty()) {
      continue;
    } else if (xml.isStartElement() && name == u"text:p") {
      if (paragraphs++ > 0)
        rows.last().last().Text += u'\n';
    } else if (xml.isStartElement() && name == u"text:tab") {
      rows.last().last().Text += u'\t';
    } else if (xml.isStartElement() && name == u"text:s") {
      rows.last().last().Text += QString(qMax(1, xml.attributes().value(QStringLiteral("text:c")).toInt()), u' ');
    } else if (xml.isCharacters() && !xml.isWhitespace()) {
      rows.last().last().Text += xml.text();
    }
  }
  return rows;
}
}  // namespace

class TestHostile : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Wendle")); }

  // Names and paths that any user can give a program come into the list as
  // they are (upper-cased by the ASCII rule), control characters shown as
  // escapes, and out of the report the same: one record, one line, even for
  // a path that holds a line end and a made-up record after it.
  void hostileNamesAndPaths()
  {
    QTemporaryDir tmp;
    QByteArray dir = QFile::encodeName(tmp.path()) + "/\xff\xfe-not-utf8";
    QVERIFY(::mkdir(dir.constData(), 0755) == 0);
    while (dir.size() < 3700) {  // a path near the 4,096-byte limit
      dir += '/' + QByteArray(200, 'd');
      QVERIFY(::mkdir(dir.constData(), 0755) == 0);
    }
    const QByteArray names[] = {
        "spaces (and) parens)", "{\\rtf1 } \\par \\b0 x",   "caf\xc3\xa9 \xff\xfe bytes",
        "tab\there nl\nhere",   "Started Stopped Accessed", "x\n999 - SSHD Stopped 12.14.2026 sshd 1",
    };
    TMainForm form;
    form.show();
    std::vector<std::pair<pid_t, QByteArray>> started;
    for (const QByteArray& name : names) {
      const QByteArray path = dir + '/' + name;
      const pid_t pid = StartCopy("/bin/sleep", path, {"30"});
      QVERIFY(pid > 0);
      started.emplace_back(pid, path);
    }
    auto rowOf = [&](pid_t pid) { return StartedAt(form.Store(), pid); };
    for (const auto& [pid, path] : started)
      QTRY_VERIFY_WITH_TIMEOUT(rowOf(pid) >= 0, 5000);
    form.btnPauseClick();
    QTRY_COMPARE(form.ListModel()->rowCount(), int(form.Store().Count()));
    for (const auto& [pid, path] : started) {
      const TProcessRecord& r = form.Store().At(rowOf(pid));
      QCOMPARE(r.Path, VisibleText(SystemText(path)));
      QCOMPARE(r.ProcessName, VisibleText(AsciiUpper(SystemText(path.mid(path.lastIndexOf('/') + 1)))));
      QVERIFY(r.Path.size() > 3500);
      const QModelIndex row = form.ListModel()->index(int(rowOf(pid)), 0);
      for (int column : {int(colProcessName), int(colPath)})
        QVERIFY(!row.siblingAtColumn(column).data().toString().contains(u'\n'));
    }

    const TReport report = BuildReport(form.Store());
    const TDecoded decoded = DecodeWithUnrtf(WriteRtf(report.Runs()));
    // unrtf collapses runs of blanks.
    auto blanks = [](QString text) {
      while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
      return text;
    };
    QCOMPARE(report.Lines().size(), form.Store().Count());
    QCOMPARE(report.PlainText().count(u'\n'), form.Store().Count() - 1);
    QCOMPARE(decoded.Lines.size(), form.Store().Count());
    QCOMPARE(blanks(decoded.Lines.join(u'\n')), blanks(report.Lines().join(u'\n')));
    for (const auto& [pid, path] : started)
      QVERIFY(decoded.Lines.join(u'\n').contains(QString::number(pid)));

    for (const auto& [pid, path] : started) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // A line end and a backslash before an n are two names: the list shows
  // them apart and on one line, the exports for scripts carry the real path,
  // and the Command Line typed into a shell gives the program's arguments back.
  void lineEndsAndBackslashesStayApart()
  {
    QTemporaryDir tmp;
    const QByteArray dir = QFile::encodeName(tmp.path());
    const QByteArray names[] = {"new\nline", "back\\nslash", "it's \x1b\t\xc2\x85"};
    // A shell under each name waits on a sleep; the last argument is its $0.
    const QByteArray script = "sleep 30; :";
    const QByteArray argument = "a'b\\c\nd";
    TMainForm form;
    form.show();
    posix_spawnattr_t own;
    posix_spawnattr_init(&own);
    posix_spawnattr_setflags(&own, POSIX_SPAWN_SETPGROUP);  // its sleep ends with it
    std::vector<std::pair<pid_t, QByteArray>> started;
    for (const QByteArray& name : names) {
      const QByteArray path = dir + '/' + name;
      const pid_t pid = StartCopy("/bin/sh", path, {"-c", script, argument}, &own);
      QVERIFY(pid > 0);
      started.emplace_back(pid, path);
    }
    posix_spawnattr_destroy(&own);
    auto record = [&](pid_t pid) { return StartedRecord(form.Store(), pid, true); };
    for (const auto& [pid, path] : started)
      QTRY_VERIFY_WITH_TIMEOUT(record(pid), 5000);
    form.btnPauseClick();
    QSet<QString> shown;
    for (const auto& [pid, path] : started) {
      const TProcessRecord& r = *record(pid);
      const QString real = QString::fromUtf8(path);
      shown << r.Path;
      QVERIFY2(std::none_of(r.Path.cbegin(), r.Path.cend(), [](QChar c) { return c.unicode() < 0x20; }),
               qPrintable(r.Path));
      const QJsonObject json = QJsonDocument::fromJson(JsonLine(r)).object();
      QCOMPARE(json.value(QStringLiteral("path")).toString(), real);
      QCOMPARE(json.value(QStringLiteral("name")).toString(), AsciiUpper(real.mid(real.lastIndexOf(u'/') + 1)));
      QVERIFY(CsvLine(r).contains(path));

      QProcess shell;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
      shell.setProcessEnvironment(env);
      shell.start(QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + r.CommandLine});
      QVERIFY(shell.waitForFinished());
      QCOMPARE(shell.readAllStandardOutput(), path + '\0' + "-c" + '\0' + script + '\0' + argument + '\0');
    }
    QCOMPARE(shown.size(), qsizetype(std::size(names)));

    for (const auto& [pid, path] : started) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Bytes that are not UTF-8 stay those bytes: a program named bad\xff\xfe
  // shows as the escapes \xFF\xFE in the list, the report, CSV and JSON
  // Lines, apart from one named with two real U+FFFD, and its Command Line
  // gives a shell the very bytes back.
  void bytesNotUtf8StayApartFromReplacements()
  {
    QTemporaryDir tmp;
    const QByteArray dir = QFile::encodeName(tmp.path());
    const QByteArray bad = "bad\xff\xfe", replaced = "bad\xef\xbf\xbd\xef\xbf\xbd";
    const QByteArray script = "sleep 30; :";
    TMainForm form;
    form.show();
    posix_spawnattr_t own;
    posix_spawnattr_init(&own);
    posix_spawnattr_setflags(&own, POSIX_SPAWN_SETPGROUP);  // its sleep ends with it
    const pid_t badPid = StartCopy("/bin/sh", dir + '/' + bad, {"-c", script, bad}, &own);
    const pid_t replacedPid = StartCopy("/bin/sh", dir + '/' + replaced, {"-c", script, replaced}, &own);
    posix_spawnattr_destroy(&own);
    QVERIFY(badPid > 0 && replacedPid > 0);
    auto row = [&](pid_t pid) { return StartedAt(form.Store(), pid, true); };
    QTRY_VERIFY_WITH_TIMEOUT(row(badPid) >= 0 && row(replacedPid) >= 0, 5000);
    form.btnPauseClick();
    QTRY_COMPARE(form.ListModel()->rowCount(), int(form.Store().Count()));

    struct TExpected {
      pid_t Pid;
      QByteArray Bytes;
      QString Name, File;  // in the list and the report
      QByteArray NameInFiles, FileInFiles;  // in CSV and JSON Lines, as UTF-8
    };
    const TExpected cases[] = {
        {badPid, bad, QStringLiteral("BAD\\xFF\\xFE"), QStringLiteral("bad\\xFF\\xFE"), "BAD\\xFF\\xFE", "bad\\xFF\\xFE"},
        {replacedPid, replaced, QString::fromUtf8("BAD\xef\xbf\xbd\xef\xbf\xbd"), QString::fromUtf8(replaced),
         "BAD\xef\xbf\xbd\xef\xbf\xbd", replaced},
    };
    const QStringList report = BuildReport(form.Store()).Lines();
    for (const TExpected& c : cases) {
      const TProcessRecord& r = form.Store().At(row(c.Pid));
      const QModelIndex index = form.ListModel()->index(int(row(c.Pid)), 0);
      QCOMPARE(index.siblingAtColumn(colProcessName).data().toString(), c.Name);
      QCOMPARE(index.siblingAtColumn(colPath).data().toString(), tmp.path() + u'/' + c.File);
      QCOMPARE(report[row(c.Pid)].section(u' ', 2, 2), c.Name);

      const QByteArray csv = CsvLine(r);
      QVERIFY2(csv.contains(',' + c.NameInFiles + ','), csv.constData());
      QVERIFY2(csv.contains(QFile::encodeName(tmp.path()) + '/' + c.FileInFiles + ','), csv.constData());
      const QJsonObject json = QJsonDocument::fromJson(JsonLine(r)).object();
      QCOMPARE(json.value(QStringLiteral("name")).toString(), QString::fromUtf8(c.NameInFiles));
      QCOMPARE(json.value(QStringLiteral("path")).toString(), tmp.path() + u'/' + QString::fromUtf8(c.FileInFiles));

      QProcess shell;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
      shell.setProcessEnvironment(env);
      shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + r.CommandLine});
      QVERIFY(shell.waitForFinished());
      const QByteArray path = QFile::encodeName(tmp.path()) + '/' + c.Bytes;
      QCOMPARE(shell.readAllStandardOutput(), path + '\0' + "-c" + '\0' + script + '\0' + c.Bytes + '\0');
    }
    QVERIFY(form.Store().At(row(badPid)).CommandLine != form.Store().At(row(replacedPid)).CommandLine);
    for (const pid_t pid : {badPid, replacedPid}) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Programs named as spreadsheet formulas: in the CSV file each such name
  // begins with a ', and LibreOffice, opening the file, shows the names as
  // text and computes nothing; JSON Lines keeps them exact.
  void formulaNamesStayTextInCsv()
  {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
      QSKIP("LibreOffice's soffice is not installed (Debian: libreoffice-calc-nogui): the CSV is not opened");
    QTemporaryDir tmp;
    const QByteArray dir = QFile::encodeName(tmp.path());
    const QByteArray names[] = {"=1+1", "+SUM(1;2)", "-2+3", "@SUM(A1)", "\t=1+2", "\r=1+3", "=1+4'"};
    TMainForm form;
    form.show();
    std::vector<std::pair<pid_t, QByteArray>> started;
    for (const QByteArray& name : names) {
      const pid_t pid = StartCopy("/bin/sleep", dir + '/' + name, {"30"});
      QVERIFY(pid > 0);
      started.emplace_back(pid, name);
    }
    auto record = [&](pid_t pid) { return StartedRecord(form.Store(), pid); };
    for (const auto& [pid, name] : started)
      QTRY_VERIFY_WITH_TIMEOUT(record(pid), 5000);
    form.btnPauseClick();
    for (const auto& [pid, name] : started) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (const auto& [pid, name] : started) {
      const QJsonObject json = QJsonDocument::fromJson(JsonLine(*record(pid))).object();
      QCOMPARE(json.value(QStringLiteral("name")).toString(), QString::fromUtf8(name));
    }

    const QString csv = tmp.filePath(QStringLiteral("events.csv"));
    SaveRecordsFile(csv, form.Store(), TRecordFormat::Csv);
    // A profile and a home of its own: nothing of the user's LibreOffice is
    // read or changed, and runs beside it do not wait on its lock.
    QProcess office;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), tmp.path());
    office.setProcessEnvironment(env);
    office.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(tmp.filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--norestore"),
                           QStringLiteral("--infilter=CSV:44,34,76,1"), QStringLiteral("--convert-to"),
                           QStringLiteral("fods"), QStringLiteral("--outdir"), tmp.path(), csv});
    QVERIFY(office.waitForFinished(120000));
    const QList<QList<TSheetCell>> sheet = ReadFlatSheet(tmp.filePath(QStringLiteral("events.fods")));
    QVERIFY2(sheet.size() > int(std::size(names)), qPrintable(QString::fromLocal8Bit(office.readAllStandardError())));
    const int pidColumn = int(sheet[0].indexOf(TSheetCell{QStringLiteral("Process ID")}));
    const int nameColumn = int(sheet[0].indexOf(TSheetCell{QStringLiteral("Process Name")}));
    QVERIFY(pidColumn >= 0 && nameColumn >= 0);
    for (const auto& [pid, name] : started) {
      const auto row = std::find_if(sheet.cbegin(), sheet.cend(), [&](const QList<TSheetCell>& r) {
        return r.size() > pidColumn && r[pidColumn].Text == QString::number(pid);
      });
      QVERIFY2(row != sheet.cend(), name.constData());
      // Calc keeps a carriage return as a paragraph's end.
      const QString shown = u'\'' + QString::fromUtf8(name).replace(u'\r', u'\n');
      QCOMPARE((*row)[nameColumn], TSheetCell{shown});
    }
    for (const QList<TSheetCell>& row : sheet)
      for (const TSheetCell& cell : row)
        QVERIFY2(!cell.Formula, qPrintable(cell.Text));
  }

  // The window under a storm of processes: the store stays within the cap,
  // numbers fall strictly along it, and the window still answers.
  void storm()
  {
    TMainForm form;
    form.show();
    form.Controls().EditMaxLineCount->setText(QStringLiteral("500"));
    QProcess storm;
    storm.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt 1000 ]; do /bin/true; i=$((i+1)); done")});
    QVERIFY(storm.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (storm.state() != QProcess::NotRunning && clock.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const TEventStore& s = form.Store();
    QTRY_VERIFY_WITH_TIMEOUT(s.LastNumber() > 500, 10000);
    QVERIFY(s.Count() <= 500);
    for (qsizetype i = 1; i < s.Count(); ++i)
      QVERIFY(s.At(i - 1).Number > s.At(i).Number);
    QTest::mouseClick(form.Controls().btnPause, Qt::LeftButton);
    QCOMPARE(form.Controls().btnPause->text(), QStringLiteral("&Resume"));
  }
};

int main(int argc, char** argv)
{
  IsolateUserConfig();
  TApplication app(argc, argv);
  TestHostile test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_hostile.moc"
