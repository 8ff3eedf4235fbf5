#include "EventIntake.h"
#include "model/BoundedText.h"
#include "platform/core/TextEscapes.h"
#include "platform/core/UserNames.h"
#include "platform/procfs/ProcEventRecord.h"
#include "WmiConnection.h"

#include <QCoreApplication>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

// How long ago, in ms, a process started `ticks` clock ticks after boot.
// From the start `ticks` (clock ticks since boot) to the event at `eventUtcMs`
// (-1: now).
qint64 MsSinceStart(std::uint64_t ticks, qint64 eventUtcMs)
{
  static const long perSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const qint64 nowMs = qint64(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
  const qint64 sinceEventMs = eventUtcMs >= 0 ? qMax<qint64>(0, QDateTime::currentMSecsSinceEpoch() - eventUtcMs) : 0;
  return qMax<qint64>(0, nowMs - sinceEventMs - qint64(ticks) * 1000 / perSecond);
}

// When the event happened, its TIME_CREATED; 0 where it has none (an event
// object made by hand).
quint64 EventFileTime(const TSWbemObject& event)
{
  QVariant created;
  try {
    created = event.Property(QStringLiteral("TIME_CREATED"));
  } catch (const EWbemError&) {
    return 0;
  }
  const quint64 fileTime = created.toULongLong();
  return fileTime > kFileTimeOfUnixEpoch ? fileTime : 0;
}

// From a start the kernel timed to the event at `eventFileTime`, in ms
// rounded: both on the kernel's clock, so a program of 5 ms lived 0.005 s.
qint64 MsSinceStartNs(std::uint64_t startNs, quint64 eventFileTime)
{
  const quint64 start = FileTimeOf(startNs);
  return eventFileTime > start ? qint64((eventFileTime - start + 5000) / 10000) : 0;
}

QString ShownPath(const QString& given)
{
  return VisibleText(BoundedText(given, kMaxPathBytes));
}

// Shell text already: a control character in an argument is escaped in its
// $'...' quotes. A cut is marked: a script must not take the cut word for
// the last argument.
QString ShownCommandLine(const QString& given)
{
  const QString bounded = BoundedText(given, kMaxCommandLineBytes);
  return bounded.size() == given.size() ? bounded : BoundedText(given, kMaxCommandLineBytes - 3) + u'\u2026';
}

// The kind a subscription's context names; nullopt for none or another text.
std::optional<TProcessEventType> KindNamedBy(const TSWbemNamedValueSet& context)
{
  const QVariant value = context.Item(kEventTypeContextName);
  if (value.isNull())
    return std::nullopt;
  const QString kind = value.toString();
  if (kind == u"Started")
    return etStarted;
  if (kind == u"Stopped")
    return etStopped;
  if (kind == u"Accessed")
    return etAccessed;
  return std::nullopt;
}

}  // namespace

std::optional<TProcessEventType> TIntake::KindOf(const TSWbemNamedValueSet& context)
{
  for (const TKnownContext& known : FContexts)
    if (known.Stamp == context.Stamp())
      return known.Kind;
  TKnownContext& known = FContexts[FNextContext++ % FContexts.size()];
  known = {context.Stamp(), KindNamedBy(context)};
  return known.Kind;
}

QString TIntake::UserName(quint32 uid)
{
  // Once per user for the run: the lookup may ask a directory service. The
  // number where the user has no name.
  const auto it = FUserNames.constFind(uid);
  if (it != FUserNames.cend())
    return *it;
  const std::optional<std::string> named = NameOfUser(uid_t(uid));
  const QString name = named ? VisibleText(SystemText(named->data(), qsizetype(named->size()))) : QString::number(uid);
  FUserNames.insert(uid, name);
  return name;
}

