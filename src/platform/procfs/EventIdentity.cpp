#include "EventIdentity.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {
// Reads at most `size` bytes of /proc/PID/leaf; -1 when it cannot be opened
// (or, with `owner`, its owner cannot be told).
ssize_t ReadProcFile(std::int32_t pid, const char* leaf, char* buf, size_t size, struct stat* owner = nullptr)
{
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), leaf);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  ssize_t n;
  do
    n = ::read(fd, buf, size);
  while (n < 0 && errno == EINTR);
  if (owner && ::fstat(fd, owner) != 0)
    n = -1;
  ::close(fd);
  return n;
}

bool IsProcessStart(const TRawProcEvent& e)
{
  return e.Pid == e.Tgid && (e.What == TRawProcEvent::Fork || e.What == TRawProcEvent::Exec);
}
}  // namespace

bool ReadEventIdentity(std::int32_t pid, TProcIdentity& out, TIdentityRead what)
{
  out = TProcIdentity();
  if (what == TIdentityRead::None)
    return true;
  char buf[kMaxIdentityPath + 1];
  // The exe link of a zombie, or of a PID nobody has, is not there; one the
  // reader may not follow is refused.
  bool ended = false;
  if (what == TIdentityRead::All) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", int(pid));
    const ssize_t l = ::readlink(link, buf, kMaxIdentityPath);
    if (l > 0)
      out.ExePath.assign(buf, size_t(l));
    else
      ended = errno == ENOENT;
    // One read: a longer command line is marked cut, for its reader to
    // read whole if it wants it.
    const ssize_t c = ReadProcFile(pid, "cmdline", buf, kMaxIdentityPath + 1);
    if (c > 0) {
      out.CmdlineCut = size_t(c) > kMaxIdentityPath;
      out.Cmdline.assign(buf, std::min(size_t(c), kMaxIdentityPath));
    }
  }
  char stat[kMaxIdentityStat + 1];
  struct stat owner;
  const ssize_t n = ReadProcFile(pid, "stat", stat, sizeof stat, what == TIdentityRead::All ? &owner : nullptr);
  const char* open = nullptr;
  const char* close = nullptr;
  if (n > 0) {
    stat[std::min(size_t(n), kMaxIdentityStat)] = '\0';
    // The name sits in parentheses and may hold ')' itself: it ends at the last.
    open = std::strchr(stat, '(');
    close = std::strrchr(stat, ')');
  }
  unsigned long long start = 0;
  if (open && close && close > open) {
    // starttime is field 22; field 3 (the state) follows ") ".
    const char* p = close + 1;
    for (int field = 2; field < 22 && *p; ++p)
      if (*p == ' ')
        ++field;
    char* end = nullptr;
    start = std::strtoull(p, &end, 10);
    if (end == p)
      start = 0;
  }
  if (start == 0) {
    out = TProcIdentity();  // gone: what was read may not be its
    return what != TIdentityRead::All;
  }
  out.StartTicks = start;
  out.Comm.assign(open + 1, std::min<size_t>(size_t(close - open - 1), kMaxIdentityComm));
  if (size_t(n) <= kMaxIdentityStat)
    out.Stat.assign(stat, size_t(n));
  if (what == TIdentityRead::All) {
    // The files of /proc/PID belong to whom the process runs as.
    out.HasUserId = true;
    out.UserId = owner.st_uid;
  }
  return !ended;
}

std::vector<TIdentityRead> PlanIdentityReads(const std::vector<TRawProcEvent>& events)
{
  std::vector<TIdentityRead> plan(events.size(), TIdentityRead::None);
  // From the last event back: what each process does next in the batch.
  std::unordered_map<std::int32_t, TRawProcEvent::Kind> next;
  for (size_t i = events.size(); i-- > 0;) {
    const TRawProcEvent& e = events[i];
    if (e.What == TRawProcEvent::Overflow || e.Pid != e.Tgid)
      continue;
    if (IsProcessStart(e)) {
      const auto later = next.find(e.Tgid);
      if (later == next.end())
        plan[i] = e.What == TRawProcEvent::Exec ? TIdentityRead::All : TIdentityRead::StatOnly;
      else if (later->second == TRawProcEvent::Exit)
        plan[i] = TIdentityRead::StatOnly;  // its memory, and with it exe and cmdline, is gone
      // else a later exec names it (or a later fork: the PID was reused)
    }
    next[e.Tgid] = e.What;
  }
  return plan;
}

size_t ReadEventIdentities(std::vector<TRawProcEvent>& events)
{
  const std::vector<TIdentityRead> plan = PlanIdentityReads(events);
  size_t late = 0;
  for (const TRawProcEvent::Kind kind : {TRawProcEvent::Exec, TRawProcEvent::Fork})
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].What == kind && plan[i] != TIdentityRead::None) {
        const bool inTime = ReadEventIdentity(events[i].Tgid, events[i].Identity, plan[i]);
        // An exec read for its stat alone ended within the batch.
        if (kind == TRawProcEvent::Exec && (!inTime || plan[i] == TIdentityRead::StatOnly))
          ++late;
      }
  return late;
}
