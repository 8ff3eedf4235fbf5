#pragma once
// The kernel's task list (bpf/TaskList.bpf.c): every process the kernel has
// now, read through a BPF task iterator in a few reads instead of one read
// of /proc/PID/stat each. Plain C++ without Qt, shared by the scan in this
// process and the capture helper.
//
// Contract:
// - Open() loads the program built into this executable and makes its
//   iterator link. It returns false, with the reason in `why`, where the
//   kernel refuses (no BTF, older than 5.17, no CAP_BPF and CAP_PERFMON, a
//   seccomp filter or lockdown refusing bpf()). Once open, every capability
//   may be dropped: each Read() makes a new iterator from the link, which
//   needs none.
// - Read() gives one entry per thread group the kernel has (kernel threads
//   too: Flags has PF_KTHREAD), in PID order; false where the kernel
//   refused the read (then nothing is appended).
// - The PIDs are the initial PID namespace's: use it only where /proc shows
//   that namespace.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One process as the task list gives it; the layout of the program's
// record (bpf/TaskListLayout.h), also what the helper passes on.
struct TTaskEntry {
  std::int32_t Pid = 0;
  std::int32_t Parent = 0;
  std::uint64_t StartNs = 0;  // CLOCK_BOOTTIME
  std::uint64_t RunTimeNs = 0;  // all its threads, the ended ones too
  std::uint64_t VirtualPages = 0;
  std::int64_t ResidentPages = 0;
  std::uint32_t Flags = 0;
  std::int32_t KernelPriority = 0;  // /proc's priority + 100
  std::uint32_t Threads = 0;
  std::uint32_t Reserved = 0;
  char Comm[16] = {};

  // Its start as /proc's stat gives it: clock ticks (USER_HZ, 100 a
  // second) since boot.
  std::uint64_t StartTicks() const { return StartNs / 10000000u; }
  bool IsKernelThread() const { return (Flags & 0x00200000u) != 0; }  // PF_KTHREAD
};
static_assert(sizeof(TTaskEntry) == 72, "the program's record");

// How the capture helper passes a task list on its standard output, among
// its event records: this head, then Count entries. Wendle asks for one by
// writing a number (4 bytes) to the helper's standard input; the list
// carries the last number asked for.
struct TTaskListHead {
  std::uint32_t Magic;
  std::uint32_t Seq;
  std::uint32_t Count;
  std::uint32_t Reserved;  // 0
};
constexpr std::uint32_t kTaskListMagic = 0x4C545057;  // "WPTL"
constexpr std::uint32_t kMostTaskEntries = 1u << 22;  // pid_max's bound

struct TKernelTaskListState;

class TKernelTaskList {
public:
  TKernelTaskList();
  ~TKernelTaskList();
  TKernelTaskList(const TKernelTaskList&) = delete;
  TKernelTaskList& operator=(const TKernelTaskList&) = delete;

  bool Open(std::string& why);
  void Close();
  bool IsOpen() const { return FState != nullptr; }
  bool Read(std::vector<TTaskEntry>& out);

private:
  std::unique_ptr<TKernelTaskListState> FState;
  std::vector<char> FBuffer;
  std::vector<std::pair<std::int32_t, std::uint64_t>> FThreads;
};
