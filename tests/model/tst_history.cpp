/*
 * Replays written event lists through a TEventStore into a TProcessHistory and compares the
 * process tree that results, rendered as text, with the expected one. TFeeder turns each event
 * into a record, lets the store number it and hands the stored record to the history; Render and
 * SlotOf read the tree back slot by slot. Times and serials follow the order of sending, so the
 * order of events in a row is part of the case. Other tests look at the nodes directly: links,
 * text bytes, serials, subtrees and times.
 */
#include "model/EventStore.h"
#include "model/ProcessHistory.h"

#include <QRandomGenerator>
#include <QtTest>
#include <functional>
#include <map>

namespace {
// Feeds a history as the window does: each record through a store, which
// gives it its serial. An event is written "S 100 1 SH": Started, Stopped
// (T) or Accessed (A), the PID, the parent PID and the name; events are one
// second apart.
class TFeeder {
public:
  explicit TFeeder(qint32 capacity = TProcessHistory::kDefaultCapacity,
                   qint64 textBudget = TProcessHistory::kDefaultTextBudget)
      : History(capacity, textBudget)
  {
  }

  quint64 Send(const QString& event)
  {
    // Needs at least three fields with single spaces between them. The name may be left out: "S 10
    // 1" makes N10, with the command line "n10 --run".
    const QStringList f = event.split(u' ');
    auto r = std::make_unique<TProcessRecord>();
    r->EventType = f[0] == u"S" ? etStarted : f[0] == u"T" ? etStopped : etAccessed;
    r->ProcessID = f[1].toInt();
    r->ParentPid = f[2].toInt();
    // A parent without a record of its own shows under this name: INIT for PID 1, P100 for PID
    // 100. boundKeepsTheTreeWhole counts on it.
    r->ParentName = r->ParentPid == 1 ? QStringLiteral("INIT") : QStringLiteral("P") + f[2];
    r->ProcessName = f.value(3, QStringLiteral("N") + f[1]);
    r->CommandLine = r->ProcessName.toLower() + QStringLiteral(" --run") + Arguments;
    r->DateTime = QDateTime::fromMSecsSinceEpoch(1700000000000 + qint64(++FSecond) * 1000, Qt::UTC);
    if (r->EventType == etStopped)
      r->ExitStatus = 0;
    // The store takes the record over, so r must not be used below; the stored one is read back at
    // index 0, the head, with its serial.
    Store.InsertHead(std::move(r));
    Store.TrimEvents(100);
    History.Take(Store.At(0));
    return Store.At(0).Serial;
  }
  void SendAll(const QString& events)
  {
    // The trim matters: after "; " a piece starts with a space, which would make the event's
    // letter an empty field.
    for (const QString& e : events.split(u';', Qt::SkipEmptyParts))
      Send(e.trimmed());
  }
  // The PID alone is not enough, since an ended process and its successor can both be held under
  // it. Gives -1 when no node matches.
  qint32 SlotOf(qint32 pid, const QString& name) const
  {
    for (qint32 s = 0; s < History.SlotCount(); ++s)
      if (History.InUse(s) && History.Node(s).Pid == pid && History.Text(History.Node(s).Name) == name)
        return s;
    return -1;
  }

  // "1 INIT? {100 SH {101 SLEEP-}}": each node as PID and name, "?" where
  // known only as a parent, "-" where ended; its children in braces.
  QString Render() const
  {
    // Groups the slots by parent; those without one are under -1, where the rendering starts.
    // Siblings keep the order of SlotsInOrder.
    std::map<qint32, std::vector<qint32>> children;
    for (const qint32 s : History.SlotsInOrder())
      children[History.Node(s).Parent].push_back(s);
    std::function<QString(qint32)> render = [&](qint32 parent) {
      QStringList parts;
      for (const qint32 s : children[parent]) {
        const TProcessNode& n = History.Node(s);
        QString part = QString::number(n.Pid) + u' ' + History.Text(n.Name) + QLatin1String(n.OnlyAsParent ? "?" : "")
            + QLatin1String(n.Ended ? "-" : "");
        // Without the check a leaf would get empty braces, and the lookup would add an empty entry
        // for it to the map.
        if (children.count(s))
          part += QStringLiteral(" {") + render(s) + u'}';
        parts << part;
      }
      return parts.join(QStringLiteral(", "));
    };
    return render(-1);
  }

  TEventStore Store;
  TProcessHistory History;
  QString Arguments;  // after each command line

private:
  int FSecond = 0;
};
}  // namespace

