/*
 * Exercises the settings storage from outside: the hex scrambling, the registry kept as a .reg
 * text file, and the boolean words read on top of it. Registry tests follow one path: prepare a
 * file or an obstacle in a temporary folder, write values, call Flush, then look at the raw bytes
 * or read them back through a fresh TRegistry, which cannot answer from the first one's memory.
 * Tests of failing saves also compare the whole error text and check that the old file is
 * unchanged. Saves that must be cut short or killed run in a separate process, so that limits and
 * signals do not hit the test itself.
 */
#include "common/FilePermissions.h"
#include "settings/FormStorage.h"
#include "settings/Scramble.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <pwd.h>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike here. Tests for which that matters check existence separately.
QByteArray ReadAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// QVERIFY returns only from this helper: a failed open marks the test as failed, but the caller
// carries on with its next line. Truncate makes `data` the whole content, whatever was there
// before.
void WriteAll(const QString& path, const QByteArray& data)
{
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}
// Written without its root: the registry adds HKEY_CURRENT_USER when it saves, as the section
// headers and error texts below show.
const QString kKey = QStringLiteral("Software\\Quistel\\Wendle\\MainForm");
// A complete settings file whose Round is 7. Tests that try to replace it write 8, so the number
// read back tells which side won.
const QByteArray kGoodFile = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm]\n"
                             "\"Round\"=dword:00000007\n";
// The system's words for an error.
QString Reason(int error)
{
  return QString::fromLocal8Bit(std::strerror(error));
}
// What a save says when `file` could not be written.
QString WriteError(const QString& file, const QString& why)
{
  // Both places are filled in one pass, so a "%1" inside `file` is not replaced by `why`.
  // registryWriteErrors_data relies on this: it passes "%1/other/Wendle.reg", and that %1 survives
  // until the test knows its temporary folder.
  return QStringLiteral("Unable to open key \"HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\" for write: "
                        "cannot save \"%1\": %2")
      .arg(file, why);
}

// Files in a folder other than `keep`: what a failed save left behind.
QStringList Leftovers(const QString& folder, const QString& keep)
{
  // Hidden and System are needed to see names that start with a dot and entries that are not
  // regular files; a plain listing would miss such remains. Subfolders are not listed.
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
  names.removeAll(keep);
  return names;
}
}  // namespace

// Qt Test runs each private slot as a test, and one with a partner named `_data` once for every
// row of that partner. The tests share only the constants above; each one that needs files makes
// its own QTemporaryDir, which is removed when the slot returns.
class TestStorage : public QObject {
  Q_OBJECT
private slots:
  void scrambleExample()
  {
    const QByteArray key = "ABCDEFGHIJKLMNOPQ";
    // Each byte is XORed with the key byte at the same position and written as two digits. 'A'
    // (41) with 41 gives 00, 'B' (42) with 0D gives 4f, 'C' (43) with 0A gives 49, so the result
    // is "004f49". The leading 00 shows why the fixed width of two matters: the reader splits the
    // text into pairs.
    const QString hex = ScrambleToHex(key, QByteArray("A\r\n"));
    QCOMPARE(hex.size(), 6);
    QCOMPARE(hex,
             QStringLiteral("%1%2%3")
                 .arg(uchar('A' ^ 0x41), 2, 16, QChar(u'0'))
                 .arg(uchar('B' ^ 0x0D), 2, 16, QChar(u'0'))
                 .arg(uchar('C' ^ 0x0A), 2, 16, QChar(u'0')));
    QCOMPARE(hex, hex.toLower());
    QCOMPARE(ScrambleToHex(key, QByteArray()), QString());
    QCOMPARE(ScrambleToHex(QByteArray(), QByteArray("\x0a\xff")), QStringLiteral("0aff"));
  }

  void unscrambleLeniently_data()
  {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("plain");  // with an empty key
    QTest::newRow("pairs") << "41420a" << QByteArray("AB\n");
    QTest::newRow("upper case") << "4A4b" << QByteArray("JK");
    // Three rules for damaged text: a last digit without a partner is dropped, so "41424" gives
    // "AB"; a pair that is not hex becomes one blank, so the bytes after it keep their positions
    // and still meet the right key byte; and nothing is reported as an error.
    QTest::newRow("odd length") << "41424" << QByteArray("AB");
    QTest::newRow("not hex") << "41zz42" << QByteArray("A B");
    // Read as the pairs "+1", " 1" and "-1". A general number parser may accept a sign or a
    // leading blank and yield 1; here a pair counts only when both characters are hex digits, so
    // each of the three becomes a blank.
    QTest::newRow("signs and blanks") << "+1 1-1" << QByteArray("   ");
    QTest::newRow("empty") << "" << QByteArray();
  }
  void unscrambleLeniently()
  {
    QFETCH(QString, hex);
    QFETCH(QByteArray, plain);
    QCOMPARE(UnscrambleFromHex(QByteArray(), hex), plain);
  }

