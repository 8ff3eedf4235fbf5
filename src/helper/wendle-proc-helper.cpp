// wendle-proc-helper: passes the kernel's process events to Wendle.
//
// The kernel's process programs (BPF) need CAP_BPF and CAP_PERFMON, the
// process connector CAP_NET_ADMIN. Wendle itself must never hold a
// capability (a Qt program loads plugins from paths its user controls), so
// this small program without Qt holds them instead: granted with
//   setcap cap_bpf,cap_perfmon,cap_net_admin+ep wendle-proc-helper
// it first clears its environment (libbpf reads variables of its own), then
// loads and attaches the programs built into it (nothing it reads changes
// them), drops every capability, sets NoNewPrivs and passes on what the
// programs wrote to their ring, read every 10 ms while records come (at
// once when a quarter of the ring waits). Its first record (Hello) says
// which feed serves. Where the kernel refuses the programs (no BTF, an
// older kernel, a seccomp filter or lockdown, a capability missing) it
// falls back to the connector:
// it opens and subscribes the connector, drops every capability, and writes
// one record per event to its standard output; whichever of its threads
// (one per processor) gets a processor first reads the events. For an exec the record
// carries what Wendle shows of the process, read from /proc as soon as the
// event is read (its stat, command line, user and, where the kernel lets
// its user read it, its executable's path), so that Wendle reads nothing
// again, nor too late for a short-lived process; for a fork its stat (it
// runs its parent's program). The record of an exit carries its wait
// status, as the connector gives it. It reads no arguments, no environment and no
// file outside /proc, and ends with its parent. A user other than root may
// run kMostHelpersPerUser of them at once; one more ends at its start.
//
// `wendle-proc-helper --probe` loads the programs, drops every capability,
// runs /bin/true and says on its standard output what the programs read of
// it; exit code 0 when they named it.
//
// Where /proc hides other users' processes (hidepid), the helper passes on
// only events of processes its user can see there: the connector would
// otherwise tell the PIDs, starts and ends of processes /proc keeps from them.
// Of another user's process it passes no more than /proc shows any user
// (MayLearnPrivateFields): the connector tells every exit status, which
// /proc keeps from all but the process's own user.
#include "platform/procfs/EventIdentity.h"
#include "platform/procfs/KernelProcEvents.h"
#include "platform/procfs/KernelTaskList.h"
#include "platform/procfs/ProcEventRecord.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <optional>
#include <unordered_map>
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

  int ProcFd() const { return FProc; }

private:
  bool Visible(std::int32_t pid) const
  {
    char name[16];
    std::snprintf(name, sizeof name, "%d", pid);
    struct stat st;
    return ::fstatat(FProc, name, &st, 0) == 0;
  }

public:
  bool Filtering() const { return FFiltering; }

private:
  int FProc = -1;
  bool FFiltering = false;
  std::unordered_set<std::int32_t> FShown;
};

// Whom each process runs as, so that an exit, which the kernel sends
// without an owner, is told only to whom /proc would tell it: learnt from
// /proc at the start, a fork inherits its parent's, an exec's read says its
// own (a set-user-ID program becomes root's). A process whose owner is not
// known counts as another user's.
class TProcessOwners {
public:
  void Start(int proc)
  {
    FProc = proc;
    const int fd = ::dup(proc);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir)
      return;
    while (const dirent* e = ::readdir(dir)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      char stat[32];
      std::snprintf(stat, sizeof stat, "%ld/stat", pid);
      struct stat st;
      if (*end == '\0' && pid > 0 && ::fstatat(proc, stat, &st, 0) == 0)
        FOwners[std::int32_t(pid)] = st.st_uid;
    }
    ::closedir(dir);
  }

  // Follows `e` (in the kernel's order) and says whom its process runs as.
  std::optional<std::uint32_t> Follow(const TRawProcEvent& e)
  {
    if (e.Pid != e.Tgid)
      return Of(e.Tgid);
    switch (e.What) {
    case TRawProcEvent::Fork:
      if (const auto parent = Of(e.Parent))
        FOwners[e.Tgid] = *parent;
      else
        FOwners.erase(e.Tgid);
      break;
    case TRawProcEvent::Exec:
      if (e.Identity.HasUserId) {
        FOwners[e.Tgid] = e.Identity.UserId;
      } else {
        // Read too late for its program: a zombie's /proc/PID still belongs
        // to whom it ran as (its files then belong to root).
        char name[16];
        std::snprintf(name, sizeof name, "%d", e.Tgid);
        struct stat st;
        if (::fstatat(FProc, name, &st, 0) == 0)
          FOwners[e.Tgid] = st.st_uid;
        else
          FOwners.erase(e.Tgid);
      }
      break;
    case TRawProcEvent::Exit: {
      const auto owner = Of(e.Tgid);
      FOwners.erase(e.Tgid);
      return owner;
    }
    default:
      return std::nullopt;
    }
    return Of(e.Tgid);
  }

