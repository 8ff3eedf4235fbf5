#include "EventIntake.h"
#include "model/LineCap.h"
#include "model/VisibleText.h"
#include "WmiConnection.h"

namespace {

void FillAndStore(TEventStore& store, std::unique_ptr<TProcessRecord> record, const QString& kind, const QString& name,
                  const TSWbemObject& target, const QString& capText)
{
  record->Number = ++store.FEventCounter;
  record->ProcessName = name;
  record->EventType = kind == u"Accessed" ? etAccessed : kind == u"Started" ? etStarted : etStopped;
  record->DateTime = QDateTime::currentDateTime();
  const QVariant path = target.Property(QStringLiteral("ExecutablePath"));
  if (!path.isNull())
    record->Path = VisibleText(BoundedText(path.toString(), kMaxPathBytes));
  bool ok = false;
  const QVariant pid = target.Property(QStringLiteral("ProcessID"));
  record->ProcessID = pid.toInt(&ok);
  if (!ok)
    throw EWbemError(QStringLiteral("ProcessID is not a 32-bit integer"));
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