  void scrambleRoundTrip()
  {
    const QByteArray key = "QuistelWendleHexA";
    // 130 bytes of UTF-8 against a key of 17, so both directions must also agree on what happens
    // past the end of the key. The accented and Japanese letters give bytes above 7F, which must
    // come back unchanged.
    const QByteArray text = QStringLiteral("CAFÉ.EXE\r\n日本.BIN\r\nA\r\n").toUtf8().repeated(5);
    QCOMPARE(UnscrambleFromHex(key, ScrambleToHex(key, text)), text);
  }

  void registryWritesRegText()
  {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cfg/Quistel/Wendle.reg"));
    // Neither cfg nor cfg/Quistel exists yet, so the flush has to make both folders before it can
    // write the file.
    TRegistry reg(file);
    reg.WriteInteger(kKey, QStringLiteral("FormVersion"), 0);
    reg.WriteString(kKey, QStringLiteral("Path"), QStringLiteral("C:\\x \"quoted\" é"));
    reg.WriteInteger(kKey + QStringLiteral("\\Sub"), QStringLiteral("Neg"), -1);
    reg.WriteString(kKey, QStringLiteral("Lines"), QStringLiteral("a\r\nb"));
    QVERIFY(!QFile::exists(file));  // nothing before the flush
    reg.Flush();
    const QString text = QString::fromUtf8(ReadAll(file));
    QVERIFY(text.startsWith(QStringLiteral("Windows Registry Editor Version 5.00\n")));
    // The header and both values are compared as one piece, so this also fixes that they follow
    // each other directly and in this order. Inside a quoted value, backslashes and quotes are
    // escaped with a backslash.
    QVERIFY(text.contains(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm]\n"
                                         "\"FormVersion\"=dword:00000000\n"
                                         "\"Path\"=\"C:\\\\x \\\"quoted\\\" é\"\n")));
    // A dword holds the 32 bits of the number, so -1 is stored as ffffffff and must be read back
    // as signed.
    QVERIFY(text.contains(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\\Sub]\n"
                                         "\"Neg\"=dword:ffffffff\n")));
    // Text with a line break does not fit on a quoted line, so it is stored as hex(1): the UTF-16
    // units, low byte first, with a closing NUL. "a\r\nb" becomes 61,00 0d,00 0a,00 62,00 and then
    // 00,00.
    QVERIFY(text.contains(QStringLiteral("\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00")));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    // Only the owner may read or write the new file.
    QCOMPARE(int(st.st_mode & 0777), 0600);

    TRegistry again(file);
    // Looked up as "path" though it was written as "Path", and the next line asks for "\\SUB"
    // instead of "\\Sub": names of values and keys are matched without regard to case.
    QCOMPARE(again.ReadString(kKey, QStringLiteral("path")), QStringLiteral("C:\\x \"quoted\" é"));
    QCOMPARE(again.ReadInteger(kKey + QStringLiteral("\\SUB"), QStringLiteral("Neg")), -1);
    QCOMPARE(again.ReadString(kKey, QStringLiteral("Lines")), QStringLiteral("a\r\nb"));
    // A value of another kind reads as no value rather than being converted, so a caller cannot
    // mistake it for a real 0 or an empty string.
    QVERIFY(!again.ReadInteger(kKey, QStringLiteral("Path")));  // not the expected kind
    QVERIFY(!again.ReadString(kKey, QStringLiteral("FormVersion")));
    // Nothing was ever written in this key itself; it exists because keys below it do.
    QVERIFY(again.KeyExists(QStringLiteral("Software\\Quistel")));

    // A REG_SZ ends at its first NUL, whoever wrote it.
    again.WriteString(kKey, QStringLiteral("Nul"), QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
    QCOMPARE(again.ReadString(kKey, QStringLiteral("Nul")), QStringLiteral("ab"));
  }

  void registryKeepsWhatItDoesNotKnow()
  {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
    // The Multi value runs over two lines: the backslash at the end of the first continues it, and
    // the blanks before 00,00 do not count. Its six bytes must come out on a single line after the
    // save.
    WriteAll(file,
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
             "\"Multi\"=hex(7):41,00,00,00,\\\r\n  00,00\r\n"
             "\"Bin\"=hex:01,02,ff\r\n"
             "@=\"default\"\r\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\r\n"
             "\"Skip\"=dword:00000001\r\n");
    TRegistry reg(file);
    // A list of strings (hex(7)) is not offered as a string, but it still has to survive the save
    // below.
    QVERIFY(!reg.ReadString(QStringLiteral("Software\\Other"), QStringLiteral("Multi")));
    // The default value, written as @ in the file, is reached through a null name.
    QCOMPARE(reg.ReadString(QStringLiteral("Software\\Other"), QString()), QStringLiteral("default"));
    reg.WriteInteger(kKey, QStringLiteral("X"), 5);
    reg.Flush();
    const QString text = QString::fromUtf8(ReadAll(file));
    QVERIFY(text.contains(QStringLiteral("\"Multi\"=hex(7):41,00,00,00,00,00\n")));
    QVERIFY(text.contains(QStringLiteral("\"Bin\"=hex:01,02,ff\n")));
    // Only HKEY_CURRENT_USER is kept: a section under another root is ignored on reading and is
    // therefore gone after the first save.
    QVERIFY(!text.contains(QStringLiteral("HKEY_LOCAL_MACHINE")));
    QVERIFY(text.contains(QStringLiteral("\"X\"=dword:00000005")));
  }

  void registryMergesWithOtherWriters()
  {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
    TRegistry first(file);
    TRegistry second(file);
    QVERIFY(!first.ValueExists(kKey, QStringLiteral("A")));  // both have read the empty hive
    QVERIFY(!second.ValueExists(kKey, QStringLiteral("B")));
    first.WriteInteger(kKey, QStringLiteral("A"), 1);
    first.Flush();
    second.WriteInteger(kKey, QStringLiteral("B"), 2);
    // `second` read the file before A was in it. Its flush must take in what the file holds by now
    // and add only its own change; writing out its whole memory would lose A.
    second.Flush();
    TRegistry reader(file);
    QCOMPARE(reader.ReadInteger(kKey, QStringLiteral("A")), 1);
    QCOMPARE(reader.ReadInteger(kKey, QStringLiteral("B")), 2);
  }

  void registryReadsDamagedFiles_data()
  {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("readable");  // value of "Good", or -1 when none
    const QByteArray head =
        "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm]\n";
    QTest::newRow("good") << head + "\"Good\"=dword:00000007\n" << 7;
    // A line cut off in the middle costs only itself, and the values before it stay readable.
    QTest::newRow("truncated value") << head + "\"Good\"=dword:00000007\n\"Cut\"=dwo" << 7;
    QTest::newRow("truncated name") << head + "\"Goo" << -1;
    QTest::newRow("garbage around") << QByteArray("\x00\xff\xfe garbage [[[ ]]] ===\n") + head
            + "\"Bad\"=hex:zz\n\"Good\"=dword:00000007\n\"x\"=dword:123456789\n"
                                    << 7;
    // A header with its ] lost is a broken line: what follows stays where it was.
    const QByteArray broken = "[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\Oops\n";
    // Good is counted under MainForm because the broken header does not open a section. Were it to
    // end the current one, Good would belong to no key and the row would read nothing.
    QTest::newRow("header without its ]") << head + "\"Round\"=dword:00000001\n" + broken + "\"Good\"=dword:00000007\n"
                                          << 7;
    // The first intact header does switch sections: the Good of 1 belongs to the key Other and
    // must not replace the 7 read under MainForm.
    QTest::newRow("header without its ], then a good one")
        << head + broken + "\"Good\"=dword:00000007\n[HKEY_CURRENT_USER\\Software\\Quistel\\Other]\n\"Good\"=dword:1\n"
        << 7;
    QTest::newRow("binary noise") << QByteArray(4096, '\xa5') << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("utf-16") << QByteArray() << -2;  // made below
  }
  void registryReadsDamagedFiles()
  {
    QFETCH(QByteArray, data);
    QFETCH(int, readable);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
    if (readable == -2) {
      // A file that regedit wrote: UTF-16 with a byte-order mark.
      const QString text = QStringLiteral(
          "Windows Registry Editor Version "
          "5.00\r\n[HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm]\r\n\"Good\"=dword:00000009\r\n");
      // The bytes ff fe are the mark for low byte first, and the text is copied in the machine's
      // own order, so the two agree on a little-endian machine. Each UTF-16 unit takes two bytes,
      // hence the size times two.
      data = QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
      readable = 9;
    }
    WriteAll(file, data);
    TRegistry reg(file);
    const auto v = reg.ReadInteger(kKey, QStringLiteral("Good"));
    QCOMPARE(v.has_value(), readable >= 0);
    if (v)
      QCOMPARE(*v, readable);
    // What could be read survives the next save.
    reg.WriteInteger(kKey, QStringLiteral("Saved"), 1);
    reg.Flush();
    // Compares optionals, so in the rows without a readable value it also checks that the save did
    // not invent one.
    QCOMPARE(TRegistry(file).ReadInteger(kKey, QStringLiteral("Good")), v);
  }

  // A save that fails names the file or folder and gives the system's
  // reason.
  void registryWriteErrors_data()
  {
    QTest::addColumn<QString>("blocker");  // "file NAME", "folder NAME" or "mode OCTAL NAME": made before the write
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");  // %1: the temporary folder
    // A save fails in one of two ways with different openings: this one when the folder for the
    // file cannot be made, and the one in WriteError when the folder is there but the file cannot
    // be written.
    const QString createKey = QStringLiteral("Unable to create key 'Software\\Quistel\\Wendle\\MainForm': ");
    QTest::newRow("the folder for the file is a file")
        << "file Quistel" << "Quistel/Wendle.reg"
        << createKey + "cannot make the folder \"%1/Quistel\": " + Reason(ENOTDIR);
    QTest::newRow("the file's name is taken by a folder")
        << "folder other/Wendle.reg" << "other/Wendle.reg" << WriteError("%1/other/Wendle.reg", Reason(EISDIR));
    QTest::newRow("a folder that may not be written")
        << "mode 500 other" << "other/Wendle.reg" << WriteError("%1/other/Wendle.reg", Reason(EACCES));
    QTest::newRow("a folder to make the file's folder in that may not be written")
        << "mode 500 top" << "top/Quistel/Wendle.reg"
        << createKey + "cannot make the folder \"%1/top/Quistel\": " + Reason(EACCES);
  }
  void registryWriteErrors()
  {
    QFETCH(QString, blocker);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The last word is always the path and the first one the kind. In "mode 500 other" the word
    // between them is the octal mode: read and enter, but not write.
    const QStringList how = blocker.split(u' ');
    const QString in = dir.filePath(how.last());
    if (how[0] == u"file") {
      WriteAll(in, "not a folder");
    } else {
      QVERIFY(QDir().mkpath(in));
      if (how[0] == u"mode")
        QCOMPARE(::chmod(QFile::encodeName(in).constData(), mode_t(how[1].toUInt(nullptr, 8))), 0);
    }
    // Gives the owner full access again, since a folder of mode 500 could not be emptied. The
    // guard is declared after `dir` and so runs before the temporary folder is removed.
    const auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(in).constData(), 0700); });
    TRegistry reg(dir.filePath(file));
    reg.WriteInteger(kKey, QStringLiteral("A"), 1);
    // Mode bits do not stop root, so in the "mode" rows the flush must happen while this object
    // lives. It is destroyed before the guard above, which then restores the mode.
    TFilePermissionsApply asAUser;
    try {
      reg.Flush();
      // Reached only when the flush did not throw; without it a save that wrongly succeeds would
      // pass the test.
      QFAIL("flushed");
    } catch (const std::runtime_error& e) {
      QCOMPARE(QString::fromUtf8(e.what()), message.arg(dir.path()));
    }
  }

  // Anything but a regular file of sensible size reads as no file, at once;
  // the next save puts a settings file in its place.
  void registryReadsOnlyRegularFiles_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than the bound") << "huge";
  }
  void registryReadsOnlyRegularFiles()
  {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
    const QByteArray name = QFile::encodeName(file);
    if (kind == u"fifo") {
      // Opening a fifo for reading normally waits until someone writes to it, and nobody does
      // here, so a registry that just opened the path would hang.
      QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == u"zero") {
      QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
    } else if (kind == u"folder") {
      QVERIFY(QDir().mkpath(file));
    } else {
      WriteAll(file, kGoodFile);
      // Starts with a valid settings file and stretches it to one byte over the bound. Round=7 is
      // still at the front, so the check below fails if the registry reads any part of it instead
      // of turning it down by its size.
      QCOMPARE(::truncate(name.constData(), TRegistry::kMaxFileBytes + 1), 0);  // sparse: costs no disk
    }
    TRegistry reg(file);
    QVERIFY(!reg.ValueExists(kKey, QStringLiteral("Round")));
    QVERIFY(!reg.KeyExists(QStringLiteral("Software")));
    // A folder cannot be replaced by a file; registryWriteErrors covers the error that such a save
    // gives.
    if (kind == u"folder")
      return;
    reg.WriteInteger(kKey, QStringLiteral("Saved"), 1);
    reg.Flush();
    // isFile follows links, so the second half is needed: the link to /dev/zero must have been
    // replaced by a file, not written through.
    QVERIFY(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
    QCOMPARE(TRegistry(file).ReadInteger(kKey, QStringLiteral("Saved")), 1);
    QVERIFY(!QFileInfo(QStringLiteral("/dev/zero")).isFile());  // the device itself is untouched
  }

  // A link to a regular settings file is kept: the save goes where it points.
  void registrySavesThroughALink()
  {
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("kept/Wendle.reg"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("kept"))));
    WriteAll(real, kGoodFile);
    const QString link = dir.filePath(QStringLiteral("Wendle.reg"));
    QVERIFY(QFile::link(real, link));
    TRegistry reg(link);
    QCOMPARE(reg.ReadInteger(kKey, QStringLiteral("Round")), 7);
    reg.WriteInteger(kKey, QStringLiteral("Round"), 8);
    reg.Flush();
    // Replacing the file under the link's own name would turn the link into a regular file and
    // leave the real one with the old Round of 7.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(TRegistry(real).ReadInteger(kKey, QStringLiteral("Round")), 8);
  }

  // A save never goes through a link to another user's file, nor into a
  // folder another user can write (where she could swap the file for a link
  // to /etc/shadow), and a run as root never writes into a folder of another
  // user: the save says so and leaves every file as it was. A link to the
  // user's own file in a folder of hers is followed (registrySavesThroughALink),
  // and so is a folder her private group can write.
  void saveRefusesUnsafePlaces_data()
  {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("why");  // %1: the temporary folder, %2: the other user; empty: saved
    QTest::newRow("a link to another user's file")
        << "link to theirs" << "cannot save \"%1/cfg/Wendle.reg\": it is a link to \"%3\", a file of another user (%2)";
    QTest::newRow("a folder anyone can write")
        << "cfg 0777" << "cannot save \"%1/cfg/Wendle.reg\": other users can write in the folder \"%1/cfg\"";
    // The same mode 0770 is refused in this row and accepted in the next; only the group of the
    // folder differs. The mode alone therefore does not decide.
    QTest::newRow("a folder a shared group can write")
        << "cfg 0770 shared group" << "cannot save \"%1/cfg/Wendle.reg\": other users can write in the folder \"%1/cfg\"";
    QTest::newRow("a folder the user's private group can write") << "cfg 0770 own group" << "";
    QTest::newRow("a link into a folder anyone can write")
        << "link into shared"
        << "cannot save \"%1/cfg/Wendle.reg\": it is a link to \"%1/shared/Wendle.reg\", and other users can write "
           "in the folder \"%1/shared\"";
    QTest::newRow("root: a folder of another user")
        << "root: cfg theirs" << "cannot save \"%1/cfg/Wendle.reg\": the folder \"%1/cfg\" belongs to another user (%2)";
    QTest::newRow("root: no folder yet, inside another user's")
        << "root: parent theirs"
        << "cannot make the folder \"%1/cfg/Quistel\": the folder \"%1/cfg\" belongs to another user (%2)";
  }
  // `place` is both the row's name for the scene and its instructions: the two link rows and
  // "parent theirs" have branches of their own, the others are read word by word. Rows that need
  // root skip themselves in a user's run.
  void saveRefusesUnsafePlaces()
  {
    QFETCH(QString, place);
    QFETCH(QString, why);
    const bool root = ::geteuid() == 0;
    if (place.startsWith(u"root:") && !root)
      QSKIP("only a run as root may write into another user's folder");
    // The other user must differ from the one running the test, or the ownership checks would have
    // nothing to refuse.
    const uid_t other = root ? 65534 : 0;  // nobody, or root for a user's run
    QTemporaryDir dir;
    const QString cfg = dir.filePath(QStringLiteral("cfg"));
    QVERIFY(QDir().mkpath(cfg));
    QString file = cfg + QStringLiteral("/Wendle.reg");
    QString kept = file;  // the file the save would replace
    // A group of -1 leaves the group as it is. Only root may give files away, so every call is on
    // a path that a user's run does not reach.
    auto owned = [&](const QString& path, uid_t uid) {
      QCOMPARE(::chown(QFile::encodeName(path).constData(), uid, gid_t(-1)), 0);
    };
    if (place == u"link to theirs") {
      // Another user's file: made as root and given away, or root's own.
      kept = root ? dir.filePath(QStringLiteral("theirs")) : QStringLiteral("/etc/passwd");
      if (root) {
        WriteAll(kept, kGoodFile);
        owned(kept, other);
      }
      QVERIFY(QFile::link(kept, file));
    } else if (place == u"link into shared") {
      const QString shared = dir.filePath(QStringLiteral("shared"));
      QVERIFY(QDir().mkpath(shared));
      QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
      kept = shared + QStringLiteral("/Wendle.reg");
      WriteAll(kept, kGoodFile);
      QVERIFY(QFile::link(kept, file));
    } else if (place == u"root: parent theirs") {
      owned(cfg, other);
      // The folder Quistel is not there, so the save has to make it inside a folder of the other
      // user, which is the step to be refused. `kept` does not exist either and reads as empty
      // both before and after.
      file = kept = cfg + QStringLiteral("/Quistel/Wendle.reg");
    } else {
      WriteAll(file, kGoodFile);
      const QStringList words = place.split(u' ');
      // "cfg 0770 shared group" has the mode as its second word, read as octal. In "root: cfg
      // theirs" the second word is "cfg", so the mode is left alone.
      if (words.size() > 1 && words[1].startsWith(u'0'))
        QCOMPARE(::chmod(QFile::encodeName(cfg).constData(), mode_t(words[1].toUInt(nullptr, 8))), 0);
      if (place.endsWith(u"shared group")) {
        if (!root)
          QSKIP("giving a folder to a shared group needs root");
        QCOMPARE(::chown(QFile::encodeName(cfg).constData(), uid_t(-1), 100), 0);  // Debian's "users"
      }
      if (place.endsWith(u"cfg theirs"))
        owned(cfg, other);
    }
    const QByteArray before = ReadAll(kept);
    TRegistry reg(file);
    reg.WriteInteger(kKey, QStringLiteral("Round"), 8);
    if (why.isEmpty()) {
      reg.Flush();
      QCOMPARE(TRegistry(file).ReadInteger(kKey, QStringLiteral("Round")), 8);
      return;
    }
    try {
      reg.Flush();
      QFAIL("saved");
    } catch (const std::runtime_error& e) {
      // Where the refusal happens while making the folder, the message opens as a key that cannot
      // be created; in the other rows the key cannot be opened for writing.
      const QString head = place.endsWith(u"parent theirs")
          ? QStringLiteral("Unable to create key 'Software\\Quistel\\Wendle\\MainForm': ")
          : QStringLiteral("Unable to open key \"HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\" for write: ");
      // In the row for another user's file, %3 stands for the target of the link, which is `kept`.
      QCOMPARE(QString::fromUtf8(e.what()),
               head
                   + QString(why)
                         .replace(QStringLiteral("%1"), dir.path())
                         .replace(QStringLiteral("%2"), QString::fromLocal8Bit(::getpwuid(other)->pw_name))
                         .replace(QStringLiteral("%3"), kept)
                   + QStringLiteral("; nothing was written"));
    }
    QCOMPARE(ReadAll(kept), before);
    QCOMPARE(Leftovers(QFileInfo(kept).absolutePath(), QFileInfo(kept).fileName()), QStringList());
    // A refused save must not replace the link itself by a regular file either.
    QCOMPARE(QFileInfo(file).isSymLink(), place.startsWith(u"link"));
    // In the "parent theirs" row, the refusal must come before the folder is made, not after.
    QVERIFY(!QFileInfo::exists(cfg + QStringLiteral("/Quistel")));
  }

  // A settings file that is there but cannot be read is never replaced by
  // what a run wrote without it, not even once it has become readable: the
  // next start reads it whole.
  void unreadableFileIsNeverReplaced_data()
  {
    QTest::addColumn<QString>("closed");  // what gets mode 000
    QTest::newRow("the file") << "Wendle.reg";
    QTest::newRow("its folder") << ".";
  }
  void unreadableFileIsNeverReplaced()
  {
    QFETCH(QString, closed);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("cfg"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Wendle.reg");
    WriteAll(file, kGoodFile);
    // For the row "." this is the folder itself: the file in it keeps its mode but cannot be
    // reached.
    const QByteArray closedPath = QFile::encodeName(QDir(folder).filePath(closed));
    QCOMPARE(::chmod(closedPath.constData(), 0), 0);
    auto reopen = qScopeGuard([&] { ::chmod(closedPath.constData(), 0700); });
    TRegistry reg(file);
    // The first letter is left out because the same sentence is used twice: it starts with "T" in
    // ReadFailure and continues after a colon with "t" in the exception.
    const QString failure = QStringLiteral("he settings file \"%1\" could not be read: %2; its settings are not used, "
                                           "and it is left as it is")
                                .arg(file, Reason(EACCES));
    {
      TFilePermissionsApply asAUser;
      // This first access is what tries to read the file, so it must happen while the mode still
      // applies. The registry remembers the failure from here on.
      QVERIFY(!reg.ValueExists(kKey, QStringLiteral("Round")));
      QCOMPARE(reg.ReadFailure(), u'T' + failure);
      reg.WriteInteger(kKey, QStringLiteral("Round"), 8);
      QVERIFY_THROWS_EXCEPTION(TUnreadableSettingsError, reg.Flush());
    }
    reopen.dismiss();
    QCOMPARE(::chmod(closedPath.constData(), 0700), 0);
    try {
      // The file is readable again, but this registry still holds only Round=8 and none of what
      // the file contained. The failure must therefore stick to the object; only a new TRegistry,
      // as at the end of this test, starts afresh.
      reg.Flush();
      QFAIL("saved over a file it could not read");
    } catch (const TUnreadableSettingsError& e) {
      QCOMPARE(QString::fromUtf8(e.what()),
               QStringLiteral("Unable to open key \"HKEY_CURRENT_USER\\Software\\Quistel\\Wendle\\MainForm\" for "
                              "write: t")
                   + failure);
    }
    QCOMPARE(ReadAll(file), kGoodFile);
    QCOMPARE(TRegistry(file).ReadInteger(kKey, QStringLiteral("Round")), 7);
  }

  // A save that cannot be written whole replaces nothing: the old file stays
  // byte for byte, no temporary file is left, and the error is the one of a
  // key that cannot be written. A file-size limit (with SIGXFSZ ignored, so
  // that writes fail rather than kill) cuts the write at 1,000 bytes.
  void failedWriteKeepsTheOldFile()
  {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
    WriteAll(file, kGoodFile);
    QProcess writer;
    // Runs in the child just before the writer starts. Both the limit and the ignored signal are
    // inherited by the new program, while the test's own process keeps its normal limits.
    writer.setChildProcessModifier([] {
      const rlimit limit{1000, 1000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);
    });
    // One round holds 200 values of 160 characters, such as "round 1 " twenty times, so over
    // 32,000 bytes: far past the limit of 1,000, and the write is sure to be cut.
    writer.start(QStringLiteral(WENDLE_REG_WRITER), {file, QStringLiteral("once")});
    QVERIFY(writer.waitForFinished());
    // A writer killed by SIGXFSZ would have crashed instead; a normal exit with status 1 shows
    // that it caught the failed save and printed it.
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(writer.readAllStandardError()).trimmed(), WriteError(file, Reason(EFBIG)));
    QCOMPARE(ReadAll(file), kGoodFile);
    QCOMPARE(Leftovers(dir.path(), QStringLiteral("Wendle.reg")), QStringList());

    // Without the limit the same save succeeds.
    writer.setChildProcessModifier({});
    writer.start(QStringLiteral(WENDLE_REG_WRITER), {file, QStringLiteral("once")});
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitCode(), 0);
    QCOMPARE(TRegistry(file).ReadInteger(kKey, QStringLiteral("Round")), 1);
  }

  // The same on a file system that is full: a tiny tmpfs, mounted in a mount
  // namespace of this test's own so that nobody else sees it.
  void fullDiskKeepsTheOldFile()
  {
    if (geteuid() != 0)
      QSKIP("mounting a file system needs root");
    // A new namespace alone is not enough: where "/" is shared, a mount would still spread to the
    // original namespace. Making the whole tree private first prevents that.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      QSKIP("no mount namespace of our own here");
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    QCOMPARE(::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k,mode=0700"), 0);
    const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
    // Has to come before the filler, which leaves no room for it.
    WriteAll(file, kGoodFile);
    {
      QFile filler(dir.filePath(QStringLiteral("filler")));
      // Unbuffered, so that each block goes to the file system at once and the loop sees the first
      // short or failed write. At most 16 blocks of 4,096 bytes fit into 64k.
      QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
      const QByteArray block(4096, 'x');
      while (filler.write(block) == block.size()) {
      }
    }
    TRegistry reg(file);
    // At least 8,000 characters, more than could fit into a rest smaller than one filler block.
    for (int i = 0; i < 200; ++i)
      reg.WriteString(kKey, QStringLiteral("Value%1").arg(i), QStringLiteral("x").repeated(40));
    try {
      reg.Flush();
      QFAIL("flushed on a full disk");
    } catch (const std::runtime_error& e) {
      QCOMPARE(QString::fromUtf8(e.what()), WriteError(file, Reason(ENOSPC)));
    }
    QCOMPARE(ReadAll(file), kGoodFile);
    QCOMPARE(Leftovers(dir.path(), QStringLiteral("Wendle.reg")), QStringList{QStringLiteral("filler")});
    // Detaches the mount even if something still uses it. It must be gone before `dir` is
    // destroyed, because a folder with a file system mounted on it cannot be removed.
    QCOMPARE(::umount2(folder.constData(), MNT_DETACH), 0);
  }

  void booleanWords_data()
  {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");  // 1 true, 0 false, -1 none
    QTest::newRow("TRUE") << "TRUE" << 1;
    QTest::newRow("yes any case") << "yEs" << 1;
    QTest::newRow("y") << "y" << 1;
    QTest::newRow("no") << "No" << 0;
    QTest::newRow("N") << "N" << 0;
    QTest::newRow("false") << "false" << 0;
    QTest::newRow("zero") << "0" << 0;
    // Words that are in neither list are tried as numbers: 0 is false and 12 is true. "maybe" and
    // the empty text are neither, and give no value instead of false.
    QTest::newRow("number") << "12" << 1;
    QTest::newRow("other word") << "maybe" << -1;
    QTest::newRow("empty") << "" << -1;
  }
  void booleanWords()
  {
    QFETCH(QString, stored);
    QFETCH(int, read);
    QTemporaryDir dir;
    TRegistry reg(dir.filePath(QStringLiteral("Wendle.reg")));
    TJvAppRegistryStorage storage(reg, QStringLiteral("Software\\Quistel\\Wendle"));
    // The blanks after the commas are not part of the words: "yEs" matches the second entry of the
    // first list, which is written " YES".
    storage.SetBooleanWords(QStringLiteral("TRUE, YES, Y"), QStringLiteral("FALSE, NO, N"));
    storage.WriteString(QStringLiteral("MainForm\\Box"), stored);
    const auto v = storage.ReadBoolean(QStringLiteral("MainForm\\Box"));
    QCOMPARE(v.has_value(), read >= 0);
    if (v)
      QCOMPARE(int(*v), read);
    storage.WriteBoolean(QStringLiteral("MainForm\\Written"), false);
    // A boolean is stored as the first word of its list, here FALSE out of "FALSE, NO, N".
    QCOMPARE(storage.ReadString(QStringLiteral("MainForm\\Written")), QStringLiteral("FALSE"));
  }

  // A writer killed at any moment leaves the old file or the new one, whole.
  void killedWriterNeverTearsTheFile()
  {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Wendle.reg"));
    const QString key = QStringLiteral("Software\\Quistel\\Wendle\\MainForm");
    // Kill moments are random; the seed is printed, and WENDLE_SEED replays it.
    const quint32 seed = qEnvironmentVariableIsSet("WENDLE_SEED") ? quint32(qEnvironmentVariableIntValue("WENDLE_SEED"))
                                                                  : QRandomGenerator::global()->generate();
    qInfo("killedWriterNeverTearsTheFile: WENDLE_SEED=%u", seed);
    QRandomGenerator random(seed);
    int lastRound = 0;
    for (int kill = 0; kill < 25; ++kill) {
      QProcess writer;
      // Without "once" the writer saves round after round, so nearly any moment of the kill falls
      // into or close to a save.
      writer.start(QStringLiteral(WENDLE_REG_WRITER), {file});
      QVERIFY(writer.waitForStarted());
      if (kill == 0)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 10000);  // one whole save first
      // Between 5 and 44 milliseconds, as bounded(40) gives 0 to 39.
      QTest::qSleep(5 + random.bounded(40));
      // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up. The test
      // looks only at the settings file, not at temporary files a killed writer may leave.
      writer.kill();
      writer.waitForFinished();
      if (!QFile::exists(file))
        continue;
      TRegistry reg(file);
      const auto round = reg.ReadInteger(key, QStringLiteral("Round"));
      QVERIFY2(round, "the file holds every value");
      // Every value must carry the number stored in Round. A file mixed from two saves would show,
      // for example, Round 4 beside a value made of "round 3 ". Each writer starts again at 1, so
      // rounds need not grow from one kill to the next.
      for (int i = 0; i < 200; ++i)
        QCOMPARE(reg.ReadString(key, QStringLiteral("Value%1").arg(i)),
                 QStringLiteral("round %1 ").arg(*round).repeated(20));
      lastRound = *round;
    }
    // Fails if no pass of the loop ever got as far as reading a file, in which case the checks
    // above would have proved nothing.
    QVERIFY(lastRound > 0);
  }
};

// Supplies a main without a GUI application, so no display is needed. The .moc file has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
