#include "ExecNames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/fanotify.h>
#include <unistd.h>

namespace {
constexpr size_t kMaxProcesses = 8192;  // processes whose exec we never saw are dropped beyond this

bool IsPseudoFilesystem(const std::string& type)
{
  static const char* const pseudo[] = {"proc",      "sysfs",    "cgroup",     "cgroup2",     "devpts",
                                       "mqueue",    "debugfs",  "tracefs",    "securityfs",  "pstore",
                                       "bpf",       "fusectl",  "configfs",   "binfmt_misc", "autofs",
                                       "hugetlbfs", "efivarfs", "rpc_pipefs", "nsfs"};
  for (const char* p : pseudo)
    if (type == p)
      return true;
  return false;
}

bool IsLoader(const std::string& path)
{
  const std::string base = path.substr(path.rfind('/') + 1);
  return base.rfind("ld-", 0) == 0 && base.find(".so") != std::string::npos;
}
}  // namespace

TExecNames::~TExecNames()
{
  if (FFd >= 0)
    ::close(FFd);
  if (FMountsFd >= 0)
    ::close(FMountsFd);
}

bool TExecNames::Open()
{
  FFd = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
  if (FFd < 0)
    return false;
  // Opened first, so that no mount falls between the marking and the
  // watch: the kernel signals a change of the mount table on it.
  FMountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (MarkNewMounts() == 0) {
    ::close(FFd);
    FFd = -1;
    return false;
  }
  return true;
}

int TExecNames::MarkNewMounts()
{
  // Mark every real file system: an exec anywhere gives an event.
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  int marked = 0;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mountPoint;
    fields >> id >> parent >> dev >> root >> mountPoint;
    const auto dash = line.find(" - ");
    if (dash == std::string::npos)
      continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type;
    tail >> type;
    if (IsPseudoFilesystem(type))
      continue;
    // Mount points escape blanks as \040.
    std::string path;
    for (size_t i = 0; i < mountPoint.size(); ++i) {
      if (mountPoint[i] == '\\' && i + 3 < mountPoint.size()) {
        path += char(std::strtol(mountPoint.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        path += mountPoint[i];
      }
    }
    if (FMarked.count(path))
      continue;
    if (fanotify_mark(FFd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN_EXEC, AT_FDCWD, path.c_str()) == 0
        || fanotify_mark(FFd, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_EXEC, AT_FDCWD, path.c_str()) == 0) {
      FMarked.insert(path);
      ++marked;
    }
  }
  return marked;
}

void TExecNames::Drain()
{
  if (FFd < 0)
    return;
  alignas(fanotify_event_metadata) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(FFd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      return;
    }
    auto* m = reinterpret_cast<fanotify_event_metadata*>(buf);
    ssize_t left = n;
    while (FAN_EVENT_OK(m, left)) {
      if (m->vers == FANOTIFY_METADATA_VERSION && m->fd >= 0) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", m->fd);
        char target[PATH_MAX];
        const ssize_t len = ::readlink(link, target, sizeof target);
        if (len > 0 && (m->mask & FAN_OPEN_EXEC)) {
          if (FPaths.size() >= kMaxProcesses && FPaths.find(m->pid) == FPaths.end())
            FPaths.clear();
          auto& list = FPaths[m->pid];
          if (list.size() < 8)
            list.emplace_back(target, size_t(len));
        }
      }
      if (m->fd >= 0)
        ::close(m->fd);
      m = FAN_EVENT_NEXT(m, left);
    }
    // Room was left for another event: none was waiting.
    if (size_t(n) + FAN_EVENT_METADATA_LEN <= sizeof buf)
      return;
  }
}

std::optional<std::string> TExecNames::ProgramOf(const std::vector<std::string>& opened)
{
  for (auto it = opened.rbegin(); it != opened.rend(); ++it)
    if (!IsLoader(*it))
      return *it;
  return std::nullopt;
}

std::optional<std::string> TExecNames::TakeExecPath(std::int32_t pid)
{
  Drain();
  const auto it = FPaths.find(pid);
  if (it == FPaths.end())
    return std::nullopt;
  auto program = ProgramOf(it->second);
  FPaths.erase(it);
  return program;
}
