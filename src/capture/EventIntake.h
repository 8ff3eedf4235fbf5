#pragma once
// Turns one process event into a record at the head of the store, after the
// pause, kind and normal-process tests.
#include "model/EventStore.h"
#include "model/LineCap.h"
#include "model/NormalProcessList.h"
#include "platform/wbem/Wbem.h"

// What the intake reads from the window's controls.
struct TIntakeOptions {
  bool ShowStarted = true;
  bool ShowStopped = true;
  bool ShowAccessed = true;
  bool HideNormalProcesses = true;
  QString LineCapText = QString::number(kDefaultLineCap);
};

enum class TIntakeResult {
  Dropped,  // filtered out before anything was counted; no refresh
  Stored,  // a record was stored; refresh the list
  Failed,  // a number was used but filling the record failed; refresh the list
};

// Failures reading the context or the process name propagate (nothing has
// been counted then); a failure while filling the record is dropped silently
// and leaves a gap in the numbering.
TIntakeResult TakeInEvent(TEventStore& store, const TNormalProcessList& normal, const TIntakeOptions& options,
                          const TSWbemObject& event, const TSWbemNamedValueSet* context);
