#include "ProcReader.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

bool TProcStat::SameCounters(const TProcStat& o) const
{
  return Comm == o.Comm && ParentPid == o.ParentPid && MinorFaults == o.MinorFaults
      && MajorFaults == o.MajorFaults && UserTicks == o.UserTicks && KernelTicks == o.KernelTicks
      && Priority == o.Priority && Threads == o.Threads && VirtualBytes == o.VirtualBytes
      && ResidentPages == o.ResidentPages;
}

namespace {

// Reads the next space-separated field as an integer; false when none.
template <typename T>
bool NextField(const char*& p, const char* end, T& out)
{
  while (p < end && *p == ' ')
    ++p;
  if (p >= end)
    return false;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (p >= end || *p < '0' || *p > '9')
    return false;
  std::uint64_t v = 0;
  while (p < end && *p >= '0' && *p <= '9')
    v = v * 10 + std::uint64_t(*p++ - '0');
  out = negative ? T(-std::int64_t(v)) : T(v);
  return true;
}

bool SkipFields(const char*& p, const char* end, int count)
{
  for (int i = 0; i < count; ++i) {
    while (p < end && *p == ' ')
      ++p;
    if (p >= end)
      return false;
    while (p < end && *p != ' ')
      ++p;
  }
  return true;
}

QString Decode(const std::string& bytes)
{
  return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
}

std::string BaseName(const std::string& path)
{
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ParseProcStat(const char* data, size_t size, TProcStat& out)
{
  const char* end = data + size;
  const char* open = static_cast<const char*>(std::memchr(data, '(', size));
  if (!open)
    return false;
  const char* close = nullptr;
  for (const char* q = end; q > open;) {
    --q;
    if (*q == ')') {
      close = q;
      break;
    }
  }
  if (!close)
    return false;
  const char* p = data;
  if (!NextField(p, open, out.Pid))
    return false;
  out.Comm.assign(open + 1, close);
  p = close + 1;
  while (p < end && *p == ' ')
    ++p;
  if (p >= end)
    return false;
  out.State = *p++;
  // Fields 4.. of proc(5): ppid pgrp session tty_nr tpgid flags minflt
  // cminflt majflt cmajflt utime stime cutime cstime priority nice
  // num_threads itrealvalue starttime vsize rss.
  std::int64_t ignored = 0;
  return NextField(p, end, out.ParentPid) && SkipFields(p, end, 4) && NextField(p, end, out.Flags)
      && NextField(p, end, out.MinorFaults) && NextField(p, end, ignored)
      && NextField(p, end, out.MajorFaults) && NextField(p, end, ignored)
      && NextField(p, end, out.UserTicks) && NextField(p, end, out.KernelTicks)
      && SkipFields(p, end, 2) && NextField(p, end, out.Priority) && SkipFields(p, end, 1)
      && NextField(p, end, out.Threads) && SkipFields(p, end, 1)
      && NextField(p, end, out.StartTicks) && NextField(p, end, out.VirtualBytes)
      && NextField(p, end, out.ResidentPages);
}

QString ProcessNameFrom(const std::optional<QString>& exePath, const std::string& comm,
                        const std::string& argv0)
{
  if (exePath && !exePath->isEmpty()) {
    const qsizetype slash = exePath->lastIndexOf(u'/');
    return exePath->mid(slash + 1);
  }
  // TASK_COMM_LEN is 16 with the terminating NUL.
  if (comm.size() == 15) {
    const std::string base = BaseName(argv0);
    if (base.size() > comm.size() && base.compare(0, comm.size(), comm) == 0)
      return Decode(base);
  }
  return Decode(comm);
}

TProcReader::TProcReader(QString root)
  : FRoot(std::move(root)), FRootBytes(QFile::encodeName(FRoot).toStdString()),
    FRootFd(::open(FRootBytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

TProcReader::~TProcReader()
{
  if (FRootFd >= 0)
    ::close(FRootFd);
}

std::vector<qint32> TProcReader::ListPids() const
{
  std::vector<qint32> pids;
  DIR* dir = ::opendir(FRootBytes.c_str());
  if (!dir)
    return pids;
  while (const dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (*n < '1' || *n > '9')
      continue;
    char* endp = nullptr;
    const long v = std::strtol(n, &endp, 10);
    if (*endp == '\0' && v > 0 && v <= INT32_MAX)
      pids.push_back(qint32(v));
  }
  ::closedir(dir);
  return pids;
}

bool TProcReader::IsUsable() const
{
  return !ListPids().empty();
}

bool TProcReader::ReadFile(qint32 pid, const char* leaf, std::string& out) const
{
  const std::string path = FRootBytes + '/' + std::to_string(pid) + '/' + leaf;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  out.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ::close(fd);
      return false;
    }
    if (n == 0)
      break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return true;
}

bool TProcReader::ReadStat(qint32 pid, TProcStat& out) const
{
  // The hot path of every scan: one open, one read into a stack buffer (a
  // stat line is far below its size), no allocation.
  char path[32];
  std::snprintf(path, sizeof path, "%d/stat", pid);
  const int fd = FRootFd >= 0 ? ::openat(FRootFd, path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0)
    return false;
  char buf[2048];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0 || size_t(n) == sizeof buf)
    return n > 0 && ReadStatSlow(pid, out);
  return ParseProcStat(buf, size_t(n), out);
}

bool TProcReader::ReadStatSlow(qint32 pid, TProcStat& out) const
{
  std::string text;
  return ReadFile(pid, "stat", text) && ParseProcStat(text.data(), text.size(), out);
}

void TProcReader::ReadIdentity(qint32 pid, TProcSnapshot& out) const
{
  const std::string exeLink = FRootBytes + '/' + std::to_string(pid) + "/exe";
  char target[4096 + 1];
  const ssize_t n = ::readlink(exeLink.c_str(), target, sizeof target - 1);
  if (n > 0)
    out.ExecutablePath = Decode(std::string(target, size_t(n)));
  else
    out.ExecutablePath.reset();

  std::string cmdline;
  std::string argv0;
  if (ReadFile(pid, "cmdline", cmdline)) {
    while (!cmdline.empty() && cmdline.back() == '\0')
      cmdline.pop_back();
    argv0 = cmdline.substr(0, cmdline.find('\0'));
    for (char& c : cmdline)
      if (c == '\0')
        c = ' ';
  }
  out.CommandLine = Decode(cmdline);
  out.Name = ProcessNameFrom(out.ExecutablePath, out.Stat.Comm, argv0);
}

bool TProcReader::ReadSnapshot(qint32 pid, TProcSnapshot& out) const
{
  if (!ReadStat(pid, out.Stat))
    return false;
  ReadIdentity(pid, out);
  return true;
}