class TestHistory : public QObject {
  Q_OBJECT
private slots:
  void treeByParent_data()
  {
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("tree");
    QTest::newRow("children under a parent seen only through them")
        << "S 100 1 SH; S 101 100 CC; S 102 100 LD" << "1 INIT? {100 SH {101 CC, 102 LD}}";
    QTest::newRow("an exec renames the process") << "S 100 1 SH; A 100 1 MAKE" << "1 INIT? {100 MAKE}";
    QTest::newRow("a reused PID is another process")
        << "S 100 1 X; T 100 1 X; S 100 1 Y" << "1 INIT? {100 X-, 100 Y}";
    QTest::newRow("a start under a running PID ends the one before")
        << "S 100 1 X; S 100 1 Y" << "1 INIT? {100 X-, 100 Y}";
    QTest::newRow("first seen stopped or accessed") << "T 200 1 Z; A 201 1 W" << "1 INIT? {200 Z-, 201 W}";
    QTest::newRow("a child told just after its parent's end")
        << "S 100 1 SH; T 100 1 SH; S 101 100 BG" << "1 INIT? {100 SH- {101 BG}}";
    // PID 100 first stands as a root known only as a parent. The access names it but does not move
    // it under PID 1, so no INIT appears.
    QTest::newRow("the parent ran before the capture and is then seen")
        << "S 101 100 CC; A 100 1 BASH" << "100 BASH {101 CC}";
    QTest::newRow("no parent known") << "S 5 0 KTHREADD" << "5 KTHREADD";
  }
  void treeByParent()
  {
    QFETCH(QString, events);
    QFETCH(QString, tree);
    TFeeder f;
    f.SendAll(events);
    QCOMPARE(f.Render(), tree);
  }

  // INIT takes up one place of the capacity: with 4, three other processes fit. In the first row D
  // needs a fifth place, and B goes before the older A because it ended earlier.
  void boundDropsEndedLeavesFirst_data()
  {
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("tree");
    QTest::newRow("the first to end goes first")
        << 4 << "S 10 1 A; S 11 1 B; T 11 1 B; S 12 1 C; T 10 1 A; S 13 1 D" << "1 INIT? {10 A-, 12 C, 13 D}";
    // A has ended but still has B, so no ended leaf is left to drop; B goes although it runs, as
    // the oldest leaf.
    QTest::newRow("a parent stays while it has children")
        << 4 << "S 10 1 A; S 11 10 B; T 10 1 A; S 12 1 C; S 13 1 D" << "1 INIT? {10 A-, 12 C, 13 D}";
    // D pushes out B, the one ended leaf besides C, as A still has a child. That makes A a leaf,
    // and E then pushes it out before C, which ended later.
    QTest::newRow("a parent ended first goes first once its children have gone")
        << 4 << "S 10 1 A; S 11 10 B; T 10 1 A; T 11 10 B; S 12 1 C; T 12 1 C; S 13 1 D; S 14 1 E"
        << "1 INIT? {12 C-, 13 D, 14 E}";
    QTest::newRow("none ended: the oldest without children")
        << 3 << "S 10 1 A; S 11 1 B; S 12 1 C" << "1 INIT? {11 B, 12 C}";
  }
  void boundDropsEndedLeavesFirst()
  {
    QFETCH(int, capacity);
    QFETCH(QString, events);
    QFETCH(QString, tree);
    TFeeder f(capacity);
    f.SendAll(events);
    QCOMPARE(f.Render(), tree);
    QVERIFY(f.History.Count() <= capacity);
  }

  // Long command lines, each its own: the texts' bound drops nodes in the
  // same order as the count's.
  void textBudgetDropsEndedLeavesFirst_data()
  {
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("tree");
    QTest::newRow("the first to end goes first")
        << "S 10 1; S 11 1; T 11 1; S 12 1; T 10 1; S 13 1" << "1 INIT? {10 N10-, 12 N12, 13 N13}";
    QTest::newRow("a parent stays while it has children")
        << "S 10 1; S 11 10; T 10 1; S 12 1; S 13 1" << "1 INIT? {10 N10-, 12 N12, 13 N13}";
    QTest::newRow("none ended: the oldest without children")
        << "S 10 1; S 11 1; S 12 1; S 13 1" << "1 INIT? {11 N11, 12 N12, 13 N13}";
  }
  void textBudgetDropsEndedLeavesFirst()
  {
    QFETCH(QString, events);
    QFETCH(QString, tree);
    const QString arguments = QStringLiteral(" --file=") + QString(4000, u'x');
    // Room for three such command lines and every short text, not four.
    const qint64 one = HistoryParts::TTextPool::CostOf(QStringLiteral("n10 --run") + arguments);
    // The spare 1000 bytes are for names; a fourth command line has over 4000 characters and
    // cannot fit in them. The capacity of 1000 nodes is never reached, so the texts' bound alone
    // drops nodes.
    TFeeder f(1000, 3 * one + 1000);
    f.Arguments = arguments;
    for (const QString& e : events.split(u';', Qt::SkipEmptyParts)) {
      f.Send(e.trimmed());
      QVERIFY(f.History.TextBytes() <= f.History.TextBudget());
    }
    QCOMPARE(f.Render(), tree);
    // Each node here has texts of its own, so adding them up node by node counts none twice.
    qint64 held = 0;  // the count matches the texts still held
    for (qint32 s = 0; s < f.History.SlotCount(); ++s)
      if (f.History.InUse(s))
        for (const TTextId id : {f.History.Node(s).Name, f.History.Node(s).CommandLine})
          held += id.Id == 0 ? 0 : HistoryParts::TTextPool::CostOf(f.History.Text(id));
    QCOMPARE(f.History.TextBytes(), held);
  }

