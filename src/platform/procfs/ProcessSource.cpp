#include "ProcessSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <algorithm>
#include <unistd.h>

namespace {
qint64 NowMs()
{
  return QDeadlineTimer::current().deadline();
}

// Whether a fork at `forkNs` (kernel monotonic time) is the start of an
// instance that started at `startTicks` clock ticks after boot.
bool SameStart(std::uint64_t startTicks, std::uint64_t forkNs)
{
  static const long ticksPerSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  const std::uint64_t forkTicks = forkNs / (1000000000ull / std::uint64_t(ticksPerSecond));
  return (forkTicks > startTicks ? forkTicks - startTicks : startTicks - forkTicks) <= 1;
}

constexpr qint64 kGoneMemoryMs = 10000;
// A scan lists /proc only when more PIDs than this were handed out since
// the last one (else it probes those PIDs), and at least every so many
// scans whatever happened.
constexpr qint32 kMaxProbedPids = 64;
constexpr int kListEveryScans = 10;
// A process that has not run is read in full on every so many scans all the
// same, for what others change in it: its priority, its name, its resident
// memory (reclaimed pages).
constexpr std::uint64_t kFullReadEveryScans = 8;
}  // namespace

TProcessSource::TProcessSource(QString root, QObject* parent) : QObject(parent), FReader(std::move(root))
{
  FTimer.setTimerType(Qt::CoarseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TProcessSource::Poll);
  FGraceTimer.setSingleShot(true);
  connect(&FGraceTimer, &QTimer::timeout, this, &TProcessSource::OnGraceTimer);
}

TProcessSource::~TProcessSource()
{
  StopEvents();
}

int TProcessSource::Subscribe(TProcessEventKind kind, int intervalMs, Callback callback)
{
  if (!FHaveBaseline) {
    // Events first, so that nothing between the baseline and them is lost.
    StartEvents();
    Rescan(nullptr);
    FHaveBaseline = true;
  }
  const int handle = FNextHandle++;
  FSubscriptions.emplace(handle, Subscription{kind, qMax(1, intervalMs), std::move(callback)});
  UpdateTimer();
  return handle;
}

void TProcessSource::Unsubscribe(int handle)
{
  FSubscriptions.erase(handle);
  UpdateTimer();
}

void TProcessSource::UpdateTimer()
{
  if (FSubscriptions.empty()) {
    FTimer.stop();
    StopEvents();
    // The next subscriber gets a fresh baseline, not the changes of the gap.
    FHaveBaseline = false;
    FInstances.clear();
    FKernelThreads.clear();
    FLastPid.reset();
    FScansSinceListing = 0;
    FPending.clear();
    FRecentlyGone.clear();
    return;
  }
  int shortest = INT_MAX;
  for (const auto& [handle, s] : FSubscriptions)
    shortest = qMin(shortest, s.IntervalMs);
  if (!FTimer.isActive() || FTimer.interval() != shortest)
    FTimer.start(shortest);
}

void TProcessSource::Poll()
{
  if (FSubscriptions.empty())
    return;
  std::vector<TProcessEvent> events;
  Rescan(&events);
  Deliver(events);
}

void TProcessSource::Remember(const std::shared_ptr<TProcSnapshot>& snap)
{
  Instance& inst = FInstances[snap->Stat.Pid];
  if (inst.StartTicks != snap->Stat.StartTicks) {
    // Held for the instance this one replaces.
    inst.StatFile.Close();
    inst.RunTimeNs = 0;
  }
  inst.StartTicks = snap->Stat.StartTicks;
  inst.Snapshot = snap;
  inst.Generation = FGeneration;
}