void TIntake::Fill(TCaptureRead read, TProcessRecord& record, const TProcSnapshot& s)
{
  switch (read) {
  case TCaptureRead::Intake:
    // The kind came with the event's subscription.
    record.Number = FStore.NextNumber();
    record.DateTime = FEventUtcMs >= 0 ? FClock.At(FEventUtcMs) : FClock.Now();
    return;
  case TCaptureRead::Identity:
    // The name was taken before the normal-process test.
    if (s.ExecutablePath)
      record.Path = FPath.Of(*s.ExecutablePath, ShownPath);
    record.ProcessID = s.Pid;
    return;
  case TCaptureRead::CommandLine:
    record.CommandLine = FCommandLine.Of(s.CommandLine, ShownCommandLine);
    return;
  case TCaptureRead::Parent:
    record.ParentPid = s.ParentPid;
    if (!s.ParentName.isEmpty())
      record.ParentName = FParentName.Of(s.ParentName, ListedName);
    return;
  case TCaptureRead::User:
    if (s.UserId)
      record.User = UserName(*s.UserId);
    record.PrivateWithheld = s.PrivateWithheld || (s.UserId && !MayLearnPrivateFields(FViewer, *s.UserId));
    return;
  case TCaptureRead::Exit:
    if (record.EventType != etStopped)
      return;
    if (s.ExitStatus)
      record.ExitStatus = *s.ExitStatus;
    else if (s.EndedByExec)
      record.ExitStatus = kExitStatusExec;
    if (s.Linux.StartNs && FEventFileTime)
      record.LifetimeMs = MsSinceStartNs(s.Linux.StartNs, FEventFileTime);
    else if (s.Linux.StartTicks)
      record.LifetimeMs = MsSinceStart(s.Linux.StartTicks, FEventUtcMs);
    return;
  case TCaptureRead::Placement:
    record.WorkingDirectory = FWorkingDirectory.Of(s.WorkingDirectory, ShownPath);
    record.Unit = FUnit.Of(s.Unit, ShownPath);
    return;
  case TCaptureRead::Count:
    return;
  }
}

void TIntake::Store(std::unique_ptr<TProcessRecord> record, const TProcSnapshot& s)
{
  // The intake's own read first: it numbers the event.
  for (int read = 0; read < int(TCaptureRead::Count); ++read)
    Fill(TCaptureRead(read), *record, s);
  FStore.InsertHead(std::move(record));
  FStore.TrimEvents(FOptions.LineCap);
}

QString KernelLossText(quint64 count)
{
  if (count == 0)
    return QCoreApplication::translate("Capture", "events were lost here: the kernel's queue of process events "
                                                  "overflowed; programs that started and ended meanwhile are not "
                                                  "listed, what still ran was looked up");
  return QCoreApplication::translate("Capture", "events were lost here: %1 of the kernel's process events were not "
                                                "read in time; programs that started and ended meanwhile are not "
                                                "listed, what still ran was looked up")
      .arg(count);
}

TIntakeResult TIntake::TakeLoss(const QString& what)
{
  if (FStore.Paused())
    return TIntakeResult::Dropped;
  auto record = std::make_unique<TProcessRecord>();
  record->ProcessName = what;
  record->EventType = etLost;
  record->Number = FStore.NextNumber();
  record->DateTime = FClock.Now();
  FStore.InsertHead(std::move(record));
  FStore.TrimEvents(FOptions.LineCap);
  return TIntakeResult::Stored;
}

TIntakeResult TIntake::Take(const TSWbemObject& event, const TSWbemNamedValueSet* context)
{
  if (FStore.Paused() || !context)
    return TIntakeResult::Dropped;
  const std::optional<TProcessEventType> type = KindOf(*context);
  if (!type || !FOptions.Kinds.testFlag(EventKindOf(*type)))
    return TIntakeResult::Dropped;

  const TSWbemObject& target = event.TargetInstance();
  const TProcSnapshot* s = target.Snapshot();
  if (!s)
    throw EWbemError(QStringLiteral("%1 is not an instance of Win32_Process").arg(target.Class()));
  const QString& name = FName.Of(s->Name, ListedName);
  if (FOptions.HideNormalProcesses && FNormal.Contains(name))
    return TIntakeResult::Dropped;

  try {
    // The kernel's time of the event; never before the record taken in
    // before it (a fork held for its exec is reported after later events),
    // so the records stay in the order of their times.
    FEventFileTime = EventFileTime(event);
    FEventUtcMs = FEventFileTime ? qint64((FEventFileTime - kFileTimeOfUnixEpoch) / 10000) : -1;
    if (FEventUtcMs >= 0)
      FEventUtcMs = FLastEventUtcMs = qMax(FEventUtcMs, FLastEventUtcMs);
    auto record = std::make_unique<TProcessRecord>();
    record->ProcessName = name;
    record->EventType = *type;
    Store(std::move(record), *s);
  } catch (...) {
    // A record that could not be filled is dropped without a word; its number stays used.
    return TIntakeResult::Failed;
  }
  return TIntakeResult::Stored;
}