private:
  std::optional<std::uint32_t> Of(std::int32_t pid) const
  {
    const auto it = FOwners.find(pid);
    return it == FOwners.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  }

  int FProc = -1;
  std::unordered_map<std::int32_t, std::uint32_t> FOwners;
};

// Takes one of the few places of its user (kMostHelpersPerUser; root has
// no bound): each helper holds a read lock on its own executable, which its
// user cannot release nor hold for another helper, and counts in
// /proc/locks the locks on it held by processes of its user. Counting after
// locking, the last of helpers started together sees all the others, so no
// more than the bound pass. Returns how many hold one (itself included), or
// -1 when that cannot be told.
int TakeUserPlace()
{
  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);  // kept open: closing it drops the lock
  struct stat self;
  flock lock{};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  if (fd < 0 || ::fstat(fd, &self) != 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
    return -1;
  FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks)
    return -1;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(self.st_dev), minor(self.st_dev),
                static_cast<unsigned long long>(self.st_ino));
  int held = 0;
  char line[256];
  while (std::fgets(line, sizeof line, locks)) {
    // "12: POSIX  ADVISORY  READ 3456 fe:00:789 0 0"; "12: -> ..." waits.
    char kind[16], mode[16], access[16], where[64];
    int pid = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %d %63s", kind, mode, access, &pid, where) != 5
        || std::strcmp(kind, "POSIX") != 0 || std::strcmp(where, file) != 0 || pid <= 0)
      continue;
    char dir[32];
    std::snprintf(dir, sizeof dir, "/proc/%d", pid);
    struct stat owner;
    if (::stat(dir, &owner) == 0 && owner.st_uid == ::getuid())
      ++held;
  }
  std::fclose(locks);
  return held;
}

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

// How late a thread may start on an event before every thread is woken
// at every event, and for how long after the last late start or exec read
// too late. A program of a millisecond must be read within it.
constexpr std::uint64_t kLateStartNs = 1000000;
constexpr std::uint64_t kAllWakeNs = 2000000000;

// Reads the connector and writes the records, from one thread per
// processor, each waiting in its own epoll set. On a busy machine a
// processor is often free for one of them long before the one a single
// thread waited on. Side by side, as an ordinary user, 1,000
// one-millisecond programs among 20 busy loops of other sessions on 2
// processors: named by path 99.9 and 99.7 % against 91.2 and 90.2 % with a
// single thread; threads not held to a processor 97.9 % where held ones gave
// 100 %.
//
// Waking every thread at every event costs the helper about 1.3 times its
// CPU time (side by side under a churn of 50 and of 500 programs a second),
// so while the threads serve in time only one is woken (the sets wait
// exclusively: an event wakes the first thread that waits, and the next
// event another while that one has not yet run or is serving). Once a
// thread starts late, or an exec's program had ended before a batch that
// waited too long was read, every thread wakes at every event for a while. Side by side, 1,000
// programs among 30 busy loops: named by path 98.5 to 99.7 % with one
// thread woken always, 99.5 to 99.9 % with all.
//
// Each thread wakes on the arrivals alone (edge triggered): one that finds
// another serving leaves it to that one, which serves again before it
// rests, and waits until it has.
class TServer {
public:
  TServer(int fd, TVisibleProcesses& visible) : FFd(fd), FVisible(visible) { FOwners.Start(visible.ProcFd()); }