TProcessSource::TRead TProcessSource::ReadKnown(qint32 pid, Tracked& t, bool mayFilter, TProcStat& out)
{
  if (!t.Clock)
    t.Clock = FReader.CpuClock(pid);
  // The run time is read before the stat, so that a run between the two
  // shows at the next scan rather than hiding. The clock follows the PID,
  // not the process: another process under the PID has another run time.
  const std::uint64_t run = t.Clock ? TProcReader::RunTimeNs(*t.Clock) : 0;
  if (mayFilter && run != 0 && run == t.RunTimeNs)
    return TRead::Unchanged;
  t.RunTimeNs = run;
  if (t.StatFile.IsOpen()) {
    if (FReader.ReadStatFrom(t.StatFile, pid, out))
      return TRead::Read;
    // Its process is gone, so whatever has the PID now is another.
    t.StatFile = FReader.OpenStat(pid);
    return FReader.ReadStatFrom(t.StatFile, pid, out) ? TRead::Replaced : TRead::Gone;
  }
  if (FReader.CanHoldFiles() && TProcFile::Held() < FHeldFileRoom) {
    t.StatFile = FReader.OpenStat(pid);
    return FReader.ReadStatFrom(t.StatFile, pid, out) ? TRead::Read : TRead::Gone;
  }
  return FReader.ReadStat(pid, out) ? TRead::Read : TRead::Gone;
}

void TProcessSource::CollectPids()
{
  const std::optional<qint32> last = FReader.LastPid();
  const std::optional<qint32> previous = std::exchange(FLastPid, last);
  FScanPids.clear();
  if (!last || !previous || *last < *previous || *last - *previous > kMaxProbedPids
      || ++FScansSinceListing >= kListEveryScans) {
    // First scan, a wrap of the PID counter, many new PIDs, or time for a
    // full listing anyway.
    FScanPids = FReader.ListPids();
    FScansSinceListing = 0;
    return;
  }
  // Every new process since the last scan has one of the PIDs handed out
  // since; the known ones are read through their held files.
  FScanPids.reserve(FInstances.size() + FKernelThreads.size() + size_t(*last - *previous));
  for (const auto& [pid, inst] : FInstances)
    FScanPids.push_back(pid);
  for (const auto& [pid, k] : FKernelThreads)
    FScanPids.push_back(pid);
  for (qint32 pid = *previous + 1; pid <= *last; ++pid)
    if (!FInstances.count(pid) && !FKernelThreads.count(pid) && !FPending.count(pid) && FReader.IsProcess(pid))
      FScanPids.push_back(pid);
}

