/*
 * Reads processes from a procfs tree under a given root. A snapshot starts from the stat line,
 * which is parsed and copied into it, and then gains the executable, command line, name, owner and
 * placement; the name is made from the earlier parts, so that order matters. Stat files can also
 * be held open and read again from their start, and a count shared by the whole program keeps
 * track of those descriptors. Some questions are put to the kernel by PID instead, which makes
 * sense only where the tree shows this program's own PIDs. A process may end between two reads, so
 * its parts can be missing one by one.
 */
#include "ProcReader.h"
#include "platform/core/TextEscapes.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

// Fills only what the stat line tells and leaves the path, command line and owner alone. It must
// run before ReadIdentity, which takes Linux.Comm for the name.
void ApplyStat(TProcSnapshot& snap, const TProcStat& stat)
{
  snap.Pid = stat.Pid;
  snap.ParentPid = stat.ParentPid;
  snap.Counters = stat.Counters;
  snap.Linux.StartTicks = stat.StartTicks;
  snap.Linux.Comm = stat.Comm;
  snap.Linux.State = stat.State;
  snap.Linux.Flags = stat.Flags;
}

// State, flags and start time are not compared: a process that merely went from sleeping to
// running counts as the same. Nor does a match prove that the PID still belongs to the same
// process.
bool SameStat(const TProcSnapshot& snap, const TProcStat& stat)
{
  return snap.Linux.Comm == stat.Comm && snap.ParentPid == stat.ParentPid && snap.Counters == stat.Counters;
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
  // Gathered as unsigned, where too many digits wrap instead of being undefined. Reading stops at
  // the first character that is not a digit and leaves `p` there.
  std::uint64_t v = 0;
  while (p < end && *p >= '0' && *p <= '9')
    v = v * 10 + std::uint64_t(*p++ - '0');
  // Negated as unsigned: a hostile line's -9223372036854775808 must not
  // overflow a signed negation.
  out = negative ? T(std::uint64_t(0) - v) : T(v);
  return true;
}

// Skips fields whatever they hold and leaves `p` on the space after the last one. With a count of
// 4, " 10 11 0 -1 4194304" leaves " 4194304" to read. False when the line ends too early.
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

// Descriptors owned by TProcFile objects, across all readers; atomic so that counting stays right
// if files are opened and closed on several threads.
std::atomic<int> GHeldFiles{0};

// Each held file costs a descriptor and a page of kernel memory; past this
// many, processes are read by path (slower, same result).
constexpr int kMaxHeldFiles = 8192;
// Descriptors left for everything else the program opens.
constexpr rlim_t kSpareDescriptors = 512;
constexpr long kProcSuperMagic = 0x9fa0;

}  // namespace

// The name may itself hold spaces and parentheses, so it runs from the first '(' to the last ')':
// "42 (a) b) S 1" gives the name "a) b" and the state S. When it returns false, `out` may be
// partly filled.
bool ParseProcStat(const char* data, size_t size, TProcStat& out)
{
  const char* end = data + size;
  const char* open = static_cast<const char*>(std::memchr(data, '(', size));
  if (!open)
    return false;
  const char* close = nullptr;
  // Searched backwards and no further than `open`, so a line without a ')' after the '(' is
  // refused.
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
  // && works from left to right, so the calls must stand in the order of the fields. The skips
  // pass over pgrp to tpgid (4), cutime and cstime (2), nice (1) and itrealvalue (1). What follows
  // rss is not looked at.
  return NextField(p, end, out.ParentPid) && SkipFields(p, end, 4) && NextField(p, end, out.Flags)
      && NextField(p, end, out.Counters.MinorFaults) && NextField(p, end, ignored)
      && NextField(p, end, out.Counters.MajorFaults) && NextField(p, end, ignored)
      && NextField(p, end, out.Counters.UserTicks) && NextField(p, end, out.Counters.KernelTicks)
      && SkipFields(p, end, 2) && NextField(p, end, out.Counters.Priority) && SkipFields(p, end, 1)
      && NextField(p, end, out.Counters.Threads) && SkipFields(p, end, 1) && NextField(p, end, out.StartTicks)
      && NextField(p, end, out.Counters.VirtualBytes) && NextField(p, end, out.Counters.ResidentPages);
}