  // An epoll set for each thread to come, or false. (A set whose thread
  // does not start has no waiter, which the kernel's wake-up passes over.)
  bool Watch(size_t threads)
  {
    for (size_t i = 0; i < threads; ++i) {
      const int set = epoll_create1(EPOLL_CLOEXEC);
      if (set < 0 || !Enter(set, threads == 1))
        return false;
      FSets.push_back(set);
    }
    return true;
  }

  // Serves from processor `cpu` (any, where negative), waiting in the
  // `index`th set; ends the helper when the connector fails or Wendle has
  // gone.
  [[noreturn]] void Serve(int cpu, size_t index)
  {
    if (cpu >= 0) {
      cpu_set_t cpus;
      CPU_ZERO(&cpus);
      CPU_SET(cpu, &cpus);
      sched_setaffinity(0, sizeof cpus, &cpus);
    }
    for (;;) {
      // The socket may hold events from before this thread waited.
      if (FWanted.fetch_add(1) == 0) {
        // Serves until the connector is found empty and no thread asked
        // meanwhile (what one asks for after the store is in what the next
        // round reads): an event that came during a batch woke another
        // thread, which may wait long for its processor.
        bool woken = true;
        do {
          FWanted.store(1);
          while (ServeBatch(woken))
            woken = false;
        } while (FWanted.fetch_sub(1) != 1);
        FWanted.notify_all();
      } else {
        // Waits for the batch to be served rather than in its set, which
        // would wake it at every event that comes meanwhile.
        for (int wanted; (wanted = FWanted.load()) != 0;)
          FWanted.wait(wanted);
      }
      epoll_event got;
      while (epoll_wait(FSets[index], &got, 1, -1) < 0)
        if (errno != EINTR)
          _exit(4);
    }
  }

private:
  // Joins the threads waiting on the connector: one of them woken per
  // event, or all.
  bool Enter(int set, bool all) const
  {
    epoll_event want{};
    want.events = EPOLLIN | EPOLLET | (all ? 0u : std::uint32_t(EPOLLEXCLUSIVE));
    return epoll_ctl(set, EPOLL_CTL_ADD, FFd, &want) == 0;
  }

  // Wakes every thread at every event until `until` (monotonic ns), or
  // one thread again once that has passed.
  void WakeAll(bool all, std::uint64_t until)
  {
    FAllUntil = until;
    if (all == FAll || FSets.size() < 2)
      return;
    FAll = all;
    for (const int set : FSets)
      if (epoll_ctl(set, EPOLL_CTL_DEL, FFd, nullptr) != 0 || !Enter(set, all))
        _exit(4);
  }

  // Reads what waits on the connector and writes its records, in order;
  // false when nothing waited. `woken`: the first batch since a thread
  // woke, whose start tells how promptly it got its processor.
  bool ServeBatch(bool woken)
  {
    FEvents.clear();
    if (!ReadProcConnector(FFd, FLastSeq, FEvents))
      _exit(5);
    if (FEvents.empty())
      return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // the clock of the events' times
    const std::uint64_t ns = std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
    const std::uint64_t first = FEvents.front().TimeNs;
    // (A clock behind the events', as in a time namespace of its own, tells
    // nothing: all wake then.)
    const bool behind = first != 0 && (ns < first || ns - first > kLateStartNs);
    size_t kept = 0;
    for (TRawProcEvent& e : FEvents)
      if (FVisible.Pass(e))  // in order: it follows each process's life
        FEvents[kept++] = std::move(e);
    FEvents.resize(kept);
    const size_t unnamed = ReadEventIdentities(FEvents);
    for (TRawProcEvent& e : FEvents)
      WithholdPrivateFields(e, FViewer, FOwners.Follow(e));
    // A program that had ended although its batch was read promptly was
    // only short (exec and exit in one batch): more threads would not have
    // named it, and a steady stream of such programs would keep them all
    // waking.
    const bool late = behind && (woken || unnamed > 0);
    if (late)
      WakeAll(true, ns + kAllWakeNs);
    else if (FAll && ns > FAllUntil)
      WakeAll(false, 0);
    FRecords.clear();
    for (const TRawProcEvent& e : FEvents)
      EncodeProcEventRecord(e, FRecords);
    if (!FRecords.empty() && !WriteAll(FRecords.data(), FRecords.size()))
      _exit(0);  // Wendle has gone
    return true;
  }

