#include "EventIdentity.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Reads at most `size` bytes of /proc/PID/leaf; -1 when it cannot be opened.
ssize_t ReadProcFile(std::int32_t pid, const char* leaf, char* buf, size_t size)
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
  ::close(fd);
  return n;
}
}  // namespace

void ReadEventIdentity(std::int32_t pid, TProcIdentity& out)
{
  out = TProcIdentity();
  char stat[1024];
  const ssize_t n = ReadProcFile(pid, "stat", stat, sizeof stat - 1);
  if (n <= 0)
    return;
  stat[n] = '\0';
  // The name sits in parentheses and may hold ')' itself: it ends at the last.
  const char* open = std::strchr(stat, '(');
  const char* close = std::strrchr(stat, ')');
  if (!open || !close || close < open)
    return;
  // starttime is field 22; field 3 (the state) follows ") ".
  const char* p = close + 1;
  for (int field = 2; field < 22 && *p; ++p)
    if (*p == ' ')
      ++field;
  char* end = nullptr;
  const unsigned long long start = std::strtoull(p, &end, 10);
  if (end == p || start == 0)
    return;
  out.StartTicks = start;
  out.Comm.assign(open + 1, std::min<size_t>(size_t(close - open - 1), kMaxIdentityComm));

  char buf[kMaxIdentityPath + 1];
  const ssize_t c = ReadProcFile(pid, "cmdline", buf, kMaxIdentityPath);
  if (c > 0)
    out.Argv0.assign(buf, ::strnlen(buf, size_t(c)));
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%d/exe", int(pid));
  const ssize_t l = ::readlink(link, buf, kMaxIdentityPath);
  if (l > 0)
    out.ExePath.assign(buf, size_t(l));
}
