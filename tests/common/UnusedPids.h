#pragma once
// PIDs that no process has now, from the top of the PID range down: events
// made up for them cannot be read from /proc, as of programs already gone.
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

inline std::vector<std::int32_t> UnusedPids(int n)
{
  QFile f(QStringLiteral("/proc/sys/kernel/pid_max"));
  std::int32_t pid = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() - 1 : 32767;
  std::vector<std::int32_t> out;
  for (; int(out.size()) < n && pid > 1; --pid)
    if (::kill(pid, 0) != 0 && errno == ESRCH)
      out.push_back(pid);
  return out;
}