  const int FFd;
  TVisibleProcesses& FVisible;
  TProcessOwners FOwners;
  const std::uint32_t FViewer = ::getuid();
  std::vector<int> FSets;  // one per thread, made before any thread serves
  // Threads that woke to serve and have not yet been served: only the one
  // that raised it from 0 serves, so records keep the kernel's order, and
  // what follows is its alone.
  std::atomic<int> FWanted{0};
  bool FAll = false;
  std::uint64_t FAllUntil = 0;
  std::vector<std::int64_t> FLastSeq;
  std::vector<TRawProcEvent> FEvents;
  std::string FRecords;
};

// How long a batch gathers once records come to an empty ring.
constexpr int kKernelPauseMs = 10;

bool WriteHello(std::int32_t feed)
{
  TRawProcEvent hello;
  hello.What = TRawProcEvent::Hello;
  hello.Pid = feed;
  std::string records;
  EncodeProcEventRecord(hello, records);
  return WriteAll(records.data(), records.size());
}

// Answers Wendle's requests for the kernel's task list (on the helper's
// standard input, where that is a pipe from Wendle): what the programs
// wrote before goes first, so that the list follows every event before it.
// It passes on only processes whose stat its user may read in /proc (all,
// but where hidepid keeps others' from the user): a stat is what any user
// reads of another user's process.
class TTaskRequests {
public:
  TTaskRequests(TKernelTaskList& list, int proc) : FList(list), FProc(proc)
  {
    struct stat in;
    // Answered even where the list could not load (empty: Wendle then
    // stops asking).
    FOn = ::fstat(STDIN_FILENO, &in) == 0 && S_ISFIFO(in.st_mode);
    if (FOn)
      ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    // PID 1's stat is anyone's to read unless /proc hides others'.
    FFiltering = ::faccessat(proc, "1/stat", R_OK, 0) != 0;
  }
  bool On() const { return FOn; }

  // Takes the requests waiting; false when Wendle asks no more (or the
  // pipe failed). `asked`: the number of the last request, 0 if none came.
  bool Take(std::uint32_t& asked)
  {
    asked = 0;
    for (;;) {
      char buf[64];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        return errno == EAGAIN;
      if (n == 0)
        return false;
      FPending.append(buf, size_t(n));
      while (FPending.size() >= sizeof asked) {
        std::memcpy(&asked, FPending.data(), sizeof asked);
        FPending.erase(0, sizeof asked);
      }
    }
  }

  // Appends the list numbered `seq` to `out`.
  void Answer(std::uint32_t seq, std::string& out)
  {
    FEntries.clear();
    // A list the kernel refused goes empty (a real one never is): Wendle
    // reads /proc then.
    if (!FList.Read(FEntries))
      FEntries.clear();
    if (FFiltering) {
      size_t kept = 0;
      for (const TTaskEntry& e : FEntries) {
        char name[32];
        std::snprintf(name, sizeof name, "%d/stat", e.Pid);
        if (::faccessat(FProc, name, R_OK, 0) == 0)
          FEntries[kept++] = e;
      }
      FEntries.resize(kept);
    }
    const TTaskListHead head{kTaskListMagic, seq, std::uint32_t(FEntries.size()), 0};
    out.append(reinterpret_cast<const char*>(&head), sizeof head);
    out.append(reinterpret_cast<const char*>(FEntries.data()), FEntries.size() * sizeof(TTaskEntry));
  }

private:
  TKernelTaskList& FList;
  const int FProc;
  bool FOn = false;
  bool FFiltering = false;
  std::string FPending;
  std::vector<TTaskEntry> FEntries;
};

