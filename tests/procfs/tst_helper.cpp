#include "common/TestPrograms.h"
#include "common/TestUser.h"
#include "platform/procfs/EventIdentity.h"
#include "platform/procfs/KernelTaskList.h"
#include "platform/procfs/LibbpfMessages.h"
#include "platform/procfs/ProcessSource.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QtTest>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <map>
#include <algorithm>
#include <cstdarg>
#include <set>
#include <unistd.h>

namespace {
// A datagram as the kernel sends it: netlink header, connector message, event.
QByteArray Datagram(std::uint32_t seq, std::uint32_t cpu, int what, int pid, int tgid)
{
  QByteArray d(int(NLMSG_SPACE(sizeof(cn_msg) + sizeof(proc_event))), '\0');
  nlmsghdr h{};
  h.nlmsg_len = std::uint32_t(NLMSG_LENGTH(sizeof(cn_msg) + sizeof(proc_event)));
  h.nlmsg_type = NLMSG_DONE;
  cn_msg m{};
  m.id.idx = CN_IDX_PROC;
  m.id.val = CN_VAL_PROC;
  m.seq = seq;
  m.len = sizeof(proc_event);
  proc_event e{};
  e.what = decltype(e.what)(what);
  e.cpu = cpu;
  e.timestamp_ns = 1000 + seq;
  e.event_data.exec.process_pid = pid;
  e.event_data.exec.process_tgid = tgid;
  std::memcpy(d.data(), &h, sizeof h);
  std::memcpy(d.data() + NLMSG_HDRLEN, &m, sizeof m);
  std::memcpy(d.data() + NLMSG_HDRLEN + sizeof m, &e, sizeof e);
  return d;
}

QString Script(QTemporaryDir& dir, const QByteArray& body)
{
  const QString path = dir.filePath(QStringLiteral("fake-helper"));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("#!/bin/sh\n" + body + "\n");
  f.close();
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  return path;
}

// The source served by the helper this build made (root only: it needs
// CAP_BPF and CAP_PERFMON, or CAP_NET_ADMIN), with its kernel programs, or
// with the connector where a seccomp filter refuses it bpf(). The script
// that runs it under the filter is written into `dir`.
void ServeByTheRealHelper(TProcessSource& source, const QString& feed, QTemporaryDir& dir)
{
  source.SetEventMode(TEventMode::Helper);
  if (feed == u"kernel")
    source.SetHelperPath(QStringLiteral(WENDLE_HELPER));
  else
    source.SetHelperPath(Script(dir, "exec '" WENDLE_NOBPF "' '" WENDLE_HELPER "'"));
}

// Hands libbpf's printer a message, as libbpf does.
void Say(libbpf_print_fn_t printer, libbpf_print_level level, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  printer(level, format, args);
  va_end(args);
}

// Why the helper cannot be run here as "nobody" over a /proc of its own
// mount namespace; null where it can.
const char* WhyNotAsNobodyInOwnProc()
{
  if (geteuid() != 0)
    return "mounting /proc and changing user need root";
  if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
      || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
    return "unshare and setpriv (util-linux) are needed";
  if (!QFileInfo(QStringLiteral(WENDLE_HELPER)).permissions().testFlag(QFileDevice::ExeOther))
    return "the helper cannot be run by other users from where it was built";
  return nullptr;
}

// The feeds the helper serves from: its kernel programs, and the connector
// where bpf() is refused.
void AddHelperFeeds()
{
  QTest::addColumn<QString>("feed");
  QTest::newRow("kernel") << QStringLiteral("kernel");
  QTest::newRow("connector") << QStringLiteral("connector");
}
}  // namespace

