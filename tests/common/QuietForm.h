#pragma once
// A main window that watches a small fake /proc holding one idle process, so
// that only the events a test sends arrive. Its settings file lives in the
// same temporary folder, so no run sees another's settings.
#include "common/FakeProc.h"
#include "common/ProcessEvents.h"
#include "forms/MainFM.h"
#include "ui_MainFM.h"

#include <QtTest>
#include <memory>

class TQuietForm {
public:
  TQuietForm() { Proc.Write(TFakeProcess{}); }

  // The options a quiet form starts with; a test may change them first.
  TMainFormOptions Options() const
  {
    TMainFormOptions o;
    o.ProcRoot = Proc.Root();
    o.SettingsFile = Proc.Root() + QStringLiteral("/settings.reg");
    return o;
  }
  TMainForm& Start(const TMainFormOptions& options)
  {
    Form = std::make_unique<TMainForm>(options);
    return *Form;
  }
  TMainForm& Start() { return Start(Options()); }
  // Starts the form unless it was, shows it and waits until it is the
  // active window; false when it never became active.
  bool Show()
  {
    if (!Form)
      Start();
    Form->show();
    Form->activateWindow();
    return QTest::qWaitForWindowActive(Form.get());
  }

  // Delivers one process event of `kind` ("Started", "Stopped",
  // "Accessed") as the process source would.
  void Send(const QString& kind, const QString& name, qint32 pid = 1, const QVariant& path = QVariant())
  {
    TSWbemNamedValueSet context;
    context.Add(kEventTypeContextName, kind);
    Form->OnObjectReady(*Form->Wmi().FSink,
                        MakeProcessEvent(name, path.isNull() ? std::nullopt : std::optional(path.toString()), pid),
                        &context);
  }

  Ui::MainForm& ui() { return Form->Controls(); }
  TEventStore& Store() { return Form->Store(); }

  TFakeProc Proc;
  std::unique_ptr<TMainForm> Form;
};
