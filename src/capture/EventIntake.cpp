#include "EventIntake.h"
#include "model/LineCap.h"
#include "model/LocalClock.h"
#include "model/VisibleText.h"
#include "WmiConnection.h"

#include <QHash>
#include <ctime>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// A user's name, looked up once per user for the run: the lookup may ask a
// directory service. The number where the user has no name.
QString UserName(quint32 uid)
{
  static QHash<quint32, QString> names;
  const auto it = names.constFind(uid);
  if (it != names.cend())
    return *it;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const bool named = ::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
  const QString name = named ? VisibleText(QString::fromLocal8Bit(found->pw_name)) : QString::number(uid);
  names.insert(uid, name);
  return name;
}

// How long ago, in ms, a process started `ticks` clock ticks after boot.
qint64 MsSinceStart(std::uint64_t ticks)
{
  static const long perSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const qint64 nowMs = qint64(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
  return qMax<qint64>(0, nowMs - qint64(ticks) * 1000 / perSecond);
}

// What the optional columns show, read with the rest of the event. They are
// no Win32_Process properties: they come straight from the source's
// snapshot, which also spares an event the lookups by name. An object made
// by hand has none.
void FillMore(TProcessRecord& record, const TSWbemObject& target)
{
  const TProcSnapshot* s = target.Snapshot();
  if (!s)
    return;
  record.CommandLine = VisibleText(BoundedText(s->CommandLine, kMaxCommandLineBytes));
  record.ParentPid = s->ParentPid;
  if (!s->ParentName.isEmpty()) {
    // Runs of events mostly share a parent (a shell, a build): its name is
    // made once and shared by their records.
    static QString lastGiven, lastShown;
    if (s->ParentName != lastGiven) {
      lastGiven = s->ParentName;
      lastShown = VisibleText(BoundedText(AsciiUpper(lastGiven), kMaxNameBytes));
    }
    record.ParentName = lastShown;
  }
  if (s->UserId)
    record.User = UserName(*s->UserId);
  if (record.EventType != etStopped)
    return;
  if (s->ExitStatus)
    record.ExitStatus = *s->ExitStatus;
  if (s->Linux.StartTicks)
    record.LifetimeMs = MsSinceStart(s->Linux.StartTicks);
}

// Events come on the thread of the window's event loop only.
TLocalClock& Clock()
{
  static TLocalClock clock;
  return clock;
}

void FillAndStore(TEventStore& store, std::unique_ptr<TProcessRecord> record, const QString& kind, const QString& name,
                  const TSWbemObject& target, const QString& capText)
{
  record->Number = ++store.FEventCounter;
  record->ProcessName = name;
  record->EventType = kind == u"Accessed" ? etAccessed : kind == u"Started" ? etStarted : etStopped;
  record->DateTime = Clock().Now();
  const QVariant path = target.Property(QStringLiteral("ExecutablePath"));
  if (!path.isNull())
    record->Path = VisibleText(BoundedText(path.toString(), kMaxPathBytes));
  bool ok = false;
  const QVariant pid = target.Property(QStringLiteral("ProcessID"));
  record->ProcessID = pid.toInt(&ok);
  if (!ok)
    throw EWbemError(QStringLiteral("ProcessID is not a 32-bit integer"));
  FillMore(*record, target);
  store.InsertHead(std::move(record));
  store.TrimEvents(LineCapFromText(capText));
}

}  // namespace

TIntakeResult TakeInEvent(TEventStore& store, const TNormalProcessList& normal, const TIntakeOptions& options,
                          const TSWbemObject& event, const TSWbemNamedValueSet* context)
{
  if (store.FPaused || !context)
    return TIntakeResult::Dropped;
  const QVariant value = context->Item(kEventTypeContextName);
  if (value.isNull())
    return TIntakeResult::Dropped;
  const QString kind = value.toString();
  const bool shown = (kind == u"Started" && options.ShowStarted) || (kind == u"Stopped" && options.ShowStopped)
      || (kind == u"Accessed" && options.ShowAccessed);
  if (!shown)
    return TIntakeResult::Dropped;

  const TSWbemObject& target = event.TargetInstance();
  // Bounded and escaped before anything else sees it: the normal-process
  // list, the list and the report all get the text one record shows.
  const QString name =
      VisibleText(BoundedText(AsciiUpper(target.Property(QStringLiteral("Name")).toString()), kMaxNameBytes));
  if (options.HideNormalProcesses && normal.Contains(name))
    return TIntakeResult::Dropped;

  try {
    FillAndStore(store, std::make_unique<TProcessRecord>(), kind, name, target, options.LineCapText);
  } catch (...) {
    // A record that could not be filled is dropped without a word; its number stays used.
    return TIntakeResult::Failed;
  }
  return TIntakeResult::Stored;
}
