#pragma once
// Process events made by hand, as the process source would report them,
// for tests of what the intake does with them.
#include "platform/wbem/Wbem.h"

inline TSWbemObject MakeProcessEvent(const QString& name, const QVariant& path, const QVariant& pid,
                                     const QString& eventClass = QStringLiteral("__InstanceCreationEvent"))
{
  TSWbemObject target = TSWbemObject::SpawnInstance(QStringLiteral("Win32_Process"));
  target.SetProperty(QStringLiteral("Name"), name);
  target.SetProperty(QStringLiteral("ExecutablePath"), path);
  if (pid.isValid())
    target.SetProperty(QStringLiteral("ProcessID"), pid);
  return TSWbemObject::Event(eventClass, target);
}