void TProcessSource::Rescan(std::vector<TProcessEvent>* events)
{
  const std::uint64_t generation = ++FGeneration;
  for (auto it = FRecentlyGone.begin(); it != FRecentlyGone.end();)
    it = NowMs() - it->second >= kGoneMemoryMs ? FRecentlyGone.erase(it) : std::next(it);
  CollectPids();
  FLastScanCount = FScanPids.size();
  if (FReader.CanHoldFiles())
    FHeldFileRoom = TProcReader::HeldFileRoom(FScanPids.size() + 64);
  TProcStat stat;
  for (const qint32 pid : FScanPids) {
    if (FPending.count(pid))
      continue;  // its fork is being held; the grace period decides
    const bool fullRead = (std::uint64_t(pid) + generation) % kFullReadEveryScans == 0;
    Tracked carried;  // held files of a process gone from this PID, for the next
    if (auto it = FInstances.find(pid); it != FInstances.end()) {
      Instance& inst = it->second;
      const TProcStat& last = inst.Snapshot->Stat;
      // A process whose parent ended is adopted: its stat tells by whom.
      const bool parentKnown =
          last.ParentPid <= 0 || FInstances.count(last.ParentPid) || FKernelThreads.count(last.ParentPid);
      const TRead read = ReadKnown(pid, inst, parentKnown && !fullRead, stat);
      if (read == TRead::Gone)
        continue;  // the sweep below reports it
      if (read == TRead::Unchanged) {
        inst.Generation = generation;
        continue;
      }
      if (read == TRead::Read && inst.StartTicks == stat.StartTicks) {
        inst.Generation = generation;
        if (last.SameCounters(stat))
          continue;
        auto changed = std::make_shared<TProcSnapshot>(*inst.Snapshot);
        const bool execed = changed->Stat.Comm != stat.Comm;
        changed->Stat = stat;
        // Path and command line change only with an exec, which renames comm.
        if (execed)
          FReader.ReadIdentity(pid, *changed);
        inst.Snapshot = std::move(changed);
        if (events)
          events->push_back({TProcessEventKind::Modification, inst.Snapshot});
        continue;
      }
      // Same PID, another process: the old instance ended, a new one began.
      carried = std::move(static_cast<Tracked&>(inst));
      if (events)
        events->push_back({TProcessEventKind::Deletion, inst.Snapshot});
      FInstances.erase(it);
    } else if (auto k = FKernelThreads.find(pid); k != FKernelThreads.end()) {
      // Only an exec makes a kernel thread a process, and that means running.
      const TRead read = ReadKnown(pid, k->second, !fullRead, stat);
      if (read == TRead::Gone)
        continue;
      if (read == TRead::Unchanged
          || (read == TRead::Read && stat.IsKernelThread() && stat.StartTicks == k->second.StartTicks)) {
        k->second.Generation = generation;
        continue;
      }
      carried = std::move(k->second);
      FKernelThreads.erase(k);
    } else if (ReadKnown(pid, carried, false, stat) == TRead::Gone) {
      continue;
    }
    carried.StartTicks = stat.StartTicks;
    carried.Generation = generation;
    if (stat.IsKernelThread()) {
      FKernelThreads.insert_or_assign(pid, std::move(carried));
      continue;
    }
    auto snap = std::make_shared<TProcSnapshot>();
    snap->Stat = stat;
    FReader.ReadIdentity(pid, *snap);
    Instance inst;
    static_cast<Tracked&>(inst) = std::move(carried);
    inst.Snapshot = snap;
    FInstances.insert_or_assign(pid, std::move(inst));
    if (events)
      events->push_back({TProcessEventKind::Creation, std::move(snap)});
  }
  const qint64 now = NowMs();
  for (auto it = FInstances.begin(); it != FInstances.end();) {
    if (it->second.Generation != generation) {
      if (events)
        events->push_back({TProcessEventKind::Deletion, it->second.Snapshot});
      FRecentlyGone[it->first] = now;
      it = FInstances.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(FKernelThreads, [generation](const auto& k) { return k.second.Generation != generation; });
}

void TProcessSource::Deliver(const std::vector<TProcessEvent>& events)
{
  if (events.empty())
    return;
  QPointer<TProcessSource> alive(this);
  std::vector<int> handles;
  handles.reserve(FSubscriptions.size());
  for (const auto& [handle, s] : FSubscriptions)
    handles.push_back(handle);
  for (const TProcessEvent& e : events) {
    for (const int handle : handles) {
      // Look up each time: a callback may have cancelled any subscription.
      const auto it = FSubscriptions.find(handle);
      if (it == FSubscriptions.end() || it->second.Kind != e.Kind)
        continue;
      const Callback fn = it->second.Fn;  // survives an unsubscribe inside the call
      fn(e);
      if (!alive)
        return;
    }
  }
}

// --- events ----------------------------------------------------------------

QString TProcessSource::ActiveEventSource() const
{
  if (FConnectorFd >= 0)
    return QStringLiteral("connector");
  if (FHelper)
    return QStringLiteral("helper");
  return QStringLiteral("polling");
}

void TProcessSource::StartEvents()
{
  if (FMode == TEventMode::PollingOnly || FReader.Root() != u"/proc")
    return;
  if ((FMode == TEventMode::Auto || FMode == TEventMode::Direct) && StartDirect())
    return;
  if (FMode == TEventMode::Auto || FMode == TEventMode::Helper)
    StartHelper();
}

bool TProcessSource::StartDirect()
{
  FConnectorFd = OpenProcConnector(FBufferBytes);
  if (FConnectorFd < 0)
    return false;
  FLastSeq.clear();
  FConnectorNotifier = new QSocketNotifier(FConnectorFd, QSocketNotifier::Read, this);
  connect(FConnectorNotifier, &QSocketNotifier::activated, this, &TProcessSource::OnConnectorReadable);
  auto names = std::make_unique<TExecNames>();
  if (names->Open()) {
    FExecNames = std::move(names);
    // Read as they come, so that the kernel's queue never fills.
    auto* notifier = new QSocketNotifier(FExecNames->Fd(), QSocketNotifier::Read, FConnectorNotifier);
    connect(notifier, &QSocketNotifier::activated, this, [this] { FExecNames->Drain(); });
  }
  return true;
}

bool TProcessSource::StartHelper()
{
  QString path = FHelperPath;
  if (path.isEmpty())
    path = QCoreApplication::applicationDirPath() + QStringLiteral("/wendle-proc-helper");
  if (!QFileInfo(path).isExecutable())
    return false;
  FHelper = new QProcess(this);
  FHelper->setProcessChannelMode(QProcess::SeparateChannels);
  FHelper->setStandardErrorFile(QProcess::nullDevice());
  connect(FHelper, &QProcess::readyReadStandardOutput, this, &TProcessSource::OnHelperOutput);
  connect(FHelper, &QProcess::finished, this, [this] {
    // Gone or refused: polling carries on alone.
    if (FHelper) {
      FHelper->deleteLater();
      FHelper = nullptr;
    }
  });
  FHelper->start(path, QStringList());
  // Its first record says it listens; only then is the baseline taken, so
  // that nothing falls between the two.
  if (!FHelper->waitForStarted(3000) || !FHelper->waitForReadyRead(3000) || !FHelper) {
    StopEvents();
    return false;
  }
  return FHelper != nullptr;
}

void TProcessSource::StopEvents()
{
  delete FConnectorNotifier;
  FConnectorNotifier = nullptr;
  FExecNames.reset();
  if (FConnectorFd >= 0) {
    ::close(FConnectorFd);
    FConnectorFd = -1;
  }
  if (FHelper) {
    QProcess* helper = FHelper;
    FHelper = nullptr;
    helper->disconnect(this);
    helper->kill();
    helper->waitForFinished(1000);
    helper->deleteLater();
  }
  FHelperBuffer.clear();
  FGraceTimer.stop();
}

void TProcessSource::OnConnectorReadable()
{
  std::vector<TRawProcEvent> events;
  if (!ReadProcConnector(FConnectorFd, FLastSeq, events)) {
    StopEvents();  // polling carries on alone
    return;
  }
  HandleRawEvents(std::move(events));
}

void TProcessSource::OnHelperOutput()
{
  if (!FHelper)
    return;
  FHelperBuffer += FHelper->readAllStandardOutput();
  std::vector<TRawProcEvent> events;
  const qsizetype size = qsizetype(sizeof(TProcEventRecord));
  qsizetype used = 0;
  for (; FHelperBuffer.size() - used >= size; used += size) {
    TRawProcEvent e;
    if (!DecodeProcEventRecord(FHelperBuffer.constData() + used, size_t(size), e)) {
      // Trust nothing that breaks the format: stop listening to it.
      StopEvents();
      HandleRawEvents(std::move(events));
      return;
    }
    events.push_back(e);
  }
  FHelperBuffer.remove(0, used);
  HandleRawEvents(std::move(events));
}

void TProcessSource::HandleRawEvents(std::vector<TRawProcEvent> events)
{
  if (events.empty() || !FHaveBaseline)
    return;
  // Messages of different processors may arrive out of order.
  // (An overflow noticed by the socket has no time: it goes last.)
  const auto key = [](const TRawProcEvent& e) { return e.TimeNs ? e.TimeNs : UINT64_MAX; };
  std::stable_sort(events.begin(), events.end(),
                   [&key](const TRawProcEvent& a, const TRawProcEvent& b) { return key(a) < key(b); });
  std::vector<TProcessEvent> out;
  bool overflow = false;
  for (const TRawProcEvent& e : events) {
    switch (e.What) {
    case TRawProcEvent::Fork:
      OnFork(e, out);
      break;
    case TRawProcEvent::Exec:
      OnExec(e, out);
      break;
    case TRawProcEvent::Exit:
      OnExit(e, out);
      break;
    case TRawProcEvent::Overflow:
      overflow = true;
      break;
    }
  }
  if (overflow) {
    // Some events were lost: settle what is held, then let a scan report
    // what still runs and what has gone.
    ++FOverflows;
    ExpireForks(true, out);
    Rescan(&out);
  }
  if (!FPending.empty() && !FGraceTimer.isActive())
    FGraceTimer.start(kForkGracePeriodMs);
  Deliver(out);
}

bool TProcessSource::ReadFresh(std::int32_t pid, TProcSnapshot& snap, bool afterExec)
{
  if (!FReader.ReadStat(pid, snap.Stat))
    return false;
  FReader.ReadIdentity(pid, snap);
  if (afterExec && FExecNames) {
    const auto opened = FExecNames->TakeExecPath(pid);
    // /proc/PID/exe wins where it can be read, so a name never depends on
    // which source served it.
    if (!snap.ExecutablePath && opened) {
      snap.ExecutablePath = QString::fromLocal8Bit(opened->data(), qsizetype(opened->size()));
      snap.Name = ProcessNameFrom(snap.ExecutablePath, snap.Stat.Comm, std::string());
    }
  }
  return true;
}

std::shared_ptr<TProcSnapshot> TProcessSource::SnapshotOfGone(std::int32_t pid, std::int32_t parent, bool afterExec)
{
  auto snap = std::make_shared<TProcSnapshot>();
  if (ReadFresh(pid, *snap, afterExec))
    return snap;
  // Gone and reaped: what the kernel opened for its exec names it, else it
  // ran its parent's program.
  snap->Stat.Pid = pid;
  snap->Stat.ParentPid = parent;
  if (afterExec && FExecNames) {
    if (const auto opened = FExecNames->TakeExecPath(pid)) {
      snap->ExecutablePath = QString::fromLocal8Bit(opened->data(), qsizetype(opened->size()));
      snap->Name = ProcessNameFrom(snap->ExecutablePath, std::string(), std::string());
      return snap;
    }
  }
  const auto p = FInstances.find(parent);
  if (!afterExec && p != FInstances.end()) {
    snap->ExecutablePath = p->second.Snapshot->ExecutablePath;
    snap->Name = p->second.Snapshot->Name;
    snap->Stat.Comm = p->second.Snapshot->Stat.Comm;
  }
  return snap;
}

void TProcessSource::OnFork(const TRawProcEvent& e, std::vector<TProcessEvent>& out)
{
  if (e.Pid != e.Tgid)
    return;  // a new thread, not a process
  const auto it = FInstances.find(e.Tgid);
  if (it != FInstances.end()) {
    TProcStat stat;
    const bool readable = FReader.ReadStat(e.Tgid, stat);
    if ((readable && stat.StartTicks == it->second.StartTicks)
        || (!readable && it->second.StartTicks && SameStart(it->second.StartTicks, e.TimeNs)))
      return;  // a scan saw it first
    out.push_back({TProcessEventKind::Deletion, it->second.Snapshot});
    FInstances.erase(it);
  }
  FRecentlyGone.erase(e.Tgid);
  // No Forget here: the files of its exec may have been read already.
  FPending[e.Tgid] = PendingFork{e.Parent, NowMs() + kForkGracePeriodMs};
}

void TProcessSource::OnExec(const TRawProcEvent& e, std::vector<TProcessEvent>& out)
{
  const std::int32_t pid = e.Tgid;
  const auto pending = FPending.find(pid);
  if (pending != FPending.end()) {
    const std::int32_t parent = pending->second.Parent;
    FPending.erase(pending);
    auto snap = SnapshotOfGone(pid, parent, true);
    Remember(snap);
    out.push_back({TProcessEventKind::Creation, snap});
    return;
  }
  const auto known = FInstances.find(pid);
  auto snap = std::make_shared<TProcSnapshot>();
  if (known != FInstances.end()) {
    if (!ReadFresh(pid, *snap, true))
      return;  // its exit follows
    Remember(snap);
    out.push_back({TProcessEventKind::Modification, snap});
    return;
  }
  const auto gone = FRecentlyGone.find(pid);
  if (gone != FRecentlyGone.end() && NowMs() - gone->second < kGoneMemoryMs)
    return;  // the late exec of a process already reported gone
  // Forked before we listened: new to us.
  snap = SnapshotOfGone(pid, 0, true);
  Remember(snap);
  out.push_back({TProcessEventKind::Creation, snap});
}

void TProcessSource::OnExit(const TRawProcEvent& e, std::vector<TProcessEvent>& out)
{
  if (e.Pid != e.Tgid)
    return;  // a thread ended
  const std::int32_t pid = e.Tgid;
  const auto pending = FPending.find(pid);
  if (pending != FPending.end()) {
    auto snap = SnapshotOfGone(pid, pending->second.Parent, false);
    FPending.erase(pending);
    out.push_back({TProcessEventKind::Creation, snap});
    out.push_back({TProcessEventKind::Deletion, snap});
    FRecentlyGone[pid] = NowMs();
    return;
  }
  const auto known = FInstances.find(pid);
  if (known == FInstances.end())
    return;
  // The exiting process can still be read for its last counters.
  std::shared_ptr<const TProcSnapshot> last = known->second.Snapshot;
  TProcStat stat;
  if (FReader.ReadStat(pid, stat) && stat.StartTicks == known->second.StartTicks) {
    auto updated = std::make_shared<TProcSnapshot>(*last);
    updated->Stat = stat;
    last = updated;
  }
  FInstances.erase(known);
  if (FExecNames)
    FExecNames->Forget(pid);
  FRecentlyGone[pid] = NowMs();
  out.push_back({TProcessEventKind::Deletion, last});
}

void TProcessSource::ExpireForks(bool all, std::vector<TProcessEvent>& out)
{
  const qint64 now = NowMs();
  for (auto it = FPending.begin(); it != FPending.end();) {
    if (!all && it->second.DeadlineMs > now) {
      ++it;
      continue;
    }
    const std::int32_t pid = it->first;
    const std::int32_t parent = it->second.Parent;
    it = FPending.erase(it);
    auto snap = SnapshotOfGone(pid, parent, false);
    if (snap->Stat.StartTicks == 0) {
      // Gone already, its exit not yet read: report it whole.
      out.push_back({TProcessEventKind::Creation, snap});
      out.push_back({TProcessEventKind::Deletion, snap});
      FRecentlyGone[pid] = now;
      continue;
    }
    Remember(snap);
    out.push_back({TProcessEventKind::Creation, snap});
  }
}

void TProcessSource::OnGraceTimer()
{
  // Read what is waiting first: an exec or exit may already be queued.
  if (FConnectorFd >= 0) {
    std::vector<TRawProcEvent> events;
    if (ReadProcConnector(FConnectorFd, FLastSeq, events) && !events.empty()) {
      HandleRawEvents(std::move(events));
    }
  }
  std::vector<TProcessEvent> out;
  ExpireForks(false, out);
  if (!FPending.empty())
    FGraceTimer.start(kForkGracePeriodMs);
  Deliver(out);
}
