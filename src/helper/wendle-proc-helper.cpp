// wendle-proc-helper: passes the kernel's process events to Wendle.
//
// The process connector needs CAP_NET_ADMIN. Wendle itself must never hold a
// capability (a Qt program loads plugins from paths its user controls), so
// this small program without Qt holds it instead: granted with
//   setcap cap_net_admin+ep wendle-proc-helper
// it opens and subscribes the connector, drops every capability, and writes
// one record per event to its standard output. For an exec the record
// carries what Wendle shows of the process, read from /proc as soon as the
// event is read (its stat, command line, user and, where the kernel lets
// its user read it, its executable's path), so that Wendle reads nothing
// again, nor too late for a short-lived process; for a fork its stat (it
// runs its parent's program). The record of an exit carries its wait
// status, as the connector gives it. It reads no arguments, no environment and no
// file outside /proc, and ends with its parent.
//
// Where /proc hides other users' processes (hidepid), the helper passes on
// only events of processes its user can see there: the connector would
// otherwise tell the PIDs, starts and ends of processes /proc keeps from them.
#include "platform/procfs/EventIdentity.h"
#include "platform/procfs/ProcEventRecord.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/sched.h>
#include <linux/sched/types.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// The receive buffer, which the kernel accounts twice (4 MiB of socket
// memory per helper). The storm bench, bursts of 1,000 programs every 5 ms
// on a loaded machine, side by side: 5 overflows a run at 256 KiB, 4 at
// 512 KiB, 3 at 1 MiB, none at this size; bursts of 50 every 20 ms none at
// any. An overflow is reconciled by a scan. More would let any user who
// may run the helper pin kernel memory.
constexpr int kReceiveBufferBytes = 2 << 20;

// Which events the helper's user may learn of.
class TVisibleProcesses {
public:
  // Call after the capabilities are gone: visibility is then the user's.
  bool Start()
  {
    FProc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FProc < 0)
      return false;
    // PID 1 always exists; when the user cannot see it, /proc hides others.
    FFiltering = !Visible(1);
    if (FFiltering) {
      const int fd = ::dup(FProc);
      DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
      if (!dir)
        return false;
      while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end == '\0' && pid > 0)
          FShown.insert(std::int32_t(pid));
      }
      ::closedir(dir);
    }
    return true;
  }

  // Whether to pass the event on. A process hidden from the user, or gone
  // before it could be checked, is never reported; its end is reported only
  // when its start was.
  bool Pass(const TRawProcEvent& e)
  {
    if (!FFiltering || e.What == TRawProcEvent::Overflow)
      return true;
    const bool process = e.Pid == e.Tgid;
    switch (e.What) {
    case TRawProcEvent::Fork:
    case TRawProcEvent::Exec:
      if (!process)
        return FShown.count(e.Tgid) > 0;
      // An exec may hide a process (a set-user-ID program): look again.
      if (Visible(e.Tgid)) {
        FShown.insert(e.Tgid);
        return true;
      }
      FShown.erase(e.Tgid);
      return false;
    case TRawProcEvent::Exit:
      if (!process)
        return FShown.count(e.Tgid) > 0;
      return FShown.erase(e.Tgid) > 0;
    default:
      return false;
    }
  }

private:
  bool Visible(std::int32_t pid) const
  {
    char name[16];
    std::snprintf(name, sizeof name, "%d", pid);
    struct stat st;
    return ::fstatat(FProc, name, &st, 0) == 0;
  }

  int FProc = -1;
  bool FFiltering = false;
  std::unordered_set<std::int32_t> FShown;
};

bool DropCapabilities()
{
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[2] = {};
  return syscall(SYS_capset, &header, data) == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

// A short time slice: the kernel (EEVDF, 6.12 on; older ones ignore it)
// lets a task woken with a shorter slice run before the busy tasks of the
// moment, so the helper reads a process before it ends. It asks for no more
// CPU time, and any process may ask it for itself. Tried side by side in
// bursts of short programs on a loaded machine and left out: reading the
// exe links of a whole batch first (no better), a session of its own (a
// scheduling group apart from Wendle's) and spinning briefly after a batch
// for the exec that follows a fork (both worse). What is lost is lost while the
// helper waits for a processor: a program's exe link and command line go
// with its memory at its exit, and the zombie keeps only stat and comm.
void AskForShortSlice()
{
  sched_attr attr{};
  attr.size = sizeof attr;
  attr.sched_policy = SCHED_NORMAL;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  attr.sched_nice = errno == 0 ? nice : 0;
  attr.sched_runtime = 100000;  // ns: the shortest the kernel takes
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

bool WriteAll(const void* data, size_t size)
{
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

int main()
{
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1)
    return 1;  // the parent is gone already
  signal(SIGPIPE, SIG_IGN);

  const int fd = OpenProcConnector(kReceiveBufferBytes);
  if (fd < 0) {
    std::perror("wendle-proc-helper: process connector");
    return 2;
  }
  if (!DropCapabilities()) {
    std::perror("wendle-proc-helper: dropping privileges");
    return 3;
  }
  AskForShortSlice();
  TVisibleProcesses visible;
  if (!visible.Start()) {
    std::perror("wendle-proc-helper: /proc");
    return 6;
  }

  // The first record says the subscription stands: events from here on
  // reach Wendle. (An overflow record: whatever came before is not known.)
  TRawProcEvent ready;
  ready.What = TRawProcEvent::Overflow;
  std::string records;
  EncodeProcEventRecord(ready, records);
  if (!WriteAll(records.data(), records.size()))
    return 0;

  std::vector<std::int64_t> lastSeq;
  std::vector<TRawProcEvent> events;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR)
        continue;
      return 4;
    }
    events.clear();
    if (!ReadProcConnector(fd, lastSeq, events))
      return 5;
    size_t kept = 0;
    for (TRawProcEvent& e : events)
      if (visible.Pass(e))  // in order: it follows each process's life
        events[kept++] = std::move(e);
    events.resize(kept);
    ReadEventIdentities(events);
    records.clear();
    for (const TRawProcEvent& e : events)
      EncodeProcEventRecord(e, records);
    if (!records.empty() && !WriteAll(records.data(), records.size()))
      return 0;  // Wendle has gone
  }
}
