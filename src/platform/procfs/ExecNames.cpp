#include "ExecNames.h"

#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/fanotify.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {
constexpr size_t kMaxProcesses = 8192;  // processes kept before they are forgotten in bulk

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

// statfs's fsid_t and fanotify's __kernel_fsid_t: the same 8 bytes.
template <typename Id>
std::string FileSystemId(const Id& id)
{
  static_assert(sizeof(Id) == sizeof(fsid_t));
  return std::string(reinterpret_cast<const char*>(&id), sizeof id);
}

// The path of an open descriptor.
std::optional<std::string> PathOfFd(int fd)
{
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t len = ::readlink(link, target, sizeof target);
  if (len <= 0)
    return std::nullopt;
  return std::string(target, size_t(len));
}
}  // namespace

TExecNames::~TExecNames()
{
  Close();
  if (FMountsFd >= 0)
    ::close(FMountsFd);
}

void TExecNames::Close()
{
  if (FFd >= 0)
    ::close(FFd);
  FFd = -1;
  FFileSystems.clear();
  FMarked.clear();
  FOpened.clear();
}

bool TExecNames::Open()
{
  // Opened first, so that no mount falls between the marking and the
  // watch: the kernel signals a change of the mount table on it.
  FMountsFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  // By handle where every file system allows it (no file opened, no path
  // looked up per exec); else a descriptor per event, as before 5.9.
  if (OpenGroup(true))
    return true;
  return OpenGroup(false);
}

bool TExecNames::OpenGroup(bool byHandle)
{
  Close();
  FByHandle = byHandle;
  FRefused = false;
  const unsigned report = byHandle ? FAN_REPORT_DFID_NAME : 0;
  FFd = fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | report, O_RDONLY | O_CLOEXEC);
  if (FFd < 0)
    return false;
  if (MarkNewMounts() == 0 || FRefused) {
    Close();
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
    if (fanotify_mark(FFd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN_EXEC, AT_FDCWD, path.c_str()) != 0
        && fanotify_mark(FFd, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_EXEC, AT_FDCWD, path.c_str()) != 0) {
      // File systems without handles (or with several ids) refuse to
      // report by handle; others are not there to be marked.
      FRefused = FRefused || (FByHandle && (errno == EOPNOTSUPP || errno == EXDEV || errno == ENODEV));
      continue;
    }
    FMarked.insert(path);
    ++marked;
    if (!FByHandle)
      continue;
    // A mount point of each file system, to open its handles by (a
    // descriptor kept open would keep it from being unmounted).
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) == 0) {
      FFileSystems.try_emplace(FileSystemId(fs.f_fsid), path);
    }
  }
  return marked;
}

void TExecNames::Keep(std::int32_t pid, TOpened opened)
{
  auto& list = FOpened[pid];
  if (list.size() >= 8)
    list.erase(list.begin());  // the last ones name the latest exec
  list.push_back(std::move(opened));
}

void TExecNames::CountExecs(int execs)
{
  FExecsSinceDrain += execs;
  if (FExecsSinceDrain < kDrainEveryExecs)
    return;
  // Most files kept belong to execs that /proc named, whose processes may
  // have ended unseen by the table: forgotten in bulk, but before this
  // drain, which reads the files of the execs about to be taken in.
  if (FOpened.size() >= kMaxProcesses)
    FOpened.clear();
  Drain();
}

