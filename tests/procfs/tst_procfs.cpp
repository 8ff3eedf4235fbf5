/*
 * Runs the process-watching code against two kinds of input: fake /proc trees written by the test,
 * where each field can be set, and the real /proc with small programs started for the purpose. The
 * pure parsing, text and naming functions are checked from data tables. Tests of the source follow
 * one path: subscribe a recorder, change something, scan, then look up the recorded events by kind
 * and PID. What exists when the recorder subscribes is the baseline, so a process must be written
 * or started after that to count as created.
 */
#include "common/FakeProc.h"
#include "common/TestPrograms.h"
#include "platform/core/TextEscapes.h"
#include "platform/procfs/InstanceTable.h"
#include "platform/procfs/KernelTaskList.h"
#include "platform/procfs/ProcessSource.h"
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// Qt Test stores table cells by their meta type, so a TFakeProcess column needs this declaration.
// It stands at global scope, ahead of the first use, because the macro specialises a Qt template.
Q_DECLARE_METATYPE(TFakeProcess)

namespace {
// Collects what a source reports, by kind.
struct TRecorder {
  // In order of delivery, which First and Last rely on. The events own their snapshots, so a
  // pointer handed out by First or Last stays good while its event is in here, even when the
  // vector grows.
  std::vector<TProcessEvent> Events;
  // The default interval is one hour (3,600,000 ms), so that within a test the scans are those
  // made by calling Poll. The callbacks capture this: the recorder must stay at its address while
  // the source can still deliver.
  void SubscribeAll(TProcessSource& source, int intervalMs = 3600 * 1000)
  {
    for (auto kind : {TProcessEventKind::Creation, TProcessEventKind::Deletion, TProcessEventKind::Modification})
      source.Subscribe(kind, intervalMs, [this](const TProcessEvent& e) { Events.push_back(e); });
  }
  // Adds one for each event where both comparisons hold: += binds last, so the whole && expression
  // is what is added, as 0 or 1.
  int Count(TProcessEventKind kind, qint32 pid) const
  {
    int n = 0;
    for (const auto& e : Events)
      n += e.Kind == kind && e.Instance->Pid == pid;
    return n;
  }
  // For a process whose PID the test does not know yet, such as a child forked by a helper
  // program: it is found by a property of its snapshot. Null if nothing matches.
  const TProcSnapshot* First(TProcessEventKind kind, const std::function<bool(const TProcSnapshot&)>& match) const
  {
    for (const auto& e : Events)
      if (e.Kind == kind && match(*e.Instance))
        return e.Instance.get();
    return nullptr;
  }
  // Searches from the newest event back. With a reused PID this gives the later instance, and with
  // repeated modifications the latest state. Null when there is none, so callers test the pointer
  // before reading through it.
  const TProcSnapshot* Last(TProcessEventKind kind, qint32 pid) const
  {
    for (auto it = Events.rbegin(); it != Events.rend(); ++it)
      if (it->Kind == kind && it->Instance->Pid == pid)
        return it->Instance.get();
    return nullptr;
  }
};

// A source over the real /proc that scans only when told, as each test
// step needs.
struct TManualSource {
  TProcessSource Source;
  TRecorder Rec;
  TManualSource()
  {
    // The mode is set before the first subscription, so that no other mode is in force when the
    // subscriptions begin.
    Source.SetEventMode(TEventMode::PollingOnly);
    Rec.SubscribeAll(Source);
  }
  // Scans every 20 ms until `done` holds or `scans` are made.
  bool PollUntil(const std::function<bool()>& done, int scans = 100)
  {
    // The condition is tested before each scan, so one that already holds costs no scan. The
    // defaults wait at least 100 * 20 ms = 2 s before giving up. A smaller count also tests how
    // many scans a change may take to show.
    for (int i = 0; i < scans && !done(); ++i) {
      QTest::qWait(20);
      Source.Poll();
    }
    // Asked once more, since the last scan may be the one that made it true.
    return done();
  }
};
}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. Each test builds its own source and
// recorder, so no events pass from one to the next.
class TestProcfs : public QObject {
  Q_OBJECT
private slots:
  void parsesAwkwardStat()
  {
    // The name itself holds parentheses, spaces and a ") ", so only the last ')' in the line can
    // end it. Stopping at the first one would give "a (b" and shift each later field. The field
    // after the 77 is 2^64 - 1, too large for a signed 64-bit number, and must not make the line
    // fail.
    const QByteArray line = "4242 (a (b) c) ) R 7 1 1 0 -1 4194560 11 0 3 0 55 66 0 0 20 0 9 0 123456 2048 77 "
                            "18446744073709551615 1 1 0\n";
    TProcStat s;
    QVERIFY(ParseProcStat(line.constData(), size_t(line.size()), s));
    QCOMPARE(s.Pid, 4242);
    // The space before the closing parenthesis belongs to the name and is kept.
    QCOMPARE(QByteArray::fromStdString(s.Comm), QByteArray("a (b) c) "));
    QCOMPARE(s.State, 'R');
    QCOMPARE(s.ParentPid, 7);
    QCOMPARE(s.Counters.MinorFaults, 11u);
    QCOMPARE(s.Counters.MajorFaults, 3u);
    QCOMPARE(s.Counters.UserTicks, 55u);
    QCOMPARE(s.Counters.KernelTicks, 66u);
    QCOMPARE(s.Counters.Priority, 20);
    QCOMPARE(s.Counters.Threads, 9);
    QCOMPARE(s.StartTicks, 123456u);
    QCOMPARE(s.Counters.VirtualBytes, 2048u);
    QCOMPARE(s.Counters.ResidentPages, 77);
    // The flags field is 4194560 = 0x400100, without the kernel thread bit 0x00200000.
    QVERIFY(!s.IsKernelThread());
  }

  void rejectsTruncatedStat_data()
  {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no parenthesis") << QByteArray("12 prog S 1");
    QTest::newRow("cut after name") << QByteArray("12 (prog)");
    // Ends after the second fault counter, so the times, the start time and the memory sizes are
    // missing. A line cut like this must be refused as a whole, not returned with zeros for the
    // rest.
    QTest::newRow("cut in the middle") << QByteArray("12 (prog) S 1 1 1 0 -1 0 0 0");
    // Complete up to the resident pages, so the "x" in place of the parent PID is the only reason
    // to refuse it.
    QTest::newRow("letters for numbers") << QByteArray("12 (prog) S x 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 1 1");
  }
  void rejectsTruncatedStat()
  {
    QFETCH(QByteArray, line);
    TProcStat s;
    QVERIFY(!ParseProcStat(line.constData(), size_t(line.size()), s));
  }