// Passes on what the kernel's programs write, until Wendle goes.
int ServeKernel(TKernelProcEvents& kernel, TKernelTaskList& list)
{
  if (!DropCapabilities()) {
    std::perror("wendle-proc-helper: dropping privileges");
    return 3;
  }
  TVisibleProcesses visible;
  if (!visible.Start()) {
    std::perror("wendle-proc-helper: /proc");
    return 6;
  }
  TTaskRequests requests(list, visible.ProcFd());
  const int waits = epoll_create1(EPOLL_CLOEXEC);
  epoll_event want{};
  want.events = EPOLLIN;
  want.data.u32 = 0;
  if (waits < 0 || epoll_ctl(waits, EPOLL_CTL_ADD, kernel.WaitFd(), &want) != 0) {
    std::perror("wendle-proc-helper: epoll");
    return 4;
  }
  want.data.u32 = 1;
  bool asking = requests.On() && epoll_ctl(waits, EPOLL_CTL_ADD, STDIN_FILENO, &want) == 0;
  if (!WriteHello(kHelloKernel))
    return 0;
  const std::uint32_t viewer = ::getuid();
  std::vector<TRawProcEvent> events;
  std::string records;
  // Reads the ring and writes its records.
  const auto pass = [&] {
    events.clear();
    if (!kernel.Read(events))
      return false;
    for (TRawProcEvent& e : events) {
      // Under hidepid only the user's own processes are seen.
      if (visible.Filtering() && e.What != TRawProcEvent::Overflow && !(e.HasOwner && e.Owner == viewer))
        continue;
      WithholdPrivateFields(e, viewer, e.HasOwner ? std::optional<std::uint32_t>(e.Owner) : std::nullopt);
      EncodeProcEventRecord(e, records);
    }
    return true;
  };
  for (;;) {
    epoll_event got[2];
    const int n = epoll_wait(waits, got, 2, -1);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return 4;
    }
    bool ring = false, asked = false;
    for (int i = 0; i < n; ++i)
      (got[i].data.u32 == 0 ? ring : asked) = true;
    records.clear();
    std::uint32_t seq = 0;
    if (asked && asking && !requests.Take(seq)) {
      // Wendle asks no more (its end of the pipe closed): events go on.
      epoll_ctl(waits, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
      asking = false;
    }
    if (ring && !seq) {
      // Records came to an empty ring: the rest of a burst gathers before
      // the batch is read, unless a quarter of the ring waits already.
      kernel.TakeWakeUp();
      epoll_event more;
      while (epoll_wait(kernel.WaitFd(), &more, 1, kKernelPauseMs) < 0 && errno == EINTR) {
      }
    }
    if ((ring || seq) && !pass())
      return 5;
    if (seq)
      requests.Answer(seq, records);
    if (!records.empty() && !WriteAll(records.data(), records.size()))
      return 0;  // Wendle has gone
  }
}

