#pragma once
// Turns one process event into a record at the head of the store, after the
// pause, kind and normal-process tests.
#include "model/EventFields.h"
#include "model/EventStore.h"
#include "model/LineCap.h"
#include "model/LocalClock.h"
#include "model/NormalProcessList.h"
#include "platform/wbem/Wbem.h"

#include <QFlags>
#include <QHash>
#include <array>
#include <optional>
#include <unistd.h>

// The kinds of event the intake takes in.
enum class TEventKind : std::uint8_t {
  Accessed = 1 << etAccessed,
  Started = 1 << etStarted,
  Stopped = 1 << etStopped,
};
Q_DECLARE_FLAGS(TEventKinds, TEventKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(TEventKinds)
constexpr TEventKind EventKindOf(TProcessEventType type)
{
  return TEventKind(1 << type);
}

// What the intake takes in, as the window's controls (or the log's command
// line) say; the owner sets them when a control changes, not per event.
struct TIntakeOptions {
  TEventKinds Kinds = TEventKind::Started | TEventKind::Stopped | TEventKind::Accessed;
  bool HideNormalProcesses = true;
  qint32 LineCap = kDefaultLineCap;  // the newest records kept; negative: all of them
};

enum class TIntakeResult {
  Dropped,  // filtered out before anything was counted; no refresh
  Stored,  // a record was stored; refresh the list
  Failed,  // a number was used but filling the record failed; refresh the list
};

// The mark's text for `count` events that the kernel sent and nobody read
// (0: it did not say how many).
QString KernelLossText(quint64 count);

// Events come on the thread of the owner's event loop only. What the intake
// keeps between events (the clock, the names of users, the texts the last
// event of each field gave) is its own, so two intakes never share it.
class TIntake {
public:
  TIntake(TEventStore& store, const TNormalProcessList& normal) : FStore(store), FNormal(normal) {}

  const TIntakeOptions& Options() const { return FOptions; }
  void SetOptions(const TIntakeOptions& options) { FOptions = options; }

  // The event's kind is its subscription's context value ("Started",
  // "Stopped", "Accessed"; any other value or none drops it). Failures
  // reading the context or the event's instance propagate (nothing has been
  // counted then); a failure while filling the record is dropped silently
  // and leaves a gap in the numbering.
  TIntakeResult Take(const TSWbemObject& event, const TSWbemNamedValueSet* context);
  // A mark where events were lost (`what` says how many and why), whatever
  // kinds and names are shown: Stored, or Dropped while paused.
  TIntakeResult TakeLoss(const QString& what);

private:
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

  // Fills what one read of the capture gives (model/EventFields.h says
  // which read fills which field).
  void Fill(TCaptureRead read, TProcessRecord& record, const TProcSnapshot& s);
  void Store(std::unique_ptr<TProcessRecord> record, const TProcSnapshot& s);
  QString UserName(quint32 uid);
  // The kind a subscription's context names, read once per context.
  std::optional<TProcessEventType> KindOf(const TSWbemNamedValueSet& context);

  TEventStore& FStore;
  const TNormalProcessList& FNormal;
  TIntakeOptions FOptions;
  TLocalClock FClock;
  // When the event being taken in happened (ms since the epoch, UTC),
  // where its source told it (TIME_CREATED); -1 for now.
  qint64 FEventUtcMs = -1;
  quint64 FEventFileTime = 0;  // its TIME_CREATED as given; 0: none
  qint64 FLastEventUtcMs = -1;
  QHash<quint32, QString> FUserNames;  // looked up once per user for the run
  const std::uint32_t FViewer = ::geteuid();  // whose processes are shown in full
  TShownText FName, FPath, FCommandLine, FParentName, FWorkingDirectory, FUnit;
  // The contexts seen last (one per subscription) and the kinds they name.
  struct TKnownContext {
    quint64 Stamp = 0;  // none: stamps start at 1
    std::optional<TProcessEventType> Kind;
  };
  std::array<TKnownContext, 4> FContexts;
  size_t FNextContext = 0;
};