  // A long random run through a small history: the bound holds and every
  // link stays whole, whatever ends, execs or reuses a PID.
  void boundKeepsTheTreeWhole()
  {
    TFeeder f(200);
    // A fixed seed, so that a failing run can be repeated.
    QRandomGenerator random(29);
    for (int i = 0; i < 20000; ++i) {
      const int pid = 2 + int(random.bounded(400));
      // From 1 to pid - 1: a process is never its own parent, and PID 2 always gets 1. With 400
      // PIDs for 200 places, nodes are dropped throughout the run.
      const int ppid = 1 + int(random.bounded(pid - 1));
      const char kind = "SSSTTA"[random.bounded(6)];
      f.Send(QStringLiteral("%1 %2 %3").arg(QChar(kind)).arg(pid).arg(ppid));
    }
    const TProcessHistory& h = f.History;
    QVERIFY(h.Count() <= h.Capacity());
    std::map<qint32, int> children;
    int inUse = 0;
    for (qint32 s = 0; s < h.SlotCount(); ++s) {
      if (!h.InUse(s))
        continue;
      ++inUse;
      const TProcessNode& n = h.Node(s);
      if (n.Parent >= 0) {
        QVERIFY(h.InUse(n.Parent));
        // A parent is older than its child, which also rules out a cycle of links.
        QVERIFY(h.Node(n.Parent).Seq < n.Seq);
        ++children[n.Parent];
      }
      // A node known only as a parent has the last serial 0, and looking that up must not find it.
      QCOMPARE(h.NodeOfRecord(n.Pid, n.LastSerial) == s, n.LastSerial != 0);
      // Texts shared by many nodes, some gone, stay each node's own.
      const QString name = n.OnlyAsParent ? (n.Pid == 1 ? QStringLiteral("INIT") : QStringLiteral("P%1").arg(n.Pid))
                                          : QStringLiteral("N%1").arg(n.Pid);
      QCOMPARE(h.Text(n.Name), name);
      QCOMPARE(h.Text(n.CommandLine), n.OnlyAsParent ? QString() : name.toLower() + QStringLiteral(" --run"));
    }
    QCOMPARE(inUse, h.Count());
    // A second pass, since a child may sit in a lower slot than its parent; the counts are
    // complete only now. A leaf has no entry and reads as 0.
    for (qint32 s = 0; s < h.SlotCount(); ++s)
      if (h.InUse(s))
        QCOMPARE(h.Node(s).ChildCount, children[s]);
  }

  void recordsBelongToTheirSubtree()
  {
    TFeeder f;
    const quint64 a = f.Send(QStringLiteral("S 10 1 A"));
    const quint64 b = f.Send(QStringLiteral("S 11 10 B"));
    const quint64 c = f.Send(QStringLiteral("S 12 11 C"));
    const quint64 x = f.Send(QStringLiteral("S 20 1 X"));
    const quint64 bEnd = f.Send(QStringLiteral("T 11 10 B"));
    const quint64 y = f.Send(QStringLiteral("S 11 1 Y"));  // B's PID again, elsewhere
    const qint32 rootA = f.SlotOf(10, QStringLiteral("A"));
    // Copied now, because it is still passed to IsWithin after Clear, when the slot in rootA no
    // longer holds A.
    const quint64 seqA = f.History.Node(rootA).Seq;
    auto within = [&](qint32 pid, quint64 serial) {
      return f.History.IsWithin(f.History.NodeOfRecord(pid, serial), rootA, seqA);
    };
    QVERIFY(within(10, a));
    QVERIFY(within(11, b));
    QVERIFY(within(12, c));
    // The stop has a serial of its own, yet both it and the start lead to B's node.
    QVERIFY(within(11, bEnd));
    QVERIFY(!within(20, x));
    QVERIFY(!within(11, y));
    QCOMPARE(f.History.NodeOfRecord(11, y), f.SlotOf(11, QStringLiteral("Y")));
    f.History.Clear();
    QVERIFY(!within(10, a));
    QCOMPARE(f.History.Count(), 0);
  }

  void timesAndStatusOfAnEnd()
  {
    TFeeder f;
    // A's start and stop are the feeder's first two events, one second apart, hence the 1000 ms
    // below. OLD is first seen when it stops.
    f.SendAll(QStringLiteral("S 10 1 A; T 10 1 A; T 30 1 OLD"));
    const TProcessNode& a = f.History.Node(f.SlotOf(10, QStringLiteral("A")));
    QCOMPARE(a.EndMs - a.StartMs, 1000);
    QCOMPARE(a.ExitStatus, 0);
    // Running before the capture, without a lifetime: its start is unknown.
    QCOMPARE(f.History.Node(f.SlotOf(30, QStringLiteral("OLD"))).StartMs, kUnknownTime);
  }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