// Takes over the descriptor. A failed open passes -1, which is not counted, and Close leaves it
// uncounted too.
TProcFile::TProcFile(int fd) : FFd(fd)
{
  if (FFd >= 0)
    ++GHeldFiles;
}

// The descriptor taken over was counted when it was opened, so only the one given up here changes
// the count. Without the self check, Close would drop the file that is to be kept.
TProcFile& TProcFile::operator=(TProcFile&& o) noexcept
{
  if (this != &o) {
    Close();
    FFd = std::exchange(o.FFd, -1);
  }
  return *this;
}

void TProcFile::Close()
{
  if (FFd >= 0) {
    ::close(FFd);
    // Marks the file as closed, so a second Close neither closes a number that has since been
    // reused nor lowers the count twice.
    FFd = -1;
    --GHeldFiles;
  }
}

int TProcFile::Held()
{
  return GHeldFiles.load();
}

// FRootBytes is made from FRoot and FRootFd from FRootBytes, so the class must declare them in
// this order, whatever the order written here.
TProcReader::TProcReader(QString root)
    : FRoot(std::move(root)), FRootBytes(QFile::encodeName(FRoot).toStdString()),
      FRootFd(::open(FRootBytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
  struct statfs fs {};
  // A directory of plain files laid out like /proc can still be read, but does not count as
  // procfs.
  FIsProcfs = FRootFd >= 0 && ::fstatfs(FRootFd, &fs) == 0 && long(fs.f_type) == kProcSuperMagic;
  if (FIsProcfs) {
    // loadavg counts PIDs of the reader's namespace: of use only where
    // /proc/self is this program.
    char self[16] = {};
    // readlink adds no NUL; the zeroed array and the byte left free end the text for strtol.
    const ssize_t n = ::readlinkat(FRootFd, "self", self, sizeof self - 1);
    if (n > 0 && std::strtol(self, nullptr, 10) == long(::getpid()))
      FLoadAvgFd = ::openat(FRootFd, "loadavg", O_RDONLY | O_CLOEXEC);
  }
}

// Tells how many files may be held, raising the soft limit if it is too low. For 1000 wanted, a
// soft limit of 1024 and a hard one of 4096, the need is 1512, the limit becomes 2048 and the
// answer 1536. The answer can thus be more or less than `wanted`, and 0 means to hold none.
int TProcReader::HeldFileRoom(size_t wanted)
{
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  const rlim_t need = rlim_t(std::min<size_t>(wanted, kMaxHeldFiles)) + kSpareDescriptors;
  if (limit.rlim_cur < need && limit.rlim_cur < limit.rlim_max) {
    // Raised only as far as needed: children inherit the soft limit, and
    // some expect descriptors to stay below 1024.
    rlimit raised = limit;
    // Rounded up to a multiple of 1024, but not beyond the hard limit, which an ordinary user may
    // not raise.
    raised.rlim_cur = std::min(limit.rlim_max, (need + 1023) / 1024 * 1024);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  // rlim_t is unsigned: without this check the subtraction below would wrap to a huge number.
  if (limit.rlim_cur <= kSpareDescriptors)
    return 0;
  return int(std::min<rlim_t>(limit.rlim_cur - kSpareDescriptors, kMaxHeldFiles));
}

// Opens relative to the root's descriptor, so the root's path is not looked up again each time.
// The longest PID text is 11 characters, which leaves 35 for `leaf` in the buffer. Failure gives a
// file that is not open.
TProcFile TProcReader::Open(qint32 pid, const char* leaf) const
{
  char path[48];
  std::snprintf(path, sizeof path, "%d/%s", pid, leaf);
  return TProcFile(FRootFd >= 0 ? ::openat(FRootFd, path, O_RDONLY | O_CLOEXEC) : -1);
}

TProcFile TProcReader::OpenStat(qint32 pid) const
{
  return Open(pid, "stat");
}

// Reads from offset 0 whatever was read before, so a held file gives fresh contents without a
// seek. It is a single read: a result that fills the buffer may be cut short.
ssize_t TProcReader::ReadAt(int fd, char* buf, size_t size)
{
  ssize_t n;
  do {
    n = ::pread(fd, buf, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

// The kernel looks the PID up among those this program sees, so with another tree the clock could
// be that of an unrelated process. The call returns its error directly and not through errno.
std::optional<clockid_t> TProcReader::CpuClock(qint32 pid) const
{
  clockid_t clock;
  if (!IsOwnProcfs() || ::clock_getcpuclockid(pid_t(pid), &clock) != 0)
    return std::nullopt;
  return clock;
}

// 0 also stands for a clock that could not be read, as when the process has ended. 2 s and 5 ns
// give 2000000005.
std::uint64_t TProcReader::RunTimeNs(clockid_t clock)
{
  timespec t{};
  if (::clock_gettime(clock, &t) != 0)
    return 0;
  return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
}

std::optional<qint32> TProcReader::LastPid() const
{
  // "0.52 0.58 0.59 1/467 12345": the last field.
  char buf[128];
  const ssize_t n = FLoadAvgFd >= 0 ? ReadAt(FLoadAvgFd, buf, sizeof buf) : -1;
  if (n <= 0)
    return std::nullopt;
  const char* end = buf + n;
  // The buffer has no closing NUL, so the scan goes backwards between `buf` and `end`: first past
  // the newline, then over the digits to the start of the last field.
  while (end > buf && (end[-1] == '\n' || end[-1] == ' '))
    --end;
  const char* p = end;
  while (p > buf && p[-1] >= '0' && p[-1] <= '9')
    --p;
  qint32 pid = 0;
  if (p == end || !NextField(p, end, pid) || pid <= 0)
    return std::nullopt;
  return pid;
}

// True only for the leader of a thread group; /proc/TID can be opened for the other threads as
// well, so its mere existence proves nothing.
bool TProcReader::IsProcess(qint32 pid) const
{
#ifdef SYS_pidfd_open
  // One system call where the kernel has it: a pidfd is refused for a
  // thread that does not lead its group, and for a PID nobody has.
  if (IsOwnProcfs()) {
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // These two errors are answers. Others, such as ENOSYS on a kernel without the call or EMFILE
    // when descriptors run out, say nothing about the PID and lead to the status file.
    if (errno == EINVAL || errno == ESRCH)
      return false;
  }
#endif
  const TProcFile file = Open(pid, "status");
  char buf[4096];
  const ssize_t n = file.IsOpen() ? ReadAt(file.Fd(), buf, sizeof buf) : -1;
  if (n <= 0)
    return false;
  const std::string_view text(buf, size_t(n));
  // The newline in front ties the match to the start of a line, so a process named "Tgid:" is not
  // mistaken for the field.
  const size_t at = text.find("\nTgid:");
  if (at == std::string_view::npos)
    return false;
  // 7 passes the six characters matched and the tab after them. NextField skips only spaces, so
  // further tabs are passed by hand.
  const char* p = buf + at + 7;
  qint32 tgid = 0;
  while (p < buf + n && *p == '\t')
    ++p;
  return NextField(p, buf + n, tgid) && tgid == pid;
}

// A held file stays tied to the process it was opened for: once that has ended the read fails,
// even if the PID has been given to another. `pid` is used only for the slow path.
bool TProcReader::ReadStatFrom(const TProcFile& file, qint32 pid, TProcStat& out) const
{
  if (!file.IsOpen())
    return false;
  // The hot path of every scan: one read into a stack buffer (a stat line
  // is far below its size), no allocation.
  char buf[2048];
  const ssize_t n = ReadAt(file.Fd(), buf, sizeof buf);
  if (n <= 0)
    return false;
  // A full buffer may hold a line cut short, so it is read again whole, by path.
  if (size_t(n) == sizeof buf)
    return ReadStatSlow(pid, out);
  return ParseProcStat(buf, size_t(n), out);
}

TProcReader::~TProcReader()
{
  if (FLoadAvgFd >= 0)
    ::close(FLoadAvgFd);
  if (FRootFd >= 0)
    ::close(FRootFd);
}

// The PIDs come in the order of the directory, not sorted, and some may have ended by the time
// they are used. A root that cannot be opened gives an empty list, which IsUsable takes as
// unusable.
std::vector<qint32> TProcReader::ListPids() const
{
  std::vector<qint32> pids;
  DIR* dir = ::opendir(FRootBytes.c_str());
  if (!dir)
    return pids;
  while (const dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    // Passes over ".", "self", "sys" and the like before any parsing.
    if (*n < '1' || *n > '9')
      continue;
    char* endp = nullptr;
    const long v = std::strtol(n, &endp, 10);
    // A name such as "12ab" stops strtol at the 'a' and is left out, as is a number too large for
    // a PID.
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

// Reads to the end of the file, as procfs may hand out its text in parts and gives no useful size
// beforehand. An empty file is a success, as with a kernel thread's cmdline. If a read fails
// midway, `out` keeps the part already read.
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
  return ReadStatFrom(OpenStat(pid), pid, out);
}

bool TProcReader::ReadStatSlow(qint32 pid, TProcStat& out) const
{
  std::string text;
  return ReadFile(pid, "stat", text) && ParseProcStat(text.data(), text.size(), out);
}

// Fills in what the stat line does not tell. A caller that already has the target of the exe link
// passes it and saves the readlink; an empty one counts as not given.
void TProcReader::ReadIdentity(qint32 pid, TProcSnapshot& out, const std::string* exeTarget) const
{
  if (exeTarget && !exeTarget->empty()) {
    out.ExecutablePath = ExecutablePathFrom(*exeTarget);
  } else {
    const std::string exeLink = FRootBytes + '/' + std::to_string(pid) + "/exe";
    char target[4096 + 1];
    // The target is not closed by a NUL, so the text is built from the length returned.
    const ssize_t n = ::readlink(exeLink.c_str(), target, sizeof target - 1);
    if (n > 0)
      out.ExecutablePath = ExecutablePathFrom(std::string(target, size_t(n)));
    else
      out.ExecutablePath.reset();
  }

  std::string cmdline;
  out.CommandLine.clear();
  // On failure the text is emptied, because ReadFile may leave a part of it, and the name below
  // would otherwise be made from that part.
  if (ReadFile(pid, "cmdline", cmdline))
    out.CommandLine = JoinArguments(cmdline);
  else
    cmdline.clear();
  out.Name = ProcessNameFrom(out.ExecutablePath, out.Linux.Comm, {}, cmdline);
  out.UserId = ReadUserId(pid);
  ReadPlacement(pid, out);
}

// The owner of the process's directory under the root. No value means it could not be read, which
// keeps a process that is gone apart from one of root, whose ID is 0.
std::optional<std::uint32_t> TProcReader::ReadUserId(qint32 pid) const
{
  struct stat st;
  const std::string name = std::to_string(pid);
  const int r =
      FRootFd >= 0 ? ::fstatat(FRootFd, name.c_str(), &st, 0) : ::stat((FRootBytes + '/' + name).c_str(), &st);
  return r == 0 ? std::optional<std::uint32_t>(st.st_uid) : std::nullopt;
}

// Joins the arguments with single spaces, each passed through AppendShellWord. The NULs at the end
// are dropped first, so "ls", NUL, "-l", NUL gives two arguments and no empty third. An empty
// argument between two others is kept.
QString JoinArguments(const std::string& cmdline)
{
  size_t size = cmdline.size();
  while (size > 0 && cmdline[size - 1] == '\0')
    --size;
  // Decoded once; the NULs stay and part the arguments.
  const QString decoded = SystemText(cmdline.data(), qsizetype(size));
  QStringView rest(decoded);
  QString out;
  out.reserve(rest.size() + 8);
  // `first` lets the loop run once even on empty text, so that an empty first argument with others
  // behind it is still written.
  for (bool first = true; first || !rest.empty(); first = false) {
    const qsizetype nul = rest.indexOf(u'\0');
    const qsizetype end = nul < 0 ? rest.size() : nul;
    const QStringView arg = rest.first(end);
    // The last argument has no NUL after it, so end + 1 would lie past the text; the minimum keeps
    // sliced() in range.
    rest = rest.sliced(std::min(end + 1, rest.size()));
    if (arg.empty() && first && rest.empty())
      break;  // no arguments at all
    if (!first)
      out += u' ';
    AppendShellWord(out, arg);
  }
  return out;
}

// `out` is left untouched when the stat line cannot be read. After that the result is true even if
// the process ends before its identity is read, and those parts are then empty.
bool TProcReader::ReadSnapshot(qint32 pid, TProcSnapshot& out) const
{
  TProcStat stat;
  if (!ReadStat(pid, stat))
    return false;
  ApplyStat(out, stat);
  ReadIdentity(pid, out);
  return true;
}