class TestHelper : public QObject {
  Q_OBJECT
private slots:
  // Records as the helper writes them: a head, then comm, command line,
  // path and stat.
  void records_data()
  {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("valid");
    TRawProcEvent exec;
    exec.What = TRawProcEvent::Exec;
    exec.Pid = exec.Tgid = 10;
    exec.TimeNs = 5;
    exec.Identity.StartTicks = 777;
    exec.Identity.Comm = "prog";
    exec.Identity.Cmdline = std::string("/usr/bin/prog\0-x\0two words\0", 27);
    exec.Identity.ExePath = "/usr/bin/prog (deleted)";
    exec.Identity.Stat = "10 (prog) S 1 10 10 0 -1 4194304 90 0 0 0 0 0 0 0 20 0 1 0 777 2000 50";
    exec.Identity.HasUserId = true;
    exec.Identity.UserId = 1000;
    const auto encoded = [](const TRawProcEvent& e) {
      std::string out;
      EncodeProcEventRecord(e, out);
      return QByteArray::fromStdString(out);
    };
    const QByteArray good = encoded(exec);
    const auto patched = [&](size_t at, const void* value, size_t size) {
      QByteArray r = good;
      std::memcpy(r.data() + at, value, size);
      return r;
    };
    QTest::newRow("exec with identity") << good << true;
    TRawProcEvent kernel = exec;
    kernel.Identity.Stat.clear();
    kernel.Identity.Kernel = true;
    kernel.Identity.ExecFile = "prog";
    kernel.Identity.Cwd = "/home/ann/my work";
    kernel.Identity.Cgroup = "/user.slice/user-1000.slice/session-2.scope";
    QTest::newRow("exec read by the kernel") << encoded(kernel) << true;
    TRawProcEvent hello;
    hello.What = TRawProcEvent::Hello;
    hello.Pid = kHelloKernel;
    QTest::newRow("hello") << encoded(hello) << true;
    hello.Pid = 3;
    QTest::newRow("hello of an unknown feed") << encoded(hello) << false;
    TRawProcEvent fork = exec;
    fork.What = TRawProcEvent::Fork;
    fork.Parent = 1;
    fork.Identity = {};
    QTest::newRow("fork, nothing read") << encoded(fork) << true;
    TRawProcEvent vfork = fork;
    vfork.Vfork = true;
    QTest::newRow("vfork") << encoded(vfork) << true;
    TRawProcEvent vforkExec = exec;
    vforkExec.Vfork = true;
    QTest::newRow("vfork flag on an exec") << [&] {
      QByteArray r = encoded(vforkExec);
      const std::uint16_t flags = kRecordHasUserId | kRecordVfork;
      std::memcpy(r.data() + offsetof(TProcEventRecordHead, Flags), &flags, 2);
      return r;
    }() << false;
    TRawProcEvent lost;
    lost.What = TRawProcEvent::Overflow;
    QTest::newRow("overflow") << encoded(lost) << true;
    TRawProcEvent killed;
    killed.What = TRawProcEvent::Exit;
    killed.Pid = killed.Tgid = 11;
    killed.ExitStatus = 9;  // SIGKILL
    QTest::newRow("exit with its status") << encoded(killed) << true;
    TRawProcEvent withheld = killed;
    withheld.ExitStatus = 0;
    withheld.Withheld = true;
    QTest::newRow("exit withheld") << encoded(withheld) << true;
    lost.Lost = 1234;
    QTest::newRow("overflow with its count") << encoded(lost) << true;
    const std::uint32_t version5 = 0x35455057, kind6 = 6;
    const std::int32_t zero = 0;
    const std::uint16_t tooLong = std::uint16_t(kMaxIdentityPath + 1), one = 1;
    QTest::newRow("version 5") << patched(offsetof(TProcEventRecordHead, Magic), &version5, 4) << false;
    QTest::newRow("kind 6") << patched(offsetof(TProcEventRecordHead, Kind), &kind6, 4) << false;
    QTest::newRow("no pid") << patched(offsetof(TProcEventRecordHead, Pid), &zero, 4) << false;
    QTest::newRow("fork without parent") << patched(offsetof(TProcEventRecordHead, Kind), &fork.What, 4) << false;
    QTest::newRow("path beyond PATH_MAX") << patched(offsetof(TProcEventRecordHead, PathBytes), &tooLong, 2) << false;
    QTest::newRow("exit status on an exec") << patched(offsetof(TProcEventRecordHead, ExitStatus), &one, 2) << false;
    const std::uint16_t noFlags = 0;
    const std::uint16_t unknownFlag = 16, withheldFlag = kRecordWithheld | kRecordHasUserId;
    const std::uint32_t count = 3;
    QTest::newRow("unknown flag") << patched(offsetof(TProcEventRecordHead, Flags), &unknownFlag, 2) << false;
    QTest::newRow("loss counted on an exec") << patched(offsetof(TProcEventRecordHead, Lost), &count, 4) << false;
    QTest::newRow("reserved word used") << patched(offsetof(TProcEventRecordHead, Reserved), &count, 4) << false;
    QTest::newRow("withheld on a fork")
        << [&] {
             QByteArray r = patched(offsetof(TProcEventRecordHead, Kind), &fork.What, 4);
             const std::int32_t parent = 1;
             std::memcpy(r.data() + offsetof(TProcEventRecordHead, Parent), &parent, 4);
             std::memcpy(r.data() + offsetof(TProcEventRecordHead, Flags), &withheldFlag, 2);
             return r;
           }()
        << false;
    QTest::newRow("user without its flag") << patched(offsetof(TProcEventRecordHead, Flags), &noFlags, 2) << false;
    QTest::newRow("stat beyond its bound") << patched(offsetof(TProcEventRecordHead, StatBytes), &tooLong, 2) << false;
    QByteArray nul = good;
    nul[int(sizeof(TProcEventRecordHead)) + 1] = '\0';
    QTest::newRow("NUL in comm") << nul << false;
    QByteArray nulInStat = good;
    nulInStat[nulInStat.size() - 3] = '\0';
    QTest::newRow("NUL in stat") << nulInStat << false;
    TRawProcEvent exit = exec;
    exit.What = TRawProcEvent::Exit;
    QTest::newRow("exit with identity") << patched(offsetof(TProcEventRecordHead, Kind), &exit.What, 4) << false;
  }
  void records()
  {
    QFETCH(QByteArray, record);
    QFETCH(bool, valid);
    TRawProcEvent e;
    size_t used = 0;
    const TDecode result = DecodeProcEventRecord(record.constData(), size_t(record.size()), e, used);
    QCOMPARE(result == TDecode::Ok, valid);
    if (!valid) {
      QCOMPARE(result, TDecode::Malformed);
      return;
    }
    QCOMPARE(used, size_t(record.size()));
    // Cut anywhere, a record waits for the rest; it is never misread.
    for (qsizetype cut = 0; cut < record.size(); ++cut)
      QCOMPARE(DecodeProcEventRecord(record.constData(), size_t(cut), e, used), TDecode::NeedMore);
    DecodeProcEventRecord(record.constData(), size_t(record.size()), e, used);
    std::string again;
    EncodeProcEventRecord(e, again);
    QCOMPARE(QByteArray::fromStdString(again), record);
    if (e.What == TRawProcEvent::Exit)
      QCOMPARE(e.ExitStatus, std::uint16_t(e.Withheld ? 0 : 9));
    if (e.What == TRawProcEvent::Exec) {
      // The NULs between arguments pass; so do the user and the stat.
      QCOMPARE(e.Identity.Argv0(), std::string("/usr/bin/prog"));
      QCOMPARE(e.Identity.Cmdline.size(), size_t(27));
      QVERIFY(e.Identity.HasUserId && e.Identity.UserId == 1000);
      QVERIFY(e.Identity.Kernel ? e.Identity.Cwd == "/home/ann/my work"
                                : e.Identity.Stat.find(" 777 ") != std::string::npos);
    }
  }

  // What is read to name each process of a batch: a fork's stat, nothing a
  // later exec supersedes, the stat alone of a process whose end the batch
  // holds.
  void identityPlan_data()
  {
    QTest::addColumn<QString>("batch");  // kind and PID per event: "f7" is a fork of 7
    QTest::addColumn<QString>("plan");  // per event: A all, S stat only, - none
    const char* const rows[][3] = {
        {"fork alone", "f7", "S"},
        {"fork then exec", "f7 e7", "-A"},
        {"fork, exec, exit", "f7 e7 x7", "-S-"},
        {"fork and exit", "f7 x7", "S-"},
        {"two execs", "e7 e7", "-A"},
        {"others between", "f7 f8 e8 x8 e7", "--S-A"},
        {"reused PID", "f7 x7 f7", "S-S"},
        {"thread of 7", "t7 f7", "-S"},
    };
    for (const auto& row : rows)
      QTest::newRow(row[0]) << QString::fromLatin1(row[1]) << QString::fromLatin1(row[2]);
  }
  void identityPlan()
  {
    QFETCH(QString, batch);
    QFETCH(QString, plan);
    std::vector<TRawProcEvent> events;
    for (const QString& word : batch.split(u' ')) {
      TRawProcEvent e;
      e.Pid = e.Tgid = word.mid(1).toInt();
      e.Parent = 1;
      switch (word[0].toLatin1()) {
      case 'f':
        e.What = TRawProcEvent::Fork;
        break;
      case 'e':
        e.What = TRawProcEvent::Exec;
        break;
      case 'x':
        e.What = TRawProcEvent::Exit;
        break;
      case 't':
        e.What = TRawProcEvent::Fork;
        e.Pid = 1000 + e.Tgid;
        break;
      }
      events.push_back(e);
    }
    QString got;
    for (const TIdentityRead r : PlanIdentityReads(events))
      got += r == TIdentityRead::All ? u'A' : r == TIdentityRead::StatOnly ? u'S' : u'-';
    QCOMPARE(got, plan.remove(u' '));
  }

