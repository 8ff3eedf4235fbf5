#pragma once
// Process events as the process source reports them: a snapshot of one
// process, wrapped as the facade wraps each event of a subscription, for
// tests of what the intake does with them.
#include "platform/wbem/Wbem.h"

#include <memory>
#include <optional>

inline TSWbemObject MakeProcessEvent(TProcSnapshot snapshot,
                                     const QString& eventClass = QStringLiteral("__InstanceCreationEvent"))
{
  return TSWbemObject::Event(eventClass,
                             TSWbemObject::ProcessInstance(std::make_shared<const TProcSnapshot>(std::move(snapshot))));
}

// A process with a name, a PID and, unless it is none, an executable path.
inline TSWbemObject MakeProcessEvent(const QString& name, const std::optional<QString>& path, qint32 pid)
{
  TProcSnapshot s;
  s.Name = name;
  s.ExecutablePath = path;
  s.Pid = pid;
  return MakeProcessEvent(std::move(s));
}