// Runs /bin/true under the programs and says what they read of it.
int Probe(TKernelProcEvents& kernel, TKernelTaskList* list, const std::string& listWhy)
{
  std::printf("wendle-proc-helper: kernel feed: programs loaded and attached to %s\n", TKernelProcEvents::Attached());
  if (!DropCapabilities()) {
    std::perror("wendle-proc-helper: dropping privileges");
    return 3;
  }
  std::printf("wendle-proc-helper: every capability dropped, no new privileges\n");
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    char* argv[] = {const_cast<char*>("true"), const_cast<char*>("wendle-probe"), nullptr};
    char* envp[] = {nullptr};
    execve("/bin/true", argv, envp);
    _exit(127);
  }
  if (child < 0) {
    std::perror("wendle-proc-helper: fork");
    return 4;
  }
  int status = 0;
  waitpid(child, &status, 0);
  bool forked = false, exited = false;
  TRawProcEvent exec;
  std::vector<TRawProcEvent> events;
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    epoll_event got;
    epoll_wait(kernel.WaitFd(), &got, 1, 100);
    events.clear();
    if (!kernel.Read(events))
      return 5;
    for (TRawProcEvent& e : events) {
      if (e.Tgid != child)
        continue;
      forked |= e.What == TRawProcEvent::Fork;
      exited |= e.What == TRawProcEvent::Exit;
      if (e.What == TRawProcEvent::Exec)
        exec = std::move(e);
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
  } while (!exited && now.tv_sec - start.tv_sec < 5);
  std::string args = exec.Identity.Cmdline;
  for (char& c : args)
    if (c == '\0')
      c = ' ';
  std::printf("wendle-proc-helper: probe %d: fork %s, exec of %s as %s (arguments: %s), exit %s\n", int(child),
              forked ? "seen" : "not seen", exec.Identity.ExePath.empty() ? "?" : exec.Identity.ExePath.c_str(),
              exec.Identity.ExecFile.empty() ? "?" : exec.Identity.ExecFile.c_str(), args.c_str(),
              exited ? "seen" : "not seen");
  const bool named = forked && exited && exec.Identity.ExecFile == "/bin/true" && !exec.Identity.ExePath.empty()
      && exec.Identity.Cmdline == std::string("true\0wendle-probe\0", 18);
  if (list) {
    // Read as a scan reads it, without a capability left.
    std::vector<TTaskEntry> tasks;
    const bool read = list->Read(tasks);
    const bool self = std::any_of(tasks.begin(), tasks.end(), [](const TTaskEntry& t) { return t.Pid == getpid(); });
    std::printf("wendle-proc-helper: task list: %s (%zu processes, this one %s)\n", read ? "read" : "NOT read",
                tasks.size(), self ? "among them" : "NOT among them");
  } else {
    std::printf("wendle-proc-helper: task list refused: %s\n", listWhy.c_str());
  }
  std::printf("wendle-proc-helper: probe %s\n", named ? "named" : "NOT named");
  return named ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
  const bool probe = argc == 2 && std::strcmp(argv[1], "--probe") == 0;
  if (argc > 1 && !probe) {
    std::fprintf(stderr, "usage: wendle-proc-helper [--probe]\n");
    return 2;
  }
  // Nothing of the caller's reaches libbpf or the C library.
  clearenv();
  if (!probe) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
      return 1;  // the parent is gone already
  }
  signal(SIGPIPE, SIG_IGN);

  if (::getuid() != 0) {
    const int held = TakeUserPlace();
    if (held < 0) {
      std::perror("wendle-proc-helper: counting this user's helpers");
      return 8;
    }
    if (held > kMostHelpersPerUser) {
      std::fprintf(stderr, "wendle-proc-helper: %d helpers of this user run already, the most one user may run\n",
                   kMostHelpersPerUser);
      return kHelperExitTooMany;
    }
  }

  TKernelProcEvents kernel;
  std::string why;
  if (kernel.Open(why)) {
    // Loaded while the capabilities last; read after, from its link.
    TKernelTaskList list;
    std::string listWhy;
    const bool listed = list.Open(listWhy);
    if (probe)
      return Probe(kernel, listed ? &list : nullptr, listWhy);
    return ServeKernel(kernel, list);
  }
  std::fprintf(probe ? stdout : stderr, "wendle-proc-helper: kernel feed refused: %s\n", why.c_str());
  if (probe) {
    // The self-check shows what libbpf said before it gave up, as it said it.
    for (const std::string& line : kernel.LibbpfSaid())
      std::printf("wendle-proc-helper: libbpf said: %s\n", line.c_str());
    return 2;
  }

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
  // reach Wendle.
  if (!WriteHello(kHelloConnector))
    return 0;

  // Started only now: a thread starts with its creator's capabilities and
  // time slice.
  TServer server(fd, visible);
  const std::vector<int> cpus = ServingProcessors();
  if (!server.Watch(cpus.size())) {
    std::perror("wendle-proc-helper: epoll");
    return 4;
  }
  std::vector<std::thread> others;
  for (size_t i = 1; i < cpus.size(); ++i) {
    try {
      others.emplace_back([&server, cpu = cpus[i], i] { server.Serve(cpu, i); });
    } catch (const std::system_error&) {
      break;  // fewer threads serve as well, if later
    }
  }
  server.Serve(cpus[0], 0);
}