  void visibleText_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "/usr/bin/sleep"
                           << "/usr/bin/sleep";
    // A line end inside a path could make one record look like two in a listing. Shown as a
    // backslash and an n, it stays on its line.
    QTest::newRow("forged record") << "/tmp/x\n999 - SSHD Stopped 1/1/2026 /usr/sbin/sshd 1"
                                   << "/tmp/x\\n999 - SSHD Stopped 1/1/2026 /usr/sbin/sshd 1";
    QTest::newRow("tab, cr") << "a\tb\rc"
                             << "a\\tb\\rc";
    QTest::newRow("other C0, DEL") << QString::fromLatin1("\x1b[31m\x7f\x01") << "\\x1B[31m\\x7F\\x01";
    // "\xHH" past ASCII is a byte, as a shell reads it: a C1 control is a character.
    QTest::newRow("C1 next line") << QString(QChar(0x85)) + u'x' << "\\u0085x";
    QTest::newRow("line separator, bidi override")
        << QString(QChar(0x2028)) + QChar(0x202E) + u'z' << "\\u2028\\u202Ez";
    // A backslash and an n is not a line end: shown apart from "\n".
    QTest::newRow("backslashes doubled") << "C:\\x\\n"
                                         << "C:\\\\x\\\\n";
    // Escapes are read from left to right: the doubled backslash is taken first, then the \n after
    // it. The last piece is a real backslash followed by x41, which must not come back as the
    // letter A.
    QTest::newRow("backslash before an escape") << "a\\\nb\\x41"
                                                << "a\\\\\\nb\\\\x41";
    QTest::newRow("non-ASCII stays") << QString::fromUtf8("café \xef\xbf\xbd \xf0\x9f\x98\x80")
                                     << QString::fromUtf8("café \xef\xbf\xbd \xf0\x9f\x98\x80");
    QTest::newRow("kept bytes") << SystemText(QByteArray("bad\xff\x85")) << "bad\\xFF\\x85";
    // U+10080: its low half is the unit of a kept byte 0x80, yet half of a pair.
    QTest::newRow("a pair stays") << QString::fromUcs4(U"\U00010080") << QString::fromUcs4(U"\U00010080");
    QTest::newRow("lone surrogates") << QString(QChar(0xDFFF)) + QChar(0xD800) + u'x' << "\\uDFFF\\uD800x";
  }
  void visibleText()
  {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(VisibleText(text), shown);
    QCOMPARE(RealText(shown), text);  // one shown text, one real one
  }

  // Bytes as the system gives them: a byte that is no part of a UTF-8
  // character is kept and shown as "\xHH", never as U+FFFD, so that no two
  // byte strings look alike; a file in UTF-8 writes the same escape.
  void systemText_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("/usr/bin/sleep") << "/usr/bin/sleep";
    QTest::newRow("UTF-8, four bytes") << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80")
                                       << QString::fromUtf8("café \xf0\x9f\x98\x80");
    QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfe") << "bad\\xFF\\xFE";
    // Valid UTF-8 for the replacement character itself. It stays as it is, and so differs from the
    // row above, where two bad bytes show as escapes.
    QTest::newRow("two real U+FFFD") << QByteArray("bad\xef\xbf\xbd\xef\xbf\xbd")
                                     << QString::fromUtf8("bad\xef\xbf\xbd\xef\xbf\xbd");
    QTest::newRow("U+FFFD beside a bad byte") << QByteArray("\xef\xbf\xbd\xff") << QString::fromUtf8("\xef\xbf\xbd\\xFF");
    // NUL written in two bytes where one would do, which UTF-8 forbids. Both bytes are kept
    // separately, as are those of the encoded surrogate and of the value past U+10FFFF below.
    QTest::newRow("overlong NUL") << QByteArray("\xc0\x80") << "\\xC0\\x80";
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << "\\xED\\xA0\\x80";
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << "\\xF4\\x90\\x80\\x80";
    // The first two bytes of a three-byte character, then a letter. Only the two are kept as
    // bytes; the x must not be swallowed as the missing third. In the literal the x also ends the
    // hex escape, as it is no hex digit.
    QTest::newRow("cut character, then ASCII") << QByteArray("\xe2\x82x") << "\\xE2\\x82x";
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << "caf\\xE9";
    // Here the backslash is a real character, so it is doubled. With the single \xFF of a kept
    // byte, the two stay apart.
    QTest::newRow("a backslash and xFF") << QByteArray("a\\xFF") << "a\\\\xFF";
  }
  void systemText()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString text = SystemText(bytes);
    QCOMPARE(VisibleText(text), shown);
    QCOMPARE(RealText(shown), text);
    // UTF-8 holds the valid characters; a kept byte is written as the list shows it.
    const QString forFile = QString::fromUtf8(Utf8Text(text));
    // Utf8Text leaves a real backslash single, so the pairs in the list's form are halved before
    // comparing: a\\xFF becomes a\xFF. The remaining escapes are the same in both forms.
    QCOMPARE(forFile, QString(shown).replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
  }

  // A command line as a shell would need it typed: each argument whole, and
  // bash, given the text, has the very arguments back.
  void joinsArguments_data()
  {
    QTest::addColumn<QByteArray>("cmdline");
    QTest::addColumn<QString>("joined");
    // The lengths are given because the arguments are parted by NUL, at which a plain C string
    // would end. They count the NUL after the last argument but not the one the compiler adds: 3 +
    // 3 + 9 = 15 here.
    QTest::newRow("plain words") << QByteArray("ls\0-l\0/tmp/a,b\0", 15) << "ls -l /tmp/a,b";
    QTest::newRow("a space") << QByteArray("sh\0two words\0", 13) << "sh 'two words'";
    // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote put
    // in, and the string opened again.
    QTest::newRow("a quote") << QByteArray("echo\0it's\0", 10) << "echo 'it'\\''s'";
    // Without the quotes the shell would see two arguments instead of three.
    QTest::newRow("an empty argument") << QByteArray("a\0\0b\0", 5) << "a '' b";
    QTest::newRow("shell characters") << QByteArray("x\0$HOME;*\0", 10) << "x '$HOME;*'";
    QTest::newRow("UTF-8 stays") << QByteArray("cat\0caf\xc3\xa9\0", 10) << QString::fromUtf8("cat caf\xc3\xa9");
    // A program that overwrites its arguments with a status text leaves NULs behind it. They are
    // padding and not three empty arguments.
    QTest::newRow("rewritten, padded") << QByteArray("sshd: me\0\0\0\0", 12) << "'sshd: me'";
    // A backslash is literal in single quotes, so plain quoting is enough. The $'...' form is for
    // what cannot stand there visibly: controls, invisible characters and bytes that are not
    // UTF-8, as in the rows below.
    QTest::newRow("a backslash and n") << QByteArray("x\0back\\nslash\0", 14) << "x 'back\\nslash'";
    QTest::newRow("a line end") << QByteArray("x\0new\nline\0", 11) << "x $'new\\nline'";
    QTest::newRow("controls, quote, backslash")
        << QByteArray("x\0a'b\\c\t\x1b\x7f\0", 11) << "x $'a\\'b\\\\c\\t\\x1B\\x7F'";
    QTest::newRow("C1 control, bidi override") << QByteArray("x\0\xc2\x85\xe2\x80\xaez\0", 9) << "x $'\\u0085\\u202Ez'";
    QTest::newRow("bytes not UTF-8") << QByteArray("x\0bad\xff\xfe\0", 8) << "x $'bad\\xFF\\xFE'";
    QTest::newRow("Latin-1 and a quote") << QByteArray("x\0it's caf\xe9\0", 12) << "x $'it\\'s caf\\xE9'";
    QTest::newRow("none") << QByteArray() << QString();
  }
  void joinsArguments()
  {
    QFETCH(QByteArray, cmdline);
    QFETCH(QString, joined);
    QCOMPARE(JoinArguments(cmdline.toStdString()), joined);
    // With no argument at all, bash's printf still applies its format once and would print a
    // single NUL, so the comparison below does not suit this row.
    if (cmdline.isEmpty())
      return;
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    shell.setProcessEnvironment(env);
    // The joined text is pasted into the command unquoted, so that bash itself splits and unquotes
    // it. printf repeats its format for each argument and ends each with a NUL, which is the
    // layout of /proc's cmdline.
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + joined});
    QVERIFY(shell.waitForFinished());
    // Drops the padding that JoinArguments ignores, down to one closing NUL: the 12 bytes of the
    // "sshd: me" row become 9. An empty argument between others is not touched, as only the end is
    // looked at.
    while (cmdline.endsWith(QByteArray(2, '\0')))
      cmdline.chop(1);
    QCOMPARE(shell.readAllStandardOutput(), cmdline);
  }

  // The naming rules, each once: what a process is called from what a feed
  // or /proc read of it (its executable, comm, the file given to exec where
  // the kernel told it, its arguments).
  void namingRules_data()
  {
    QTest::addColumn<QString>("exe");  // "-": unreadable
    QTest::addColumn<QByteArray>("comm");
    QTest::addColumn<QByteArray>("execFile");  // empty: not told
    QTest::addColumn<QByteArray>("cmdline");
    QTest::addColumn<QString>("name");
    // Takes the inputs in the order of the columns, so that each rule below reads as one call.
    const auto row = [](const char* what, const char* exe, const QByteArray& comm, const QByteArray& execFile,
                        const QByteArray& cmdline, const QString& name) {
      QTest::newRow(what) << QString::fromUtf8(exe) << comm << execFile << cmdline << name;
    };
    // Lays the words out as the kernel does in cmdline, each with its own closing NUL.
    const auto argv = [](std::initializer_list<const char*> words) {
      QByteArray out;
      for (const char* w : words)
        out += QByteArray(w) + '\0';
      return out;
    };
    // A link such as sh -> dash is resolved in the executable's path, while comm holds the name
    // that was used to run it.
    row("as run, not its executable", "/usr/bin/dash", "sh", "/bin/sh", argv({"sh", "-c", "true"}), "sh");
    row("cc, not the compiler it links to", "/usr/bin/x86_64-linux-gnu-gcc-12", "cc", "/usr/bin/cc",
        argv({"cc", "-c", "x.c"}), "cc");
    // The kernel keeps at most 15 bytes of a name in comm. "wendle-very-lon" has exactly 15, so it
    // may be cut, and a file name that begins with it supplies the rest.
    row("comm cut, completed from the file exec'd", "/opt/x/wendle-very-long-name", "wendle-very-lon",
        "./wendle-very-long-name", argv({"other"}), "wendle-very-long-name");
    row("comm cut, completed from argv[0]", "-", "wendle-very-lon", "", argv({"/opt/x/wendle-very-long-name", "-f"}),
        "wendle-very-long-name");
    // There is an argument to read, and it does not begin with comm, so the name stays cut
    // although the executable would complete it. Only when there are no arguments, as in the next
    // row, is the executable asked.
    row("comm cut, argv[0] another name", "/opt/x/wendle-very-long-name", "wendle-very-lon", "", argv({"other"}),
        "wendle-very-lon");
    row("comm cut, no argument read: completed from the executable", "/opt/x/wendle-very-long-name",
        "wendle-very-lon", "", "", "wendle-very-long-name");
    // "wendle-x" takes 8 bytes and three "é" take 6, so byte 15 is the first half of the fourth
    // "é". The comparison must be made on bytes: decoded, that half would not match the
    // executable's name.
    row("comm cut within a character, completed from the executable", "/opt/x/wendle-x\u00e9\u00e9\u00e9\u00e9-name",
        "wendle-x\xc3\xa9\xc3\xa9\xc3\xa9\xc3", "", "", QStringLiteral("wendle-x\u00e9\u00e9\u00e9\u00e9-name"));
    row("comm cut, no argument read, the executable another name", "/opt/x/other-name", "wendle-very-lon", "", "",
        "wendle-very-lon");
    // 15 bytes of comm and 120 times the two bytes of "é" make 255. The argument is far longer:
    // 65536 * 2 bytes is 128 KiB.
    row("argv[0] of 128 KiB: a file name's 255 bytes, between characters", "-", "a-very-long-pro", "",
        "/x/a-very-long-pro" + QStringLiteral("é").repeated(65536).toUtf8() + '\0',
        "a-very-long-pro" + QStringLiteral("é").repeated(120));
    // For a script the file given to exec is the script, while the executable is the interpreter.
    // comm has 13 bytes and was not cut, so it is used as it stands.
    row("script: its own name, not its interpreter's", "/usr/bin/python3.11", "wendle-script", "/home/ann/wendle-script",
        argv({"/usr/bin/python3", "/home/ann/wendle-script"}), "wendle-script");
    row("script's long name from the file exec'd", "/usr/bin/python3.11", "wendle-long-scr",
        "/home/ann/wendle-long-script.py", argv({"/usr/bin/python3", "-u", "/home/ann/wendle-long-script.py"}),
        "wendle-long-script.py");
    // The file given to exec is not known. argv[0] is the interpreter and -u an option, and
    // neither begins with comm; the third argument's file name does, and completes it.
    row("script's long name past its interpreter's options", "/usr/bin/python3.11", "wendle-long-scr", "",
        argv({"/usr/bin/python3", "-u", "/home/ann/wendle-long-script.py"}), "wendle-long-script.py");
    row("env, before it runs the program", "/usr/bin/env", "env", "/usr/bin/env", argv({"env", "make", "-j4"}), "env");
    row("env's program, once it runs", "/usr/bin/make", "make", "/usr/bin/make", argv({"make", "-j4"}), "make");
    row("nice", "/usr/bin/nice", "nice", "/usr/bin/nice", argv({"nice", "-n", "5", "make"}), "nice");
    row("su", "/usr/bin/su", "su", "/bin/su", argv({"su", "-c", "prog"}), "su");
    row("su's shell", "/usr/bin/bash", "bash", "/bin/bash", argv({"bash", "-c", "prog"}), "bash");
    row("busybox sh", "/bin/busybox", "sh", "/bin/sh", argv({"sh", "-c", "prog"}), "sh");
    // Run through a link in /proc, comm is "exe", the name of the link and not of the program.
    // argv[0] then tells which applet it is. The next two rows do the same without the exec'd
    // file, and for a descriptor's number.
    row("busybox applet run through /proc/self/exe", "/bin/busybox", "exe", "/proc/self/exe",
        argv({"grep", "-q", "x"}), "grep");
    row("busybox su through /proc/self/exe, another user's", "-", "exe", "", argv({"su", "-s", "/bin/sh"}), "su");
    row("fexecve through /dev/fd", "/opt/x/tool", "3", "/dev/fd/3", argv({"tool", "-v"}), "tool");
    // Here "exe" is the program's real name, as its own path shows, so it must not be taken for
    // the link. The same goes for the digits in the next row: argv[0] says "renamed", yet the name
    // stays 7.
    row("a program named exe", "/opt/x/exe", "exe", "./exe", argv({"./exe"}), "exe");
    row("a program named by digits", "/opt/x/7", "7", "/opt/x/7", argv({"renamed"}), "7");
    // The slash is part of the name. comm is not a path, so nothing before the slash may be
    // dropped.
    row("kernel thread: its comm", "-", "kworker/0:1H", "", "", "kworker/0:1H");
    // comm is shorter than 15 bytes and so complete. The arguments, rewritten here into a status
    // text, are not asked.
    row("program unreadable: comm", "-", "sshd", "", argv({"sshd: ann [priv]"}), "sshd");
    // Without a comm the name is the last part of the first path that is known: the executable's,
    // the exec'd file's, or argv[0]. With none of these it is empty.
    row("only the executable", "/usr/bin/true", "", "", "", "true");
    row("only the file exec'd", "-", "", "/usr/bin/true", argv({"other"}), "true");
    row("only argv[0]", "-", "", "", argv({"/usr/bin/thing", "x"}), "thing");
    row("nothing readable", "-", "", "", "", "");
    // comm is a descriptor's number, as in the fexecve row, but the executable names the memfd,
    // and that goes before argv[0], here "payload".
    row("memfd: its name", "/memfd:wendle-payload", "3", "/dev/fd/3", argv({"payload"}), "wendle-payload");
  }
  void namingRules()
  {
    QFETCH(QString, exe);
    QFETCH(QByteArray, comm);
    QFETCH(QByteArray, execFile);
    QFETCH(QByteArray, cmdline);
    QFETCH(QString, name);
    // An unreadable executable is passed as no value, which differs from an empty path.
    const std::optional<QString> path = exe == u"-" ? std::nullopt : std::optional<QString>(exe);
    QCOMPARE(ProcessNameFrom(path, std::string_view(comm.constData(), size_t(comm.size())),
                             std::string_view(execFile.constData(), size_t(execFile.size())),
                             std::string_view(cmdline.constData(), size_t(cmdline.size()))),
             name);
  }

  void namesAProcess_data()
  {
    QTest::addColumn<TFakeProcess>("process");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");  // "-" for none
    // One process is changed from row to row. Each row stores a copy, so later changes do not
    // reach the rows above, but whatever is not set again carries over into the next row.
    TFakeProcess p;
    p.Comm = "sh";
    p.ExeTarget = "/usr/bin/dash";
    p.Cmdline = QByteArray("sh\0-c\0true\0", 11);
    // Named as it was run, as ps names it; the path is the program's own.
    QTest::newRow("exe known") << p << "sh"
                               << "/usr/bin/dash";
    TFakeProcess script = p;
    script.Comm = "wendle-script";
    script.ExeTarget = "/usr/bin/python3.11";
    script.Cmdline = QByteArray("/usr/bin/python3\0/home/ann/wendle-script\0", 41);
    QTest::newRow("script: its own name") << script << "wendle-script"
                                          << "/usr/bin/python3.11";
    // With no target the fake entry's link cannot be read, so there is no path. The name still
    // comes from comm.
    p.ExeTarget.clear();
    QTest::newRow("exe unreadable") << p << "sh"
                                    << "-";
    p.Comm = "a-very-long-pro";  // 15 bytes: cut by the kernel
    p.Cmdline = QByteArray("/opt/x/a-very-long-program-name\0--flag\0", 39);
    QTest::newRow("comm cut, argv0 completes") << p << "a-very-long-program-name"
                                               << "-";
    p.Cmdline = QByteArray("other\0", 6);
    QTest::newRow("comm cut, argv0 differs") << p << "a-very-long-pro"
                                             << "-";
    // A 128 KiB argv[0] that begins with comm: the name stops at 255 bytes,
    // between characters (each "é" is two bytes).
    p.Comm = "a-very-long-pro";
    p.Cmdline = "/x/a-very-long-pro" + QStringLiteral("é").repeated(65536).toUtf8() + '\0';
    QTest::newRow("argv0 of 128 KiB") << p << "a-very-long-pro" + QStringLiteral("é").repeated(120) << "-";
    p.Comm = "name with (parens) ";
    // 19 bytes, more than the kernel would store, and with neither arguments nor executable to
    // complete it. comm is then used whole, its last space included.
    p.Cmdline.clear();
    QTest::newRow("spaces and parentheses") << p << "name with (parens) "
                                            << "-";
  }
  // The same rules as above, but through files: the process is written to a fake /proc and read
  // back, so stat, cmdline and the exe link are all parsed on the way.
  void namesAProcess()
  {
    QFETCH(TFakeProcess, process);
    QFETCH(QString, name);
    QFETCH(QString, path);
    TFakeProc proc;
    proc.Write(process);
    TProcReader reader(proc.Root());
    TProcSnapshot snap;
    QVERIFY(reader.ReadSnapshot(process.Pid, snap));
    QCOMPARE(snap.Name, name);
    QCOMPARE(snap.ExecutablePath.has_value(), path != u"-");
    if (snap.ExecutablePath)
      QCOMPARE(*snap.ExecutablePath, path);
  }

  void pollReportsChanges()
  {
    TFakeProc proc;
    TFakeProcess a;
    a.Pid = 10;
    a.Comm = "alpha";
    TFakeProcess kthread;
    kthread.Pid = 2;
    kthread.Comm = "kthreadd";
    // The value includes the bit 0x00200000, by which IsKernelThread tells such a process from a
    // program.
    kthread.Flags = 0x00208040;  // PF_KTHREAD
    proc.Write(a);
    proc.Write(kthread);

    TProcessSource source(proc.Root());
    TRecorder rec;
    rec.SubscribeAll(source);
    source.Poll();
    QVERIFY2(rec.Events.empty(), "the first scan is a silent baseline");

    // A copy, so both have the same start time and only PID and name differ.
    TFakeProcess b = a;
    b.Pid = 11;
    b.Comm = "beta";
    proc.Write(b);
    a.UserTicks = 5;  // alpha ran
    proc.Write(a);
    kthread.UserTicks = 9;
    proc.Write(kthread);
    // One scan finds both changes. The kernel thread's counters moved as well, which would show as
    // a third event if it were taken in.
    source.Poll();
    QCOMPARE(rec.Count(TProcessEventKind::Creation, 11), 1);
    QCOMPARE(rec.Count(TProcessEventKind::Modification, 10), 1);
    QCOMPARE(rec.Events.size(), size_t(2));  // the kernel thread is never an instance

    source.Poll();
    QCOMPARE(rec.Events.size(), size_t(2));  // nothing changed, nothing reported

    // Vanished: reported once with its last snapshot.
    b.UserTicks = 3;
    // This scan reports a modification and stores the new counters. The deletion below must carry
    // this last state (3 ticks) and not the one from the creation.
    proc.Write(b);
    source.Poll();
    proc.Remove(11);
    source.Poll();
    QCOMPARE(rec.Count(TProcessEventKind::Deletion, 11), 1);
    QCOMPARE(rec.Last(TProcessEventKind::Deletion, 11)->Counters.UserTicks, 3u);

    // Reused PID: a new start time is a new instance.
    TFakeProcess reused = a;
    // No scan runs between the end of one and the start of the other, so only the start time tells
    // them apart. That single scan must give both a deletion, with the old name, and a creation,
    // with the new one.
    reused.StartTicks = a.StartTicks + 500;
    reused.Comm = "gamma";
    proc.Write(reused);
    source.Poll();
    QCOMPARE(rec.Count(TProcessEventKind::Deletion, 10), 1);
    QCOMPARE(rec.Count(TProcessEventKind::Creation, 10), 1);
    QCOMPARE(rec.Last(TProcessEventKind::Creation, 10)->Name, QStringLiteral("gamma"));
    QCOMPARE(rec.Last(TProcessEventKind::Deletion, 10)->Name, QStringLiteral("alpha"));
  }

  void execRereadsIdentity()
  {
    TFakeProc proc;
    TFakeProcess p;
    p.Pid = 20;
    p.Comm = "bash";
    p.ExeTarget = "/usr/bin/bash";
    proc.Write(p);
    TProcessSource source(proc.Root());
    TRecorder rec;
    rec.SubscribeAll(source);
    // The start time stays as it was, since exec does not make a new process: this must be a
    // modification of the same instance. Name and path were read before, and must be read again
    // here, or the event would still say bash.
    p.Comm = "ls";
    p.ExeTarget = "/usr/bin/ls";
    proc.Write(p);
    source.Poll();
    const TProcSnapshot* s = rec.Last(TProcessEventKind::Modification, 20);
    QVERIFY(s);
    QCOMPARE(s->Name, QStringLiteral("ls"));
    QCOMPARE(*s->ExecutablePath, QStringLiteral("/usr/bin/ls"));
  }

  void unreadableEntriesAreSkipped()
  {
    TFakeProc proc;
    TFakeProcess p;
    p.Pid = 30;
    proc.Write(p);
    QDir().mkpath(proc.Root() + QStringLiteral("/31"));  // gone before its stat was read
    // The real /proc also has entries that are no processes. A name that is not a number must be
    // passed over.
    QDir().mkpath(proc.Root() + QStringLiteral("/sys"));
    TProcessSource source(proc.Root());
    TRecorder rec;
    rec.SubscribeAll(source);
    TFakeProcess q = p;
    q.Pid = 32;
    proc.Write(q);
    source.Poll();
    // Exactly one event: the process from the baseline is not reported, and the entry without a
    // stat neither yields an event nor stops the scan before the good one.
    QCOMPARE(rec.Events.size(), size_t(1));
    QCOMPARE(rec.Count(TProcessEventKind::Creation, 32), 1);
  }

  void intervalIsShortestAndCallbacksMayUnsubscribe()
  {
    TFakeProc proc;
    TFakeProcess p;
    proc.Write(p);
    TProcessSource source(proc.Root());
    const int slow = source.Subscribe(TProcessEventKind::Creation, 5000, [](const TProcessEvent&) {});
    QCOMPARE(source.IntervalMs(), 5000);
    int calls = 0;
    // Declared before the subscription because the callback uses it by reference. It gets its
    // value when Subscribe returns; the callback first runs in the Poll further down and so finds
    // the real number.
    int fast = 0;
    fast = source.Subscribe(TProcessEventKind::Creation, 200, [&](const TProcessEvent&) {
      ++calls;
      // Takes away both subscriptions, the running one included, while the source is still handing
      // out events. The source must allow this, and must look again for subscribers before the
      // next event.
      source.Unsubscribe(fast);
      source.Unsubscribe(slow);
    });
    // The shortest interval asked for wins: 200 of 5000 and 200.
    QCOMPARE(source.IntervalMs(), 200);
    TFakeProcess q = p;
    q.Pid = 101;
    proc.Write(q);
    q.Pid = 102;
    proc.Write(q);
    source.Poll();
    QCOMPARE(calls, 1);  // the second creation finds no subscriber left
    QCOMPARE(source.SubscriptionCount(), 0);
  }

  void seesRealProgramsAndNoKernelThreads()
  {
    TTestProgram prog(QStringLiteral("/bin/sleep"));
    TProcessSource source;
    TRecorder rec;
    // This source has no Poll calls: it must find the program by itself, and the waits below run
    // the event loop in which its timer fires.
    rec.SubscribeAll(source, 100);
    QVERIFY(prog.Start({QStringLiteral("30")}));
    QTRY_VERIFY_WITH_TIMEOUT(rec.Count(TProcessEventKind::Creation, prog.Pid) == 1, 5000);
    const TProcSnapshot* s = rec.Last(TProcessEventKind::Creation, prog.Pid);
    QCOMPARE(s->Name, prog.Name);
    QCOMPARE(*s->ExecutablePath, prog.Path);
    prog.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(rec.Count(TProcessEventKind::Deletion, prog.Pid) == 1, 5000);

    // Kernel threads (children of kthreadd, PID 2) never appear.
    TProcReader reader;
    TProcStat kthreadd;
    // In a container PID 2 can be an ordinary program or be missing. The check is made only where
    // it really is a kernel thread.
    if (reader.ReadStat(2, kthreadd) && kthreadd.IsKernelThread()) {
      for (const auto& e : rec.Events)
        QVERIFY(e.Instance->Pid != 2 && e.Instance->ParentPid != 2);
    }
  }

  void unitOfACgroup_data()
  {
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<QString>("unit");
    QTest::newRow("session") << QByteArray("0::/user.slice/user-1000.slice/session-2.scope\n") << "session-2.scope";
    QTest::newRow("service") << QByteArray("0::/system.slice/cron.service\n") << "cron.service";
    // The innermost unit counts. The user manager's own service lies further up the path and must
    // not be taken.
    QTest::newRow("a user's service inside the user manager")
        << QByteArray("0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-firefox.scope\n")
        << "app-firefox.scope";
    // A container's id is cut to its first 12 digits, with the engine's name before it and no
    // .scope after it.
    QTest::newRow("docker") << QByteArray("0::/system.slice/docker-4f1c2e3d4b5a69788796a5b4c3d2e1f0aabbccddeeff00112233445566778899.scope\n")
                            << "docker-4f1c2e3d4b5a";
    // The last folder is not a unit, so the search goes on upwards to the scope that holds it.
    QTest::newRow("podman") << QByteArray("0::/machine.slice/libpod-0123456789abcdef0123.scope/container\n")
                            << "libpod-0123456789ab";
    // No scope here: the engine's name is the folder above the id.
    QTest::newRow("docker, cgroupfs") << QByteArray("0::/docker/0123456789abcdef0123456789abcdef\n") << "docker-0123456789ab";
    // In version 1 each controller has a line of its own. The unit is on the line of name=systemd,
    // whatever order the lines have.
    QTest::newRow("cgroup v1, systemd's") << QByteArray("12:memory:/foo\n1:name=systemd:/system.slice/ssh.service\n")
                                          << "ssh.service";
    QTest::newRow("the root") << QByteArray("0::/\n") << "";
    QTest::newRow("init") << QByteArray("0::/init.scope\n") << "init.scope";
    QTest::newRow("nothing") << QByteArray() << "";
  }
  void unitOfACgroup()
  {
    QFETCH(QByteArray, cgroup);
    QFETCH(QString, unit);
    QCOMPARE(UnitFromCgroup(std::string_view(cgroup.constData(), size_t(cgroup.size()))), unit);
  }

  // A real program's working directory and unit, read with its program:
  // the folder it was started in, and the unit of this test (whose cgroup
  // it inherits).
  void placementOfARealProgram()
  {
    // Nobody wants it: not read.
    QVERIFY(!PlacementWanted());
    TProcSnapshot unread;
    // The test's own working directory can be read, so an empty result means that it was not
    // looked up, not that the lookup failed.
    TProcReader().ReadPlacement(qint32(QCoreApplication::applicationPid()), unread);
    QVERIFY(unread.WorkingDirectory.isEmpty());
    WantPlacement(true);
    // A failed check returns from the test at once. The guard turns the switch off on that way out
    // too, so later tests do not run with it on.
    const auto unwant = qScopeGuard([] { WantPlacement(false); });
    QTemporaryDir dir;
    TTestProgram prog(QStringLiteral("/bin/sleep"));
    prog.WorkingDirectory = dir.path();
    TProcessSource source;
    TRecorder rec;
    rec.SubscribeAll(source, 100);
    QVERIFY(prog.Start({QStringLiteral("30")}));
    QTRY_VERIFY_WITH_TIMEOUT(rec.Count(TProcessEventKind::Creation, prog.Pid) == 1, 5000);
    const TProcSnapshot* s = rec.Last(TProcessEventKind::Creation, prog.Pid);
    QCOMPARE(s->WorkingDirectory, dir.path());
    // The program was started by this test and inherits its cgroup, so the expected unit comes
    // from the test's own entry. This holds in a login session, a service or a container alike.
    QFile own(QStringLiteral("/proc/self/cgroup"));
    QVERIFY(own.open(QIODevice::ReadOnly));
    const QByteArray cgroup = own.readAll();
    QCOMPARE(s->Unit, UnitFromCgroup(std::string_view(cgroup.constData(), size_t(cgroup.size()))));
    prog.Stop();
    // Its end carries what its start read.
    QTRY_VERIFY_WITH_TIMEOUT(rec.Count(TProcessEventKind::Deletion, prog.Pid) == 1, 5000);
    // Once a process has ended, its working directory can no longer be read. The path must have
    // been kept from the earlier snapshot.
    QCOMPARE(rec.Last(TProcessEventKind::Deletion, prog.Pid)->WorkingDirectory, dir.path());
  }

  // Sleeping processes are read cheaply, but not blindly: what others do to
  // them, and a run of any of their threads, is reported all the same.
  void changesOfRealProcessesAreReported()
  {
    TTestProgram sleeper(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-sleeper"));
    TTestProgram spinner(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-spinner"));
    TManualSource m;
    QVERIFY(sleeper.Start({QStringLiteral("sleep"), QStringLiteral("30000000")}));
    QVERIFY(spinner.Start({QStringLiteral("spin"), QStringLiteral("30000000")}));
    // Both must be known before anything is done to them, or the change would be part of their
    // creation and no modification would follow.
    QVERIFY(m.PollUntil([&] {
      return m.Rec.Count(TProcessEventKind::Creation, sleeper.Pid)
          && m.Rec.Count(TProcessEventKind::Creation, spinner.Pid);
    }));

    // The spinning thread is not the main one, which only waits.
    const int before = m.Rec.Count(TProcessEventKind::Modification, spinner.Pid);
    // Ten scans, 50 ms apart. A thread that spins gains several clock ticks in that time, so
    // nearly each scan should see a new count; five are asked for, to leave room on a busy
    // machine.
    for (int i = 0; i < 10; ++i) {
      QTest::qWait(50);
      m.Source.Poll();
    }
    // (Full reads of sleepers alone would make at most 2 of these.)
    QVERIFY(m.Rec.Count(TProcessEventKind::Modification, spinner.Pid) - before >= 5);

    // Reniced from outside while it sleeps.
    QCOMPARE(::setpriority(PRIO_PROCESS, id_t(sleeper.Pid), 7), 0);
    // A nice value of 7 shows in stat as priority 20 + 7 = 27. The sleeper gains no CPU time from
    // this, so its counters do not give the change away. It must still be found within 12 scans.
    QVERIFY(m.PollUntil(
        [&] {
          const TProcSnapshot* s = m.Rec.Last(TProcessEventKind::Modification, sleeper.Pid);
          return s && s->Counters.Priority == 27;
        },
        12));

    // Adopted when its parent ends: seen by the scan after the one that
    // found the parent gone.
    TTestProgram parent(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-parent"));
    QVERIFY(parent.Start({QStringLiteral("orphan"), QStringLiteral("300000"), QStringLiteral("30000000")}));
    const auto isChild = [&](const TProcSnapshot& s) { return s.ParentPid == parent.Pid; };
    QVERIFY(m.PollUntil([&] { return m.Rec.First(TProcessEventKind::Creation, isChild) != nullptr; }));
    const qint32 child = m.Rec.First(TProcessEventKind::Creation, isChild)->Pid;
    // The parent is waited for, so that its entry has left /proc before the next scan looks.
    QVERIFY(parent.WaitForFinished());
    m.Source.Poll();
    QCOMPARE(m.Rec.Count(TProcessEventKind::Deletion, parent.Pid), 1);
    m.Source.Poll();
    // The child does not belong to a TTestProgram, so it is killed by hand, and before the checks:
    // a failed one returns and would leave it running. The snapshot is owned by the recorder and
    // outlasts the process.
    const TProcSnapshot* adopted = m.Rec.Last(TProcessEventKind::Modification, child);
    ::kill(child, SIGKILL);
    QVERIFY(adopted);
    QVERIFY(adopted->ParentPid != parent.Pid);
  }

  // The kernel's " (deleted)" is no part of a name or path; a program run
  // from a memfd is named by the memfd's name.
  void deletedAndMemfdProgramsAreNamed()
  {
    TTestProgram deleted(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-deleted"));
    TTestProgram memfd(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-memfd"));
    TManualSource m;
    QVERIFY(deleted.Start({QStringLiteral("sleep"), QStringLiteral("30000000")}));
    // Removed while the program runs and before the first scan, so the source only sees the link
    // with the kernel's suffix.
    QVERIFY(QFile::remove(deleted.Path));
    QVERIFY(memfd.Start({QStringLiteral("memfd"), QStringLiteral("wendle-payload"), QStringLiteral("30000000")}));
    // Null until the creation was reported, so it serves both as the condition to wait for and as
    // the way to the snapshot.
    const auto started = [&](qint32 pid) { return m.Rec.Last(TProcessEventKind::Creation, pid); };
    QVERIFY(m.PollUntil([&] { return started(deleted.Pid) && started(memfd.Pid); }));
    QCOMPARE(started(deleted.Pid)->Name, deleted.Name);
    QCOMPARE(*started(deleted.Pid)->ExecutablePath, deleted.Path);
    QCOMPARE(started(memfd.Pid)->Name, QStringLiteral("wendle-payload"));
  }

  // New PIDs between two scans may be threads: only processes are reported.
  void newThreadsAreNotProcesses()
  {
    TTestProgram prog(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-threads"));
    TManualSource m;
    QVERIFY(prog.Start({QStringLiteral("threads"), QStringLiteral("8"), QStringLiteral("3000000")}));
    const auto threads = [&] {
      return QDir(QStringLiteral("/proc/%1/task").arg(prog.Pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };
    // Eight threads and the main one. All must exist before the single scan below, so that it
    // meets their numbers as new PIDs.
    QTRY_COMPARE_WITH_TIMEOUT(threads().size(), 9, 5000);
    m.Source.Poll();
    QCOMPARE(m.Rec.Count(TProcessEventKind::Creation, prog.Pid), 1);
    // Threads take their numbers from the same range as processes, and /proc/<tid> can be opened
    // although it is not listed. Whoever tries a new number therefore has to tell the two apart.
    for (const QString& tid : threads())
      if (tid.toInt() != prog.Pid)
        QCOMPARE(m.Rec.Count(TProcessEventKind::Creation, tid.toInt()), 0);
  }

  // The kernel's task list scans as /proc does: both ways side by side over
  // the same real processes, each with its own table, give the same events
  // with the same fields for what happens to them (started, ended, reniced
  // from outside, exec'd, adopted, threads), and the list's way
  // reads a stat only where its entry changed.
  void taskListScansAsProcDoes()
  {
    TKernelTaskList list;
    std::string why;
    if (!list.Open(why))
      QSKIP(qPrintable(QStringLiteral("the kernel's task list cannot be had here: ") + QString::fromStdString(why)));
    TProcReader reader;
    TInstanceTable procTable, listTable;
    TProcScanner byProc(reader, procTable), byList(reader, listTable);
    std::vector<TProcessEvent> procEvents, listEvents;
    // Tells the scanners that no PID is held back.
    const auto notHeld = [](qint32) { return false; };
    std::vector<TTaskEntry> tasks;
    // The two scans run one after the other on separate tables, so that neither finds the other's
    // work done. A baseline scan gets no event list: it fills the tables without reporting what
    // was already there.
    const auto scanBoth = [&](bool baseline = false) {
      tasks.clear();
      if (!list.Read(tasks))
        return false;
      byList.Scan(baseline ? nullptr : &listEvents, 0, notHeld, &tasks);
      byProc.Scan(baseline ? nullptr : &procEvents, 0, notHeld);
      return true;
    };
    // Made before the programs start, so that each of them must appear as a creation in both ways.
    QVERIFY(scanBoth(true));

    TTestProgram sleeper(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-sleeper"));
    TTestProgram reniced(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-reniced"));
    TTestProgram ended(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-ended"));
    TTestProgram threads(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-threads"));
    TTestProgram execer(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-execer"));
    TTestProgram execd(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-execd"));
    TTestProgram parent(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-parent"));
    for (TTestProgram* p : {&sleeper, &reniced, &ended})
      QVERIFY(p->Start({QStringLiteral("sleep"), QStringLiteral("30000000")}));
    QVERIFY(threads.Start({QStringLiteral("threads"), QStringLiteral("4"), QStringLiteral("30000000")}));
    QVERIFY(execer.Start({QStringLiteral("execafter"), QStringLiteral("300000"), execd.Path, QStringLiteral("30000000")}));
    QVERIFY(parent.Start({QStringLiteral("orphan"), QStringLiteral("30000000"), QStringLiteral("30000000")}));
    const auto commOf = [](qint32 pid) {
      QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
      return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    };
    const auto childOf = [](qint32 pid) {
      QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
      return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
    };
    QTRY_VERIFY(childOf(parent.Pid) > 0);
    const qint32 orphan = childOf(parent.Pid);
    // QDir's count includes "." and "..": five threads, four and the main one, and these 2
    // entries.
    QTRY_COMPARE(QDir(QStringLiteral("/proc/%1/task").arg(threads.Pid)).count(), 5u + 2u);
    QVERIFY(scanBoth());

    // Held still, so that both ways end at the same stats, and what others
    // then do to them shows in no run of theirs.
    QTRY_COMPARE(commOf(execer.Pid), execd.Name.left(15));
    const std::vector<qint32> live = {sleeper.Pid, reniced.Pid, threads.Pid, execer.Pid, orphan};
    for (const qint32 pid : live)
      ::kill(pid, SIGSTOP);
    // A signal takes effect a moment after kill returns. Until the state is T the process may
    // still run and change its counters between the two scans.
    const auto stopped = [](qint32 pid) {
      TProcStat st;
      return TProcReader().ReadStat(pid, st) && st.State == 'T';
    };
    // The two that end are held too: one still starting on a busy machine
    // would end at other counters in each way, read a moment apart.
    for (const qint32 pid : {ended.Pid, parent.Pid})
      ::kill(pid, SIGSTOP);
    for (const qint32 pid : live)
      QTRY_VERIFY(stopped(pid));
    for (const qint32 pid : {ended.Pid, parent.Pid})
      QTRY_VERIFY(stopped(pid));
    // With all of them stopped, both ways store the same counters. What follows is then done to
    // processes that gain no CPU time.
    QVERIFY(scanBoth());
    QCOMPARE(::setpriority(PRIO_PROCESS, id_t(reniced.Pid), 7), 0);
    ended.Stop();
    ::kill(parent.Pid, SIGKILL);  // ends it held still
    QVERIFY(parent.WaitForFinished());
    // childOf also gives 0 when the file cannot be opened, so this waits until the parent's entry
    // is gone or lists no child.
    QTRY_VERIFY(childOf(parent.Pid) == 0);
    // Enough scans for /proc's way to list and fully read everything.
    for (int i = 0; i < TProcScanner::kListEveryScans + int(TProcScanner::kFullReadEveryScans); ++i)
      QVERIFY(scanBoth());
    // After the last scan, so these ends are in neither event list. It also comes before the
    // comparisons, since a failed one returns and the orphan has no TTestProgram to end it.
    for (const qint32 pid : live)
      ::kill(pid, SIGKILL);

    const auto last = [](const std::vector<TProcessEvent>& events, qint32 pid, TProcessEventKind kind) {
      const TProcSnapshot* found = nullptr;
      for (const TProcessEvent& e : events)
        if (e.Instance->Pid == pid && e.Kind == kind)
          found = e.Instance.get();
      return found;
    };
    // Unlike last, of whatever kind: for a process that ended this is its deletion, for the others
    // their newest state.
    const auto latest = [](const std::vector<TProcessEvent>& events, qint32 pid) {
      const TProcSnapshot* found = nullptr;
      for (const TProcessEvent& e : events)
        if (e.Instance->Pid == pid)
          found = e.Instance.get();
      return found;
    };
    const auto count = [](const std::vector<TProcessEvent>& events, qint32 pid, TProcessEventKind kind) {
      return std::count_if(events.begin(), events.end(),
                           [&](const TProcessEvent& e) { return e.Instance->Pid == pid && e.Kind == kind; });
    };
    // A failed check returns from this lambda only. The test is marked as failed, but the loop
    // below goes on with the next step.
    const auto same = [](const TProcSnapshot* a, const TProcSnapshot* b) {
      QVERIFY(a && b);
      QCOMPARE(a->Name, b->Name);
      QCOMPARE(a->ParentPid, b->ParentPid);
      QCOMPARE(a->ParentName, b->ParentName);
      QCOMPARE(a->Linux.Comm, b->Linux.Comm);
      QCOMPARE(a->Linux.StartTicks, b->Linux.StartTicks);
      QCOMPARE(a->ExecutablePath, b->ExecutablePath);
      QCOMPARE(a->CommandLine, b->CommandLine);
      QVERIFY(a->Counters == b->Counters);
    };
    for (const qint32 pid : {sleeper.Pid, reniced.Pid, ended.Pid, threads.Pid, execer.Pid, parent.Pid, orphan}) {
      for (const auto kind : {TProcessEventKind::Creation, TProcessEventKind::Deletion}) {
        QCOMPARE(count(listEvents, pid, kind), count(procEvents, pid, kind));
        if (count(procEvents, pid, kind))
          same(last(listEvents, pid, kind), last(procEvents, pid, kind));
      }
      // Only whether there were modifications is compared, not how many. The two ways read a
      // moment apart and may see a running process change in a different number of steps.
      QCOMPARE(count(listEvents, pid, TProcessEventKind::Modification) > 0,
               count(procEvents, pid, TProcessEventKind::Modification) > 0);
      same(latest(listEvents, pid), latest(procEvents, pid));
    }
    for (const qint32 pid : {sleeper.Pid, reniced.Pid, threads.Pid, execer.Pid, parent.Pid, orphan})
      QCOMPARE(count(listEvents, pid, TProcessEventKind::Creation), 1);
    for (const qint32 pid : {ended.Pid, parent.Pid})
      QCOMPARE(count(listEvents, pid, TProcessEventKind::Deletion), 1);
    // What changed shows in the list's way (the rest compared above).
    QCOMPARE(latest(listEvents, reniced.Pid)->Counters.Priority, std::int64_t(27));
    QCOMPARE(latest(listEvents, execer.Pid)->Name, execd.Name);
    QCOMPARE(latest(listEvents, threads.Pid)->Counters.Threads, std::int64_t(5));
    QVERIFY(latest(listEvents, orphan)->ParentPid != parent.Pid);
  }

  // What an ended process was is kept a while, to name a child of it learnt
  // of late, and let go well before the memory that it ended: a storm of
  // programs would otherwise hold thousands of them.
  void goneSnapshotGoesBeforeItsKey_data()
  {
    QTest::addColumn<qint64>("ms");  // after it ended
    QTest::addColumn<bool>("scanned");  // a scan began after it ended
    QTest::addColumn<bool>("shown");  // that scan still found it in /proc (a zombie)
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<bool>("remembered");
    // The rows use the table's own limits, so they hold for other values as long as the snapshot's
    // limit is the shorter one.
    const qint64 keep = TInstanceTable::kGoneSnapshotMs;
    const qint64 memory = TInstanceTable::kGoneMemoryMs;
    QTest::newRow("soon after") << keep - 1 << true << false << true << true;
    // The age alone does not free the snapshot: without a later scan it is not known whether /proc
    // still shows the process.
    QTest::newRow("later, no scan since") << keep << false << false << true << true;
    QTest::newRow("later, scanned") << keep << true << false << false << true;
    QTest::newRow("later, still a zombie") << keep << true << true << true << true;
    QTest::newRow("long after") << memory << true << false << false << false;
    // As long as /proc shows the ended process its key must stay, however old. Otherwise a scan
    // would take the zombie for a new process.
    QTest::newRow("long after, still a zombie") << memory << true << true << true << true;
  }
  void goneSnapshotGoesBeforeItsKey()
  {
    QFETCH(qint64, ms);
    QFETCH(bool, scanned);
    QFETCH(bool, shown);
    QFETCH(bool, snapshot);
    QFETCH(bool, remembered);
    TInstanceTable table;
    table.BeginScan();
    auto last = std::make_shared<TProcSnapshot>();
    last->Pid = 4242;
    last->Name = QStringLiteral("ended");
    // PID 4242 with start time 777, ended at 1000 ms. The cull below runs at 1000 + ms, so the age
    // is exactly the row's value and the limits are met to the millisecond.
    table.RememberGone(4242, 777, 1000, last);
    if (scanned) {
      table.BeginScan();
      // Not only a question: the call also notes that this scan saw the process. That note is the
      // only difference between the "scanned" and the "still a zombie" rows.
      if (shown)
        QVERIFY(table.StillShowsGone(4242, 777));
    }
    table.CullUnseen(nullptr, 1000 + ms);
    QCOMPARE(table.WasReportedGone(4242), remembered);
    QCOMPARE(table.GoneSnapshot(4242) != nullptr, snapshot);
    if (snapshot)
      QCOMPARE(table.GoneSnapshot(4242)->Name, QStringLiteral("ended"));
    // The test holds one reference itself, so a count above 1 means that the table still has the
    // snapshot.
    QCOMPARE(last.use_count() > 1, snapshot);  // let go, not just hidden
  }

  // A process that ends and leaves its PID to another is two instances.
  void reusedPidIsAnotherProcess()
  {
    if (::geteuid() != 0)
      QSKIP("choosing the next PID needs root");
    TTestProgram first(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-first"));
    TTestProgram second(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-second"));
    TManualSource m;
    QVERIFY(first.Start({QStringLiteral("sleep"), QStringLiteral("30000000")}));
    QVERIFY(m.PollUntil([&] { return m.Rec.Count(TProcessEventKind::Creation, first.Pid) == 1; }));
    const qint32 pid = first.Pid;
    // Ended without a scan afterwards. The source must learn of the end and of the new start from
    // a single scan, by the changed start time.
    first.Stop();
    // The kernel gives out the number after the one written, so pid - 1 asks for pid. Another
    // process may start in between and take it, hence several tries.
    for (int attempt = 0; attempt < 10; ++attempt) {
      QFile next(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
      if (!next.open(QIODevice::WriteOnly) || next.write(QByteArray::number(pid - 1)) <= 0)
        QSKIP("the next PID cannot be chosen here");
      // QFile buffers what is written, so closing it is what hands the number to the kernel. That
      // must happen before the program starts.
      next.close();
      QVERIFY(second.Start({QStringLiteral("sleep"), QStringLiteral("30000000")}));
      if (second.Pid == pid)
        break;
      second.Stop();
    }
    if (second.Pid != pid)
      QSKIP("the PID was taken by another process meanwhile");
    m.Source.Poll();
    QCOMPARE(m.Rec.Count(TProcessEventKind::Deletion, pid), 1);
    QCOMPARE(m.Rec.Last(TProcessEventKind::Deletion, pid)->Name, first.Name);
    // The first program's creation, reported before it ended, and the second's.
    QCOMPARE(m.Rec.Count(TProcessEventKind::Creation, pid), 2);
    QCOMPARE(m.Rec.Last(TProcessEventKind::Creation, pid)->Name, second.Name);
  }
};

// Makes a core application without a GUI, which gives the event loop that the timers and waits
// need. The .moc file is included below because the class with Q_OBJECT is defined in this source
// and not in a header.
QTEST_GUILESS_MAIN(TestProcfs)
#include "tst_procfs.moc"
