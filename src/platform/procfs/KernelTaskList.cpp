/*
 * Loads a BPF task iterator and turns its byte stream into one entry per process. Open() builds
 * the skeleton, hands it to FState and makes one trial Read(), so success means that a non-empty
 * list came through. Read() drains a fresh iterator into FBuffer, parses the records, then folds
 * the threads' run times into their processes. A read that fails on an open list leaves the
 * caller's vector at its former length and the cause in errno.
 */
#include "KernelTaskList.h"

// The skeleton's C wants the kernel's integer names and libbpf's headers.
#include <linux/types.h>
#include <bpf/libbpf.h>
#include <bpf/bpf.h>

#include "bpf/TaskListLayout.h"
#include "TaskList.skel.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <unistd.h>

// Read() copies the program's records byte for byte into TTaskEntry, so a field moved on one side
// only must stop the build.
static_assert(sizeof(wendle_task) == sizeof(TTaskEntry));
static_assert(offsetof(wendle_task, start_ns) == offsetof(TTaskEntry, StartNs));
static_assert(offsetof(wendle_task, rss_pages) == offsetof(TTaskEntry, ResidentPages));
static_assert(offsetof(wendle_task, threads) == offsetof(TTaskEntry, Threads));
static_assert(offsetof(wendle_task, comm) == offsetof(TTaskEntry, Comm));

struct TKernelTaskListState {
  wendle_task_list* Skel = nullptr;
};

namespace {
int Quiet(enum libbpf_print_level, const char*, va_list)
{
  return 0;
}
}  // namespace

TKernelTaskList::TKernelTaskList() = default;

TKernelTaskList::~TKernelTaskList()
{
  Close();
}

bool TKernelTaskList::Open(std::string& why)
{
  Close();
  libbpf_set_print(Quiet);
  auto state = std::make_unique<TKernelTaskListState>();
  // Takes errno (positive) and libbpf's results (negative) alike. The skeleton may still be null
  // here, which its destroy function accepts.
  const auto fail = [&](const char* what, int err) {
    why = std::string(what) + ": " + std::strerror(err < 0 ? -err : err);
    wendle_task_list__destroy(state->Skel);
    return false;
  };
  if (::access("/sys/kernel/btf/vmlinux", R_OK) != 0)
    return fail("the kernel has no BTF (/sys/kernel/btf/vmlinux)", errno);
  state->Skel = wendle_task_list__open();
  if (!state->Skel)
    return fail("opening the task list", errno);
  if (const int err = wendle_task_list__load(state->Skel))
    return fail("loading the task list", err);
  if (const int err = wendle_task_list__attach(state->Skel))
    return fail("making the task list's iterator", err);
  // Handed over before the probe, because Read() refuses without FState.
  FState = std::move(state);
  // The first read proves the kernel lets it be read.
  std::vector<TTaskEntry> probe;
  if (!Read(probe) || probe.empty()) {
    // Taken before Close(), whose calls may change errno.
    const int err = errno ? errno : ENOENT;
    Close();
    why = std::string("reading the task list: ") + std::strerror(err);
    return false;
  }
  return true;
}

void TKernelTaskList::Close()
{
  if (!FState)
    return;
  wendle_task_list__destroy(FState->Skel);
  FState.reset();
}

bool TKernelTaskList::Read(std::vector<TTaskEntry>& out)
{
  if (!FState)
    return false;
  const int fd = bpf_iter_create(bpf_link__fd(FState->Skel->links.wendle_tasks));
  if (fd < 0)
    return false;
  // The kernel fills a read with as many whole records as fit its buffer
  // (eight pages): a larger read takes them all.
  constexpr std::size_t kChunk = 64 * 1024;
  std::size_t size = 0;
  bool ok = true;
  for (;;) {
    // Keeps a whole chunk free past the bytes read: after a first read of 32768 bytes the buffer
    // grows to 98304. It keeps its size for the next call.
    if (FBuffer.size() < size + kChunk)
      FBuffer.resize(size + kChunk);
    const ssize_t n = ::read(fd, FBuffer.data() + size, kChunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0)
      break;
    size += std::size_t(n);
  }
  const int err = errno;
  ::close(fd);
  if (!ok) {
    errno = err;
    return false;
  }
  // Processes come in PID order, each thread of one as its own short
  // record (before or after it): its run time is added to its process's.
  const std::size_t first = out.size();
  std::size_t at = 0;
  while (at + 8 <= size) {
    // The second number tells the records apart: the mark in a thread's, the parent's PID in a
    // process's.
    std::int32_t head[2];
    std::memcpy(head, FBuffer.data() + at, sizeof head);
    if (head[1] == WENDLE_TASK_THREAD_MARK) {
      wendle_task_thread t;
      if (at + sizeof t > size)
        break;
      std::memcpy(&t, FBuffer.data() + at, sizeof t);
      at += sizeof t;
      // Held back until the list is complete, as the process's own record may still follow.
      FThreads.emplace_back(t.pid, t.runtime_ns);
      continue;
    }
    if (at + sizeof(TTaskEntry) > size)
      break;
    out.emplace_back();
    std::memcpy(static_cast<void*>(&out.back()), FBuffer.data() + at, sizeof(TTaskEntry));
    at += sizeof(TTaskEntry);
  }
  // Bytes left over mean a record cut short: what this call appended is taken back, and the
  // caller's earlier entries stay.
  if (at != size) {
    out.resize(first);
    FThreads.clear();
    errno = EPROTO;
    return false;
  }
  const auto byPid = [](const TTaskEntry& e, std::int32_t pid) { return e.Pid < pid; };
  for (const auto& [pid, runtime] : FThreads) {
    // The binary search relies on the PID order and starts at this call's entries. A thread whose
    // process is not in the list is left out.
    const auto it = std::lower_bound(out.begin() + std::ptrdiff_t(first), out.end(), pid, byPid);
    if (it != out.end() && it->Pid == pid)
      it->RunTimeNs += runtime;
  }
  FThreads.clear();
  return true;
}