void TExecNames::Drain()
{
  FExecsSinceDrain = 0;
  if (FFd < 0)
    return;
  alignas(fanotify_event_metadata) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(FFd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      return;
    }
    // Events with a name are padded to four bytes only, so the metadata
    // (eight-byte aligned) is copied out rather than read in place.
    const char* at = buf;
    ssize_t left = n;
    fanotify_event_metadata m;
    while (left >= ssize_t(FAN_EVENT_METADATA_LEN)) {
      std::memcpy(&m, at, sizeof m);
      if (m.event_len < FAN_EVENT_METADATA_LEN || ssize_t(m.event_len) > left)
        break;
      const bool exec = m.vers == FANOTIFY_METADATA_VERSION && (m.mask & FAN_OPEN_EXEC);
      if (exec && m.fd >= 0) {
        if (auto path = PathOfFd(m.fd))
          Keep(m.pid, {std::move(*path), {}, {}});
      } else if (exec && m.fd == FAN_NOFD) {
        // The folder's handle and the file's name follow the metadata.
        const char* info = at + m.metadata_len;
        const char* end = at + m.event_len;
        while (info + sizeof(fanotify_event_info_header) <= end) {
          const auto* h = reinterpret_cast<const fanotify_event_info_header*>(info);
          if (h->len < sizeof *h || info + h->len > end)
            break;
          const auto* fid = reinterpret_cast<const fanotify_event_info_fid*>(info);
          const auto* handle = reinterpret_cast<const file_handle*>(fid->handle);
          const char* name = reinterpret_cast<const char*>(handle->f_handle) + handle->handle_bytes;
          if (h->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME && name < info + h->len) {
            std::string folder = FileSystemId(fid->fsid);
            folder.append(reinterpret_cast<const char*>(handle), sizeof *handle + handle->handle_bytes);
            Keep(m.pid, {{}, std::move(folder), std::string(name, ::strnlen(name, size_t(info + h->len - name)))});
          }
          info += h->len;
        }
      }
      if (m.fd >= 0)
        ::close(m.fd);
      at += m.event_len;
      left -= m.event_len;
    }
    // Room was left for another event: none was waiting.
    if (size_t(n) + 4096 <= sizeof buf)
      return;
  }
}

std::optional<std::string> TExecNames::PathOf(const TOpened& opened)
{
  if (!opened.Path.empty())
    return opened.Path;
  // Programs that end before /proc is read come in runs from one folder
  // (a build, a script's loop): its path is looked up once a second at most.
  const auto now = std::chrono::steady_clock::now();
  if (now - FFoldersSince > std::chrono::seconds(1) || FFolders.size() > 64) {
    FFolders.clear();
    FFoldersSince = now;
  }
  const auto join = [&opened](const std::string& folder) {
    return (folder == "/" ? std::string() : folder) + '/' + opened.Name;
  };
  if (const auto known = FFolders.find(opened.Folder); known != FFolders.end())
    return join(known->second);
  const size_t idBytes = sizeof(fsid_t);
  if (opened.Folder.size() < idBytes + sizeof(file_handle))
    return std::nullopt;
  const std::string fsid = opened.Folder.substr(0, idBytes);
  const auto fs = FFileSystems.find(fsid);
  if (fs == FFileSystems.end())
    return std::nullopt;
  // The mount point may have been unmounted, or hold another file system.
  const int mount = ::open(fs->second.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mount < 0)
    return std::nullopt;
  struct statfs mounted;
  // A copy: the kernel wants the handle aligned as a struct file_handle.
  std::vector<std::uint64_t> aligned((opened.Folder.size() - idBytes + 7) / 8);
  std::memcpy(aligned.data(), opened.Folder.data() + idBytes, opened.Folder.size() - idBytes);
  const int dir = ::fstatfs(mount, &mounted) == 0 && FileSystemId(mounted.f_fsid) == fsid
      ? ::open_by_handle_at(mount, reinterpret_cast<file_handle*>(aligned.data()), O_PATH | O_CLOEXEC)
      : -1;
  ::close(mount);
  if (dir < 0)
    return std::nullopt;
  const std::optional<std::string> folder = PathOfFd(dir);
  ::close(dir);
  if (!folder)
    return std::nullopt;
  FFolders.emplace(opened.Folder, *folder);
  return join(*folder);
}

std::optional<std::string> TExecNames::TakeExecPath(std::int32_t pid)
{
  Drain();
  const auto it = FOpened.find(pid);
  if (it == FOpened.end())
    return std::nullopt;
  std::optional<std::string> program;
  for (auto opened = it->second.rbegin(); opened != it->second.rend() && !program; ++opened)
    if (!IsLoader(opened->Path.empty() ? opened->Name : opened->Path))
      program = PathOf(*opened);
  FOpened.erase(it);
  return program;
}