  // A living process gives its program; a zombie its stat alone (its exe
  // and command line went with its memory); a reaped one nothing. The last
  // two were read too late to tell the program.
  void identityOfLivingZombieAndGone()
  {
    const pid_t child = fork();
    if (child == 0) {
      pause();
      _exit(0);
    }
    QVERIFY(child > 0);
    TProcIdentity living;
    QVERIFY(ReadEventIdentity(child, living));
    TProcStat stat;
    QVERIFY(TProcReader().ReadStat(child, stat));
    QCOMPARE(living.StartTicks, stat.StartTicks);
    QCOMPARE(living.Comm, stat.Comm);
    QCOMPARE(QString::fromStdString(living.ExePath), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    QCOMPARE(QString::fromStdString(living.Argv0()), QCoreApplication::arguments().constFirst());
    // All of it, as the merger takes it without reading again.
    std::string cmdline;
    QVERIFY(TProcReader().ReadCommandLine(child, cmdline));
    QCOMPARE(living.Cmdline, cmdline);
    QVERIFY(!living.CmdlineCut);
    TProcStat atEvent;
    QVERIFY(ParseProcStat(living.Stat.data(), living.Stat.size(), atEvent));
    QCOMPARE(atEvent.StartTicks, stat.StartTicks);
    QCOMPARE(atEvent.ParentPid, qint32(getpid()));
    QVERIFY(living.HasUserId);
    QCOMPARE(living.UserId, std::uint32_t(geteuid()));

    ::kill(child, SIGKILL);
    siginfo_t info{};
    QCOMPARE(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);  // a zombie now
    TProcIdentity zombie;
    QVERIFY(!ReadEventIdentity(child, zombie));  // read too late for its program
    TProcIdentity zombieStat;
    QVERIFY(ReadEventIdentity(child, zombieStat, TIdentityRead::StatOnly));
    QCOMPARE(zombie.StartTicks, stat.StartTicks);
    QCOMPARE(zombie.Comm, stat.Comm);
    QVERIFY(zombie.ExePath.empty());
    QVERIFY(zombie.Cmdline.empty());

    waitpid(child, nullptr, 0);
    TProcIdentity gone;
    QVERIFY(!ReadEventIdentity(child, gone));
    QCOMPARE(gone.StartTicks, 0u);
    QVERIFY(gone.Comm.empty() && gone.ExePath.empty() && gone.Cmdline.empty() && gone.Stat.empty());
    QVERIFY(!gone.HasUserId);
  }

  void datagrams()
  {
    std::vector<std::int64_t> seq;
    std::vector<TRawProcEvent> out;
    const QByteArray exec = Datagram(7, 1, proc_event::PROC_EVENT_EXEC, 42, 42);
    QVERIFY(ParseConnectorDatagram(exec.constData(), size_t(exec.size()), seq, out));
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].What, TRawProcEvent::Exec);
    QCOMPARE(out[0].Tgid, 42);
    // The next number on that processor is 8: 9 means something was lost.
    const QByteArray gap = Datagram(9, 1, proc_event::PROC_EVENT_EXIT, 42, 42);
    QVERIFY(ParseConnectorDatagram(gap.constData(), size_t(gap.size()), seq, out));
    QCOMPARE(out.size(), size_t(3));
    QCOMPARE(out[1].What, TRawProcEvent::Overflow);
    QCOMPARE(out[1].Lost, 1u);  // number 8 was never read
    // Numbers wrap around at 2^32.
    seq.assign(2, 0xFFFFFFFEll);
    const QByteArray wrapped = Datagram(2, 1, proc_event::PROC_EVENT_EXIT, 42, 42);
    out.clear();
    QVERIFY(ParseConnectorDatagram(wrapped.constData(), size_t(wrapped.size()), seq, out));
    QCOMPARE(out.size(), size_t(2));
    QCOMPARE(out[0].Lost, 3u);  // 0xFFFFFFFF, 0 and 1
    // Cut or foreign messages are refused without reading past the end.
    for (int cut = 1; cut < exec.size(); cut += 7) {
      std::vector<TRawProcEvent> none;
      ParseConnectorDatagram(exec.constData(), size_t(cut), seq, none);
      QVERIFY(none.size() <= 1);
    }
    QByteArray foreign = exec;
    foreign[int(NLMSG_HDRLEN)] = 9;  // another connector index
    std::vector<TRawProcEvent> none;
    QVERIFY(!ParseConnectorDatagram(foreign.constData(), size_t(foreign.size()), seq, none));
    QVERIFY(none.empty());
  }

  // Another process with CAP_NET_ADMIN can send to the socket's port; only
  // what the kernel sends is an event.
  void onlyTheKernelIsHeard()
  {
    if (geteuid() != 0)
      QSKIP("the connector needs CAP_NET_ADMIN, which root has");
    const int fd = OpenProcConnector(1 << 20);
    QVERIFY(fd >= 0);
    sockaddr_nl own{};
    socklen_t len = sizeof own;
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len), 0);
    const int forger = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
    QVERIFY(forger >= 0);
    sockaddr_nl from{};
    from.nl_family = AF_NETLINK;
    QCOMPARE(::bind(forger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    const int forgedPid = 0x7ffffff0;
    const QByteArray forged = Datagram(1, 0, proc_event::PROC_EVENT_EXEC, forgedPid, forgedPid);
    QCOMPARE(
        ::sendto(forger, forged.constData(), size_t(forged.size()), 0, reinterpret_cast<sockaddr*>(&own), sizeof own),
        ssize_t(forged.size()));
    // A real event after it, to know the forged one has been read past.
    TTestProgram prog(QStringLiteral("/bin/true"));
    QVERIFY(prog.Start({}));
    QVERIFY(prog.WaitForFinished());
    std::vector<std::int64_t> seq;
    std::vector<TRawProcEvent> events;
    bool realSeen = false;
    for (int i = 0; i < 100 && !realSeen; ++i) {
      QVERIFY(ReadProcConnector(fd, seq, events));
      realSeen = std::any_of(events.begin(), events.end(), [&](const TRawProcEvent& e) {
        return e.What == TRawProcEvent::Exit && e.Tgid == prog.Pid;
      });
      QTest::qWait(10);
    }
    QVERIFY(realSeen);
    QVERIFY(std::none_of(events.begin(), events.end(), [&](const TRawProcEvent& e) { return e.Tgid == forgedPid; }));
    ::close(forger);
    ::close(fd);
  }

  // Under /proc mounted with hidepid=2, a user learns nothing through the
  // helper of processes /proc hides from them: the helper runs as "nobody"
  // with the capabilities of one feed in a mount namespace of its own.
  void hiddenProcessesStayHidden_data()
  {
    QTest::addColumn<QString>("caps");
    QTest::addColumn<int>("feed");  // the helper's first record says which serves
    QTest::newRow("kernel") << QStringLiteral("+bpf,+perfmon") << int(kHelloKernel);
    QTest::newRow("connector") << QStringLiteral("+net_admin") << int(kHelloConnector);
  }
  void hiddenProcessesStayHidden()
  {
    QFETCH(QString, caps);
    QFETCH(int, feed);
    if (const char* why = WhyNotAsNobodyInOwnProc())
      QSKIP(why);
    const QString asNobody = QStringLiteral("setpriv --reuid=65534 --regid=65534 --clear-groups ");
    QProcess helper;
    helper.start(QStringLiteral("unshare"),
                 {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                  QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("mount -t proc -o hidepid=2 proc /proc && exec ") + asNobody
                      + QStringLiteral("--inh-caps=%1 --ambient-caps=%1 '%2'").arg(caps, WENDLE_HELPER)});
    QVERIFY(helper.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(helper.bytesAvailable() >= qint64(sizeof(TProcEventRecordHead)), 5000);  // subscribed

    TTestProgram rootOwn(QStringLiteral("/bin/sleep"));
    QVERIFY(rootOwn.Start({QStringLiteral("0.3")}));
    QProcess nobodyOwn;
    nobodyOwn.start(QStringLiteral("setpriv"), (asNobody + QStringLiteral("/bin/sleep 0.3")).split(u' ').mid(1));
    QVERIFY(nobodyOwn.waitForStarted());
    const int nobodyPid = int(nobodyOwn.processId());
    QVERIFY(rootOwn.WaitForFinished());
    QVERIFY(nobodyOwn.waitForFinished());

    std::set<std::pair<int, int>> seen;  // (tgid, kind)
    QByteArray stream;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          stream += helper.readAll();
          for (;;) {
            TRawProcEvent e;
            std::size_t used = 0;
            if (DecodeProcEventRecord(stream.constData(), size_t(stream.size()), e, used) != TDecode::Ok)
              break;
            seen.insert({e.What == TRawProcEvent::Hello ? e.Pid : e.Tgid, int(e.What)});
            stream.remove(0, qsizetype(used));
          }
          return seen.count({nobodyPid, int(TRawProcEvent::Exit)}) > 0;
        }(),
        5000);
    QVERIFY(seen.count({feed, int(TRawProcEvent::Hello)}) > 0);
    QVERIFY(seen.count({nobodyPid, int(TRawProcEvent::Exec)}) > 0);
    for (int kind : {TRawProcEvent::Fork, TRawProcEvent::Exec, TRawProcEvent::Exit})
      QVERIFY2(!seen.count({rootOwn.Pid, kind}), "an event of root's process reached the user");
    helper.kill();
    helper.waitForFinished();
  }

  // Asked on its standard input, the helper passes the kernel's task list
  // among its records, after dropping every capability: one entry per
  // process (a process's threads summed into it), as its stat says; under
  // hidepid=2 only what /proc shows its user.
  void passesTheTaskListAsProcShowsIt_data()
  {
    QTest::addColumn<QString>("proc");  // how /proc is mounted for the helper
    QTest::addColumn<bool>("othersShown");
    QTest::newRow("all shown") << QStringLiteral("proc") << true;
    QTest::newRow("hidepid=2") << QStringLiteral("proc -o hidepid=2") << false;
  }
  void passesTheTaskListAsProcShowsIt()
  {
    QFETCH(QString, proc);
    QFETCH(bool, othersShown);
    if (const char* why = WhyNotAsNobodyInOwnProc())
      QSKIP(why);
    {
      TKernelTaskList probe;
      std::string why;
      if (!probe.Open(why))
        QSKIP(qPrintable(QStringLiteral("the kernel's task list cannot be had here: ") + QString::fromStdString(why)));
    }
    const QString asNobody = QStringLiteral("setpriv --reuid=65534 --regid=65534 --clear-groups ");
    TTestProgram rootOwn(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-roots"));
    QVERIFY(rootOwn.Start({QStringLiteral("threads"), QStringLiteral("3"), QStringLiteral("30000000")}));
    QProcess nobodyOwn;
    nobodyOwn.start(QStringLiteral("setpriv"), (asNobody + QStringLiteral("/bin/sleep 30")).split(u' ').mid(1));
    QVERIFY(nobodyOwn.waitForStarted());
    const qint32 nobodyPid = qint32(nobodyOwn.processId());
    QTRY_COMPARE(QDir(QStringLiteral("/proc/%1/task").arg(rootOwn.Pid)).count(), 4u + 2u);

    QProcess helper;
    helper.start(QStringLiteral("unshare"),
                 {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                  QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("mount -t %1 proc /proc && exec ").arg(proc) + asNobody
                      + QStringLiteral("--inh-caps=+bpf,+perfmon --ambient-caps=+bpf,+perfmon '%1'").arg(WENDLE_HELPER)});
    QVERIFY(helper.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(helper.bytesAvailable() >= qint64(sizeof(TProcEventRecordHead)), 5000);  // serving
    const std::uint32_t seq = 7;
    QCOMPARE(helper.write(reinterpret_cast<const char*>(&seq), sizeof seq), qint64(sizeof seq));

    QByteArray stream;
    std::vector<TTaskEntry> list;
    bool listed = false, broken = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() -> bool {
          stream += helper.readAll();
          while (!listed && !broken) {
            TTaskListHead head;
            if (stream.size() >= qsizetype(sizeof head)) {
              std::memcpy(&head, stream.constData(), sizeof head);
              if (head.Magic == kTaskListMagic) {
                const qsizetype whole = qsizetype(sizeof head + head.Count * sizeof(TTaskEntry));
                if (stream.size() < whole)
                  break;
                broken = head.Seq != seq;
                list.resize(head.Count);
                std::memcpy(static_cast<void*>(list.data()), stream.constData() + sizeof head,
                            head.Count * sizeof(TTaskEntry));
                listed = true;
                break;
              }
            }
            TRawProcEvent e;
            std::size_t used = 0;
            const TDecode d = DecodeProcEventRecord(stream.constData(), size_t(stream.size()), e, used);
            broken = d == TDecode::Malformed;
            if (d != TDecode::Ok)
              break;
            stream.remove(0, qsizetype(used));
          }
          return listed || broken;
        }(),
        5000);
    QVERIFY(!broken);
    const auto find = [&](qint32 pid) -> const TTaskEntry* {
      for (const TTaskEntry& t : list)
        if (t.Pid == pid)
          return &t;
      return nullptr;
    };
    const TTaskEntry* nobodys = find(nobodyPid);
    QVERIFY(nobodys);
    TProcStat stat;
    QVERIFY(TProcReader().ReadStat(nobodyPid, stat));
    QCOMPARE(nobodys->StartTicks(), stat.StartTicks);
    QCOMPARE(nobodys->Parent, stat.ParentPid);
    QCOMPARE(std::string(nobodys->Comm), stat.Comm);
    const TTaskEntry* roots = find(rootOwn.Pid);
    QCOMPARE(roots != nullptr, othersShown);
    if (roots) {
      QCOMPARE(roots->Threads, 4u);
      QVERIFY(TProcReader().ReadStat(rootOwn.Pid, stat));
      QCOMPARE(roots->StartTicks(), stat.StartTicks);
    }
    for (const TTaskEntry& t : list)  // threads are no entries of their own
      QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/task/%2").arg(rootOwn.Pid).arg(t.Pid)) || t.Pid == rootOwn.Pid);
    helper.kill();
    helper.waitForFinished();
    nobodyOwn.kill();
    nobodyOwn.waitForFinished();
  }

  // A user learns through the helper how her own programs ended and what
  // they ran, but of root's no more than /proc shows her: neither the exit
  // status nor the executable.
  void anotherUsersProgramKeepsItsPrivateFields_data()
  {
    QTest::addColumn<QString>("caps");  // of the helper's feed
    QTest::newRow("kernel") << QStringLiteral("bpf,+perfmon");
    QTest::newRow("connector") << QStringLiteral("net_admin");
  }
  void anotherUsersProgramKeepsItsPrivateFields()
  {
    QFETCH(QString, caps);
    if (geteuid() != 0)
      QSKIP("making a user and changing to it need root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
      QSKIP("setpriv (util-linux) is needed");
    if (!QFileInfo(QStringLiteral(WENDLE_HELPER)).permissions().testFlag(QFileDevice::ExeOther))
      QSKIP("the helper cannot be run by other users from where it was built");
    TTestUser user;
    QVERIFY(user.Made);
    QProcess helper;
    helper.start(QStringLiteral("setpriv"), user.RunAs(caps) << QStringLiteral(WENDLE_HELPER));
    QVERIFY(helper.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(helper.bytesAvailable() >= qint64(sizeof(TProcEventRecordHead)), 5000);  // subscribed

    const QString shell = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath();
    struct Case {
      const char* whose;
      bool own;
      int code;
      std::unique_ptr<QProcess> program = std::make_unique<QProcess>();
      qint32 pid = 0;
      std::map<TRawProcEvent::Kind, TRawProcEvent> seen = {};
    } cases[] = {{"root's", false, 42}, {"the user's", true, 43}};
    for (Case& c : cases) {
      const QStringList run = {QStringLiteral("-c"), QStringLiteral("sleep 0.2; exit %1").arg(c.code)};
      if (c.own)
        c.program->start(QStringLiteral("setpriv"), user.RunAs() << shell << run);
      else
        c.program->start(shell, run);
      QVERIFY(c.program->waitForStarted());
      c.pid = qint32(c.program->processId());
    }
    QByteArray stream;
    const auto take = [&] {
      stream += helper.readAll();
      qsizetype at = 0;
      TRawProcEvent e;
      size_t used = 0;
      while (DecodeProcEventRecord(stream.constData() + at, size_t(stream.size() - at), e, used) == TDecode::Ok) {
        at += qsizetype(used);
        for (Case& c : cases)
          if (e.Pid == e.Tgid && e.Tgid == c.pid)
            c.seen[e.What] = e;
      }
      stream.remove(0, at);

      return std::all_of(std::begin(cases), std::end(cases),
                         [](const Case& c) { return c.seen.count(TRawProcEvent::Exit) > 0; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(take(), 5000);
    for (Case& c : cases) {
      QVERIFY2(c.seen.count(TRawProcEvent::Exec), c.whose);
      const TRawProcEvent& exec = c.seen[TRawProcEvent::Exec];
      const TRawProcEvent& exit = c.seen[TRawProcEvent::Exit];
      QCOMPARE(exit.Withheld, !c.own);
      QCOMPARE(exit.ExitStatus, std::uint16_t(c.own ? c.code << 8 : 0));
      QCOMPARE(QString::fromStdString(exec.Identity.ExePath), c.own ? shell : QString());
      // The kernel's programs read the file exec'd and the working
      // directory too: the user's own only.
      const bool kernel = caps.startsWith(u"bpf");
      QCOMPARE(exec.Identity.ExecFile.empty(), !(c.own && kernel));
      QCOMPARE(exec.Identity.Cwd.empty(), !(c.own && kernel));
      // What /proc shows anyone passes: the owner and the command line.
      QCOMPARE(exec.Identity.UserId, c.own ? std::uint32_t(user.Uid) : 0u);
      QVERIFY2(exec.Identity.Cmdline.find("exit") != std::string::npos, c.whose);
      c.program->waitForFinished();
    }
    helper.kill();
    helper.waitForFinished();
  }

  // Through the helper, a subshell is reported before the programs it
  // starts, which name it as their parent: the pipelines of a subshell and
  // of a command substitution.
  void subshellComesBeforeItsChildren_data()
  {
    QTest::addColumn<QString>("feed");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("children");
    for (const QString& feed : {QStringLiteral("kernel"), QStringLiteral("connector")}) {
      QTest::addRow("subshell, %s", qPrintable(feed))
          << feed << QStringLiteral("true; ( echo x; ls / | grep -c usr | wc -l ); true") << 3;
      QTest::addRow("command substitution, %s", qPrintable(feed))
          << feed << QStringLiteral("true; echo $(date +%s | cut -c1-5); true") << 2;
    }
  }
  void subshellComesBeforeItsChildren()
  {
    QFETCH(QString, feed);
    QFETCH(QString, script);
    QFETCH(int, children);
    if (geteuid() != 0)
      QSKIP("the helper needs its capabilities, which root has");
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
      QSKIP("bash is needed");
    QTemporaryDir dir;
    TProcessSource source;
    ServeByTheRealHelper(source, feed, dir);
    std::vector<std::shared_ptr<const TProcSnapshot>> started;
    source.Subscribe(TProcessEventKind::Creation, 60000, [&](const TProcessEvent& e) { started.push_back(e.Instance); });
    QCOMPARE(source.ActiveEventSource(), QStringLiteral("helper (%1)").arg(feed));
    QProcess bash;
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    QVERIFY(bash.waitForStarted());
    const qint32 shell = qint32(bash.processId());
    QVERIFY(bash.waitForFinished());
    const auto childrenOf = [&](qint32 parent) {
      std::vector<size_t> at;
      for (size_t i = 0; i < started.size(); ++i)
        if (started[i]->ParentPid == parent)
          at.push_back(i);
      return at;
    };
    std::vector<size_t> subshells;
    QTRY_VERIFY_WITH_TIMEOUT((subshells = childrenOf(shell)).size() == 1
                                 && int(childrenOf(started[subshells[0]]->Pid).size()) == children,
                             3000);
    const TProcSnapshot& subshell = *started[subshells[0]];
    QCOMPARE(subshell.Name, QStringLiteral("bash"));
    for (const size_t child : childrenOf(subshell.Pid)) {
      QVERIFY2(child > subshells[0], qPrintable(started[child]->Name));
      QCOMPARE(started[child]->ParentName, QStringLiteral("bash"));
    }
  }

  void realHelperServes_data() { AddHelperFeeds(); }
  void realHelperServes()
  {
    QFETCH(QString, feed);
    if (geteuid() != 0)
      QSKIP("the helper needs its capabilities, which root has");
    QTemporaryDir dir;
    TProcessSource source;
    ServeByTheRealHelper(source, feed, dir);
    std::vector<qint32> started;
    source.Subscribe(TProcessEventKind::Creation, 60000,
                     [&](const TProcessEvent& e) { started.push_back(e.Instance->Pid); });
    QCOMPARE(source.ActiveEventSource(), QStringLiteral("helper (%1)").arg(feed));
    TTestProgram prog(QStringLiteral("/bin/sleep"));
    QVERIFY(prog.Start({QStringLiteral("5")}));
    QTRY_VERIFY_WITH_TIMEOUT(std::count(started.begin(), started.end(), prog.Pid) == 1, 3000);
  }

  // Through the helper, scans take its task list: what another does to a
  // process that does not run shows at the next scan, as the list tells it
  // (a scan of /proc reads such a process in full only every few scans).
  void scansTakeTheHelpersTaskList()
  {
    if (geteuid() != 0)
      QSKIP("the helper needs its capabilities, which root has");
    {
      TKernelTaskList probe;
      std::string why;
      if (!probe.Open(why))
        QSKIP(qPrintable(QStringLiteral("the kernel's task list cannot be had here: ") + QString::fromStdString(why)));
    }
    QTemporaryDir dir;
    TProcessSource source;
    ServeByTheRealHelper(source, QStringLiteral("kernel"), dir);
    std::vector<TProcessEvent> events;
    for (auto kind : {TProcessEventKind::Creation, TProcessEventKind::Modification})
      source.Subscribe(kind, 3600 * 1000, [&](const TProcessEvent& e) { events.push_back(e); });
    QCOMPARE(source.ActiveEventSource(), QStringLiteral("helper (kernel)"));
    TTestProgram prog(QStringLiteral(WENDLE_TINY), QStringLiteral("wendle-stopped"));
    QVERIFY(prog.Start({QStringLiteral("sleep"), QStringLiteral("30000000")}));
    const auto last = [&](TProcessEventKind kind) -> const TProcSnapshot* {
      for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->Kind == kind && it->Instance->Pid == prog.Pid)
          return it->Instance.get();
      return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(last(TProcessEventKind::Creation), 5000);
    ::kill(prog.Pid, SIGSTOP);
    QTRY_VERIFY([&] {
      TProcStat st;
      return TProcReader().ReadStat(prog.Pid, st) && st.State == 'T';
    }());
    source.Poll();  // takes in the stop
    for (const int nice : {7, 9, 3}) {
      QCOMPARE(::setpriority(PRIO_PROCESS, id_t(prog.Pid), nice), 0);
      source.Poll();
      const TProcSnapshot* changed = last(TProcessEventKind::Modification);
      QVERIFY(changed);
      QCOMPARE(changed->Counters.Priority, std::int64_t(20 + nice));
    }
    ::kill(prog.Pid, SIGKILL);
  }

  // The helper waits on each processor it may use (with threads for at
  // most four), from threads started after it gave up its capabilities,
  // each with the short time slice where the kernel takes one.
  void servesFromEveryProcessorWithoutPrivilege()
  {
    if (geteuid() != 0)
      QSKIP("the helper needs CAP_NET_ADMIN, which root has");
    QTemporaryDir dir;
    TProcessSource source;
    ServeByTheRealHelper(source, QStringLiteral("connector"), dir);
    source.Subscribe(TProcessEventKind::Creation, 60000, [](const TProcessEvent&) {});
    QCOMPARE(source.ActiveEventSource(), QStringLiteral("helper (connector)"));
    auto read = [](const QString& path) {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    };
    auto field = [](const QString& text, const QString& name) {
      for (const QString& line : text.split(u'\n'))
        if (line.startsWith(name))
          return line.section(u':', 1).trimmed();
      return QString();
    };
    // This process's child that runs the helper.
    const QString helperPath = QFileInfo(QStringLiteral(WENDLE_HELPER)).canonicalFilePath();
    QString helper;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs))
      if (field(read(QStringLiteral("/proc/%1/status").arg(pid)), QStringLiteral("PPid:")).toInt() == getpid()
          && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == helperPath)
        helper = pid;
    QVERIFY(!helper.isEmpty());
    cpu_set_t allowed;
    QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // Where four threads or fewer cover them all, each holds to its own.
    const bool held = CPU_COUNT(&allowed) <= 4;
    const int processors = std::min(CPU_COUNT(&allowed), 4);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(helper));
    QTRY_COMPARE(int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()), processors);
    utsname host{};
    uname(&host);
    const QVersionNumber kernel = QVersionNumber::fromString(QString::fromLatin1(host.release));
    std::set<QString> pinned;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const QString status = read(tasks.filePath(task + QStringLiteral("/status")));
      QCOMPARE(field(status, QStringLiteral("CapEff:")), QStringLiteral("0000000000000000"));
      QCOMPARE(field(status, QStringLiteral("CapPrm:")), QStringLiteral("0000000000000000"));
      const QString cpu = field(status, QStringLiteral("Cpus_allowed_list:"));
      if (held) {
        QVERIFY2(cpu.toInt() >= 0 && !cpu.contains(u'-') && !cpu.contains(u','), qPrintable(cpu));
        QVERIFY2(pinned.insert(cpu).second, "two threads wait on one processor");
      }
      // Custom slices came with the kernel's 6.12.
      if (kernel >= QVersionNumber(6, 12))
        QCOMPARE(field(read(tasks.filePath(task + QStringLiteral("/sched"))), QStringLiteral("se.slice")),
                 QStringLiteral("100000"));
    }
  }

  // Whichever of its threads serves, the helper passes each event once,
  // and each process's in the kernel's order: bursts of programs whose
  // events come while a batch is being read and written.
  void passesEveryEventOnceInOrder_data() { AddHelperFeeds(); }
  void passesEveryEventOnceInOrder()
  {
    QFETCH(QString, feed);
    if (geteuid() != 0)
      QSKIP("the helper needs its capabilities, which root has");
    QProcess helper;
    if (feed == u"kernel")
      helper.start(QStringLiteral(WENDLE_HELPER), {});
    else
      helper.start(QStringLiteral(WENDLE_NOBPF), {QStringLiteral(WENDLE_HELPER)});
    QVERIFY(helper.waitForStarted());
    QByteArray stream;
    std::map<std::int32_t, std::string> kinds;  // per process: f, e, x in the order passed on
    bool ready = false;
    quint64 overflows = 0;  // the connector's queue may overflow on a busy machine
    const auto take = [&] {
      stream += helper.readAllStandardOutput();
      TRawProcEvent e;
      size_t used = 0;
      qsizetype at = 0;
      TDecode result;
      while ((result = DecodeProcEventRecord(stream.constData() + at, size_t(stream.size() - at), e, used))
             == TDecode::Ok) {
        at += qsizetype(used);
        ready = true;  // the first record says the subscription stands
        overflows += e.What == TRawProcEvent::Overflow;
        if (e.Pid != e.Tgid || !kinds.count(e.Tgid))
          continue;
        kinds[e.Tgid] += "?fexo"[e.What];  // the decoder takes no other kind
      }
      stream.remove(0, at);
      return result != TDecode::Malformed;
    };
    QTRY_VERIFY_WITH_TIMEOUT(take() && ready, 5000);
    std::vector<pid_t> pids;
    for (int burst = 0; burst < 8; ++burst) {
      for (int i = 0; i < 25; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
          execl("/bin/true", "true", nullptr);
          _exit(127);
        }
        QVERIFY(pid > 0);
        pids.push_back(pid);
        kinds[pid];
      }
      for (const pid_t pid : std::vector<pid_t>(pids.end() - 25, pids.end()))
        waitpid(pid, nullptr, 0);
      QTest::qWait(5);
    }
    // A later burst may get a PID of an earlier one back on a busy machine:
    // each run of it is then passed on in turn.
    std::map<std::int32_t, std::string> expected;
    for (const pid_t pid : pids)
      expected[pid] += "fex";
    const auto allTold = [&] {
      return std::all_of(expected.begin(), expected.end(),
                         [&](const auto& p) { return kinds[p.first].size() >= p.second.size(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(!take() || allTold() || overflows > 0, 10000);
    QVERIFY(take());
    // Lost in the kernel, not by the helper: said so, and nothing to hold it to.
    if (overflows > 0)
      QSKIP("the process connector's queue overflowed (a busy machine): which events the kernel dropped is not known");
    for (const auto& [pid, runs] : expected)
      QCOMPARE(kinds[pid], runs);
    helper.kill();
    helper.waitForFinished();
  }

  // The helper has no capability left to read the executables of root's
  // processes; where this program may use fanotify, it names them by the
  // file their exec opened, though they are gone before it reads /proc.
  void rootsGoneProgramsAreNamedByPath_data() { AddHelperFeeds(); }
  void rootsGoneProgramsAreNamedByPath()
  {
    QFETCH(QString, feed);
    if (geteuid() != 0)
      QSKIP("the helper needs its capabilities, which root has");
    QTemporaryDir dir;
    TProcessSource source;
    ServeByTheRealHelper(source, feed, dir);
    std::map<qint32, QString> paths;
    source.Subscribe(TProcessEventKind::Creation, 60000, [&](const TProcessEvent& e) {
      paths[e.Instance->Pid] = e.Instance->ExecutablePath.value_or(QString());
    });
    QCOMPARE(source.ActiveEventSource(), QStringLiteral("helper (%1)").arg(feed));
    // Started, ended and reaped before the event loop runs again.
    const QString program = QFileInfo(QStringLiteral("/bin/true")).canonicalFilePath();
    std::vector<pid_t> pids;
    for (int i = 0; i < 5; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/true", "true", nullptr);
        _exit(127);
      }
      waitpid(pid, nullptr, 0);
      pids.push_back(pid);
    }
    for (const pid_t pid : pids)
      QTRY_COMPARE_WITH_TIMEOUT(paths[pid], program, 3000);
  }

  // What the helper read at the exec describes a program that this program
  // finds reaped already: its whole command line and its user, not only
  // the name.
  void reapedProgramKeepsWhatTheHelperRead_data() { AddHelperFeeds(); }
  void reapedProgramKeepsWhatTheHelperRead()
  {
    QFETCH(QString, feed);
    if (geteuid() != 0)
      QSKIP("the helper needs its capabilities, which root has");
    QTemporaryDir dir;
    TProcessSource source;
    ServeByTheRealHelper(source, feed, dir);
    std::map<std::pair<TProcessEventKind, qint32>, std::shared_ptr<const TProcSnapshot>> seen;
    for (const auto kind : {TProcessEventKind::Creation, TProcessEventKind::Deletion})
      source.Subscribe(kind, 60000, [&](const TProcessEvent& e) { seen[{e.Kind, e.Instance->Pid}] = e.Instance; });
    QCOMPARE(source.ActiveEventSource(), QStringLiteral("helper (%1)").arg(feed));
    // Lives long enough for the helper to read it; reaped before the event
    // loop runs again.
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sleep", "sleep", "0.2", "0.05", nullptr);
      _exit(127);
    }
    waitpid(pid, nullptr, 0);
    for (const auto kind : {TProcessEventKind::Creation, TProcessEventKind::Deletion}) {
      const auto key = std::make_pair(kind, qint32(pid));
      QTRY_VERIFY_WITH_TIMEOUT(seen[key], 3000);
      const TProcSnapshot& s = *seen[key];
      QCOMPARE(s.Name, QStringLiteral("sleep"));
      QCOMPARE(s.CommandLine, QStringLiteral("sleep 0.2 0.05"));
      QCOMPARE(s.UserId, std::optional<std::uint32_t>(0));
    }
  }

  // What libbpf said as the kernel refused, as libbpf 1.1 says it: the
  // line that says why becomes the reason, the last lines are kept, each
  // one line and escaped, and its debug chatter is dropped.
  void libbpfMessagesGiveTheCause_data()
  {
    QTest::addColumn<QByteArrayList>("warnings");
    QTest::addColumn<QString>("cause");
    // Linux 6.1's verifier on a 24-step walk unrolled, its log in one message.
    QByteArray log = "libbpf: prog 'on_exec': -- BEGIN PROG LOAD LOG --\n";
    for (int i = 0; i < 40; ++i)
      log += QByteArray::number(i) + ": (79) r1 = *(u64 *)(r6 +1168)\t; R1_w=scalar()\n";
    log += "BPF program is too large. Processed 1000001 insn\n"
           "processed 1000001 insns (limit 1000000) max_states_per_insn 4 total_states 10000 peak_states 5000 "
           "mark_read 20\n-- END PROG LOAD LOG --\n";
    QTest::newRow("verifier") << QByteArrayList{"libbpf: prog 'on_exec': BPF program load failed: Argument list too "
                                                "long\n",
                                                log, "libbpf: prog 'on_exec': failed to load: -7\n",
                                                "libbpf: failed to load object 'wendle_proc'\n"}
                              << QStringLiteral("the kernel's verifier: BPF program is too large. Processed 1000001 "
                                                "insn");
    QTest::newRow("seccomp") << QByteArrayList{"libbpf: Failed to bump RLIMIT_MEMLOCK (err = -1), you might need to "
                                               "do it explicitly!\n",
                                               "libbpf: Error in bpf_object__probe_loading():Operation not "
                                               "permitted(1). Couldn't load trivial BPF program.\n",
                                               "libbpf: failed to load object 'wendle_proc'\n"}
                             << QStringLiteral("libbpf: Error in bpf_object__probe_loading():Operation not "
                                               "permitted(1). Couldn't load trivial BPF program.");
    QTest::newRow("nothing") << QByteArrayList{} << QString();
  }
  void libbpfMessagesGiveTheCause()
  {
    QFETCH(QByteArrayList, warnings);
    QFETCH(QString, cause);
    TLibbpfMessages said;
    const libbpf_print_fn_t printer = libbpf_set_print(nullptr);
    libbpf_set_print(printer);
    Say(printer, LIBBPF_DEBUG, "libbpf: loading object 'wendle_proc' from buffer\n");
    for (const QByteArray& w : warnings)
      Say(printer, LIBBPF_WARN, "%s", w.constData());
    QCOMPARE(QString::fromStdString(said.Decisive()), cause);
    QCOMPARE(said.Lines().size(), std::min<std::size_t>(TLibbpfMessages::kMostLines,
                                                          std::size_t(warnings.join().count('\n'))));
    if (!warnings.isEmpty())
      QCOMPARE(said.Lines().back(), warnings.back().chopped(1).toStdString());
  }
  void libbpfMessagesAreBounded()
  {
    TLibbpfMessages said;
    const libbpf_print_fn_t printer = libbpf_set_print(nullptr);
    libbpf_set_print(printer);
    const std::string longLine(5000, 'x');
    Say(printer, LIBBPF_WARN, "libbpf: %s\n", longLine.c_str());
    for (int i = 0; i < 20; ++i)
      Say(printer, LIBBPF_WARN, "libbpf: map 'm%d': \x1b[31mred\\%s", i, i == 19 ? "" : "\n");
    // The last is not ended: it is kept once libbpf ends it.
    Say(printer, LIBBPF_WARN, " still\n");
    QCOMPARE(said.Lines().size(), TLibbpfMessages::kMostLines);
    QCOMPARE(said.Lines().back(), std::string("libbpf: map 'm19': \\x1b[31mred\\x5c still"));
    QCOMPARE(said.Decisive().size(), TLibbpfMessages::kMostLineBytes);  // the long line, cut
    for (const std::string& line : said.Lines())
      QVERIFY(line.find('\x1b') == std::string::npos && line.size() <= TLibbpfMessages::kMostLineBytes);
  }

  // Where this process's kernel programs are refused for real (a ring the
  // kernel will not make), why is told while the connector serves in their
  // place; not while the helper serves the kernel's events.
  void kernelRefusalToldWhereTheConnectorServes_data()
  {
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("served");
    QTest::newRow("connector") << QStringLiteral("connector") << QStringLiteral("connector");
    QTest::newRow("helper") << QStringLiteral("helper") << QStringLiteral("helper (kernel)");
  }
  void kernelRefusalToldWhereTheConnectorServes()
  {
    QFETCH(QString, next);
    QFETCH(QString, served);
    if (geteuid() != 0)
      QSKIP("the kernel's programs, the connector and the helper's capabilities need root");
    TProcessSource source;
    source.SetEventFeeds({[] { return std::make_unique<TKernelFeed>(0); },  // a ring of no size
                          [next]() -> std::unique_ptr<TEventFeed> {
                            if (next == u"connector")
                              return std::make_unique<TConnectorFeed>(1 << 20);
                            return std::make_unique<THelperFeed>(QStringLiteral(WENDLE_HELPER));
                          }});
    source.Subscribe(TProcessEventKind::Creation, 100, [](const TProcessEvent&) {});
    QTRY_COMPARE_WITH_TIMEOUT(source.ActiveEventSource(), served, 5000);
    if (next == u"helper") {
      QCOMPARE(source.KernelEventsRefusal(), QString());
      return;
    }
    const QString why = source.KernelEventsRefusal();
    QVERIFY2(why.startsWith(u"loading the programs: Invalid argument (libbpf: map 'events': failed to create"),
             qPrintable(why));
  }

  // The helper's self-check says why the kernel refused its programs, as
  // libbpf said it, where bpf() is refused for real (a seccomp filter, a
  // user without its capabilities); where they load, libbpf says nothing.
  void probeSaysWhyTheKernelRefused_data()
  {
    QTest::addColumn<QString>("how");
    QTest::newRow("bpf() refused by seccomp") << QStringLiteral("nobpf");
    QTest::newRow("no capability") << QStringLiteral("nobody");
    QTest::newRow("loads") << QStringLiteral("root");
  }
  void probeSaysWhyTheKernelRefused()
  {
    QFETCH(QString, how);
    if (geteuid() != 0)
      QSKIP("refusing bpf() by seccomp, as the system's policy would, and changing user need root");
    if (how == u"nobody") {
      if (const char* why = WhyNotAsNobodyInOwnProc())
        QSKIP(why);
    }
    QProcess helper;
    const QString path = QStringLiteral(WENDLE_HELPER);
    if (how == u"nobpf")
      helper.start(QStringLiteral(WENDLE_NOBPF), {path, QStringLiteral("--probe")});
    else if (how == u"nobody")
      helper.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                               QStringLiteral("--clear-groups"), path, QStringLiteral("--probe")});
    else
      helper.start(path, {QStringLiteral("--probe")});
    QVERIFY(helper.waitForFinished(20000));
    const QByteArray out = helper.readAllStandardOutput() + helper.readAllStandardError();
    if (how == u"root") {
      QCOMPARE(helper.exitCode(), 0);
      QVERIFY2(!out.contains("libbpf"), out.constData());
      return;
    }
    QCOMPARE(helper.exitCode(), 2);
    // errno, then the line that names the cause; not the memlock note.
    const QByteArray reason = "wendle-proc-helper: kernel feed refused: loading the programs: Operation not "
                              "permitted (libbpf: Error in bpf_object__probe_loading():Operation not permitted(1). "
                              "Couldn't load trivial BPF program.";
    QVERIFY2(out.startsWith(reason), out.constData());
    const QByteArrayList lines = out.trimmed().split('\n');
    const auto said = std::count_if(lines.begin(), lines.end(),
                                    [](const QByteArray& l) { return l.startsWith("wendle-proc-helper: libbpf said: "); });
    QVERIFY2(said >= 2 && said <= qsizetype(TLibbpfMessages::kMostLines), out.constData());
    QCOMPARE(said, lines.size() - 1);
  }

  void fallsBackToPolling_data()
  {
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("helper exits") << QByteArray("exit 0");
    QTest::newRow("garbage") << QByteArray("printf 'not a record stream, not at all, no......'; sleep 30");
    QTest::newRow("truncated") << QByteArray("printf 'WPE6'; sleep 30");
  }
  void fallsBackToPolling()
  {
    QFETCH(QByteArray, script);
    QTemporaryDir dir;
    TProcessSource source;
    source.SetEventMode(TEventMode::Helper);
    source.SetHelperPath(Script(dir, script));
    std::vector<qint32> started;
    source.Subscribe(TProcessEventKind::Creation, 100,
                     [&](const TProcessEvent& e) { started.push_back(e.Instance->Pid); });
    const bool cut = script.startsWith("printf 'WPE6'");
    if (!cut)
      QTRY_COMPARE(source.ActiveEventSource(), QStringLiteral("polling"));
    TTestProgram prog(QStringLiteral("/bin/sleep"));
    QVERIFY(prog.Start({QStringLiteral("5")}));
    QTRY_VERIFY_WITH_TIMEOUT(std::count(started.begin(), started.end(), prog.Pid) == 1, 3000);
    // A stream cut inside a record waits for the rest; it never becomes an
    // event, nor a failure, while polling serves.
    if (cut)
      QCOMPARE(source.ActiveEventSource(), QStringLiteral("helper"));
  }

  // A helper that goes after it started listening, or breaks its stream
  // later, leaves polling alone, and is reaped: no child of this program
  // is left behind as a zombie.
  void helperThatGoesIsReaped_data()
  {
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("said");  // in the session's log
    QTest::newRow("ends") << QByteArray("exit 3") << QStringLiteral("ended with exit code 3");
    QTest::newRow("breaks its stream") << QByteArray("printf 'not a record stream, not at all......'; sleep 30")
                                       << QStringLiteral("sent a record that could not be read");
    QTest::newRow("killed") << QByteArray("kill -9 $$") << QStringLiteral("was ended by signal 9");
  }
  void helperThatGoesIsReaped()
  {
    QFETCH(QByteArray, after);
    QFETCH(QString, said);
    QTemporaryDir dir;
    TRawProcEvent ready;  // what the real helper writes first
    ready.What = TRawProcEvent::Overflow;
    std::string record;
    EncodeProcEventRecord(ready, record);
    const QString recordFile = dir.filePath(QStringLiteral("first"));
    QFile f(recordFile);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(record.data(), qint64(record.size())) == qint64(record.size()));
    f.close();
    TProcessSource source;
    source.SetEventMode(TEventMode::Helper);
    source.SetHelperPath(Script(dir, "cat '" + recordFile.toLocal8Bit() + "'; sleep 0.3; " + after));
    const auto zombies = [] {
      // Children of this program that have ended and wait to be reaped.
      int n = 0;
      const QString me = QString::number(::getpid());
      for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
          continue;
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
        n += fields.value(1) == "Z" && fields.value(2) == me.toLatin1();
      }
      return n;
    };
    QCOMPARE(zombies(), 0);
    source.Subscribe(TProcessEventKind::Creation, 100, [](const TProcessEvent&) {});
    QCOMPARE(source.ActiveEventSource(), QStringLiteral("helper"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(said) + QStringLiteral(".*once a second")));
    QTRY_COMPARE_WITH_TIMEOUT(source.ActiveEventSource(), QStringLiteral("polling"), 5000);
    QCOMPARE(zombies(), 0);
  }
};

QTEST_GUILESS_MAIN(TestHelper)
#include "tst_helper.moc"
