// Where a process runs: its working directory and the systemd unit or
// container of its cgroup, read once with its program.
#include "ProcReader.h"
#include "platform/core/TextEscapes.h"

#include <string_view>
#include <vector>
#include <unistd.h>

namespace {
// A container runtime's scope ("docker-<64 hex>.scope"), or its folder in
// a cgroupfs layout ("docker/<64 hex>"), as "docker-<12 hex>".
bool IsContainerId(std::string_view id)
{
  return id.size() >= 12 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string ContainerName(std::string_view runtime, std::string_view id)
{
  return std::string(runtime) + '-' + std::string(id.substr(0, 12));
}
}  // namespace

QString UnitFromCgroup(std::string_view text)
{
  // "0::/user.slice/user-1000.slice/session-2.scope" on the unified
  // hierarchy; with cgroup v1, systemd's own is "1:name=systemd:/...".
  std::string_view path;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, 3) == "0::" || line.find(":name=systemd:") != std::string_view::npos) {
      path = line.substr(line.find(':', line.find(':') + 1) + 1);
      if (line.substr(0, 3) == "0::")
        break;
    }
  }
  std::vector<std::string_view> parts;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos)
      end = path.size();
    if (end > at)
      parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = parts.size(); i-- > 0;) {
    const std::string_view part = parts[i];
    // cgroupfs: /docker/<id>, /kubepods/.../<id>
    if (i > 0 && IsContainerId(part) && (parts[i - 1] == "docker" || parts[i - 1] == "lxc")) {
      const std::string name = ContainerName(parts[i - 1], part);
      return SystemText(name.c_str(), qsizetype(name.size()));
    }
    const bool scope = part.size() > 6 && part.substr(part.size() - 6) == ".scope";
    const bool service = part.size() > 8 && part.substr(part.size() - 8) == ".service";
    if (!scope && !service)
      continue;
    if (scope) {
      // docker-<id>.scope, libpod-<id>.scope, cri-containerd-<id>.scope, crio-<id>.scope
      const std::string_view stem = part.substr(0, part.size() - 6);
      const size_t dash = stem.rfind('-');
      if (dash != std::string_view::npos && IsContainerId(stem.substr(dash + 1))) {
        const std::string name = ContainerName(stem.substr(0, dash), stem.substr(dash + 1));
        return SystemText(name.c_str(), qsizetype(name.size()));
      }
    }
    return SystemText(part.data(), qsizetype(part.size()));
  }
  return QString();
}

namespace {
int gPlacementWanters = 0;  // the capture runs on one thread
}  // namespace

void WantPlacement(bool wanted)
{
  gPlacementWanters = qMax(0, gPlacementWanters + (wanted ? 1 : -1));
}

bool PlacementWanted()
{
  return gPlacementWanters > 0;
}

void TProcReader::ReadPlacement(qint32 pid, TProcSnapshot& out) const
{
  if (gPlacementWanters == 0)
    return;
  const std::string base = FRootBytes + '/' + std::to_string(pid);
  char target[4096 + 1];
  const ssize_t n = ::readlink((base + "/cwd").c_str(), target, sizeof target - 1);
  out.WorkingDirectory = n > 0 ? SystemText(target, qsizetype(n)) : QString();
  std::string cgroup;
  out.Unit = ReadFile(pid, "cgroup", cgroup) ? UnitFromCgroup(cgroup) : QString();
}
