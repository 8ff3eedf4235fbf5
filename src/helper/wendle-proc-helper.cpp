// wendle-proc-helper: passes the kernel's process events to Wendle.
//
// The process connector needs CAP_NET_ADMIN. Wendle itself must never hold a
// capability (a Qt program loads plugins from paths its user controls), so
// this small program without Qt holds it instead: granted with
//   setcap cap_net_admin+ep wendle-proc-helper
// it opens and subscribes the connector, drops every capability, and writes
// one record per event to its standard output; whichever of its threads
// (one per processor) gets a processor first reads the events. For an exec the record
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
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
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
  // The kernel's struct sched_attr (its first version); the C library of
  // the day has none, and the kernel's header clashes with <sched.h>.
  struct {
    std::uint32_t size, sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime, sched_deadline, sched_period;
  } attr{};
  attr.size = sizeof attr;
  attr.sched_policy = SCHED_OTHER;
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

// How many threads wait for events at most.
constexpr size_t kMaxServingThreads = 4;

// The processors to wait on, one thread each: every one the helper may run
// on, each thread held to its own. On a machine with more, kMaxServingThreads
// threads that the kernel places (it wakes a thread on an idle processor
// where there is one); -1 for a thread not held.
std::vector<int> ServingProcessors()
{
  std::vector<int> cpus;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return {-1};
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed))
      cpus.push_back(c);
  if (cpus.empty() || cpus.size() > kMaxServingThreads)
    cpus.assign(cpus.empty() ? 1 : kMaxServingThreads, -1);
  return cpus;
}

// Reads the connector and writes the records, from one thread per
// processor. The kernel wakes every thread that waits on the socket; the
// first one that gets its processor reads the batch, and the others find
// it taken. On a busy machine a processor is often free for one of them
// long before the one a single thread waited on. Side by side, as an
// ordinary user, 1,000 one-millisecond programs among 20 busy loops of
// other sessions on 2 processors: named by path 99.9 and 99.7 % against
// 91.2 and 90.2 % with a single thread; threads not held to a processor
// 97.9 % where held ones gave 100 %. It costs a wake-up per thread and
// batch (about 1.4 times the helper's CPU time). One thread at a time
// reads and writes, so the records keep the kernel's order.
class TServer {
public:
  TServer(int fd, TVisibleProcesses& visible) : FFd(fd), FVisible(visible) {}

  // Serves from processor `cpu` (any, where negative); ends the helper
  // when the connector fails or Wendle has gone.
  [[noreturn]] void Serve(int cpu)
  {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    std::vector<TRawProcEvent> events;
    std::string records;
    for (;;) {
      pollfd p{FFd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0) {
        if (errno == EINTR)
          continue;
        _exit(4);
      }
      std::lock_guard lock(FServing);
      events.clear();
      if (!ReadProcConnector(FFd, FLastSeq, events))
        _exit(5);
      size_t kept = 0;
      for (TRawProcEvent& e : events)
        if (FVisible.Pass(e))  // in order: it follows each process's life
          events[kept++] = std::move(e);
      events.resize(kept);
      ReadEventIdentities(events);
      records.clear();
      for (const TRawProcEvent& e : events)
        EncodeProcEventRecord(e, records);
      if (!records.empty() && !WriteAll(records.data(), records.size()))
        _exit(0);  // Wendle has gone
    }
  }

private:
  const int FFd;
  TVisibleProcesses& FVisible;
  std::mutex FServing;  // one batch at a time, read and written in order
  std::vector<std::int64_t> FLastSeq;
};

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

  // Started only now: a thread starts with its creator's capabilities and
  // time slice.
  TServer server(fd, visible);
  const std::vector<int> cpus = ServingProcessors();
  std::vector<std::thread> others;
  for (size_t i = 1; i < cpus.size(); ++i) {
    try {
      others.emplace_back([&server, cpu = cpus[i]] { server.Serve(cpu); });
    } catch (const std::system_error&) {
      break;  // fewer threads serve as well, if later
    }
  }
  server.Serve(cpus[0]);
}
