#include "EventIntake.h"
#include "model/LineCap.h"
#include "model/LocalClock.h"
#include "model/BoundedText.h"
#include "platform/core/TextEscapes.h"
#include "platform/procfs/ProcEventRecord.h"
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

// A text as a record keeps it, made once for a run of events that give the
// same text (a churn of one program, a build's compilers): bounding and
// escaping scan the whole text, and the record shares the result.
class TShownText {
public:
  template <class Make>
  const QString& Of(const QString& given, Make make)
  {
    if (FShown.isNull() || given != FGiven) {
      FGiven = given;
      FShown = make(given);
    }
    return FShown;
  }

private:
  QString FGiven;
  QString FShown;
};

// How long ago, in ms, a process started `ticks` clock ticks after boot.
qint64 MsSinceStart(std::uint64_t ticks)
{
  static const long perSecond = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const qint64 nowMs = qint64(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
  return qMax<qint64>(0, nowMs - qint64(ticks) * 1000 / perSecond);
}

// A name as the list shows it: upper case, bounded and escaped before
// anything else sees it, so the normal-process list, the list and the
// report all get the text one record shows.
QString ShownName(const QString& given)
{
  return VisibleText(BoundedText(AsciiUpper(given), kMaxNameBytes));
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
  static TShownText commandLine, parentName;
  // Shell text already: a control character in an argument is escaped
  // in its $'...' quotes.
  record.CommandLine = commandLine.Of(s->CommandLine, [](const QString& t) {
    const QString bounded = BoundedText(t, kMaxCommandLineBytes);
    // A cut is marked: a script must not take the cut word for the last argument.
    return bounded.size() == t.size() ? bounded : BoundedText(t, kMaxCommandLineBytes - 3) + u'\u2026';
  });
  record.ParentPid = s->ParentPid;
  if (!s->ParentName.isEmpty())
    record.ParentName = parentName.Of(s->ParentName, ShownName);
  if (s->UserId)
    record.User = UserName(*s->UserId);
  static const std::uint32_t viewer = ::geteuid();
  record.PrivateWithheld = s->PrivateWithheld || (s->UserId && !MayLearnPrivateFields(viewer, *s->UserId));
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

QString ShownPath(const QString& given)
{
  return VisibleText(BoundedText(given, kMaxPathBytes));
}

void FillAndStore(TEventStore& store, std::unique_ptr<TProcessRecord> record, TProcessEventType type,
                  const QString& name, const TSWbemObject& target, const QString& capText)
{
  record->Number = store.NextNumber();
  record->ProcessName = name;
  record->EventType = type;
  record->DateTime = Clock().Now();
  static TShownText path;
  if (const TProcSnapshot* s = target.PlainSnapshot()) {
    // The same values as the properties by name, without the lookups.
    if (s->ExecutablePath)
      record->Path = path.Of(*s->ExecutablePath, ShownPath);
    record->ProcessID = s->Pid;
  } else {
    const QVariant given = target.Property(QStringLiteral("ExecutablePath"));
    if (!given.isNull())
      record->Path = ShownPath(given.toString());
    bool ok = false;
    const QVariant pid = target.Property(QStringLiteral("ProcessID"));
    record->ProcessID = pid.toInt(&ok);
    if (!ok)
      throw EWbemError(QStringLiteral("ProcessID is not a 32-bit integer"));
  }
  FillMore(*record, target);
  store.InsertHead(std::move(record));
  store.TrimEvents(LineCapFromText(capText));
}

}  // namespace

TIntakeResult TakeInEvent(TEventStore& store, const TNormalProcessList& normal, const TIntakeOptions& options,
                          const TSWbemObject& event, const TSWbemNamedValueSet* context)
{
  if (store.Paused() || !context)
    return TIntakeResult::Dropped;
  const QVariant value = context->Item(kEventTypeContextName);
  if (value.isNull())
    return TIntakeResult::Dropped;
  const QString kind = value.toString();
  TProcessEventType type;
  bool shown;
  if (kind == u"Started") {
    type = etStarted;
    shown = options.ShowStarted;
  } else if (kind == u"Stopped") {
    type = etStopped;
    shown = options.ShowStopped;
  } else {
    type = etAccessed;
    shown = kind == u"Accessed" && options.ShowAccessed;
  }
  if (!shown)
    return TIntakeResult::Dropped;

  const TSWbemObject& target = event.TargetInstance();
  static TShownText shownName;
  const TProcSnapshot* s = target.PlainSnapshot();
  const QString name =
      s ? shownName.Of(s->Name, ShownName) : ShownName(target.Property(QStringLiteral("Name")).toString());
  if (options.HideNormalProcesses && normal.Contains(name))
    return TIntakeResult::Dropped;

  try {
    FillAndStore(store, std::make_unique<TProcessRecord>(), type, name, target, options.LineCapText);
  } catch (...) {
    // A record that could not be filled is dropped without a word; its number stays used.
    return TIntakeResult::Failed;
  }
  return TIntakeResult::Stored;
}
