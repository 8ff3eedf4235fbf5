#include "KernelProcEvents.h"

// The skeleton's C wants the kernel's integer names and libbpf's headers.
#include <linux/types.h>
#include <bpf/libbpf.h>
#include <bpf/bpf.h>

#include "LibbpfMessages.h"
#include "bpf/ProcEventLayout.h"
#include "ProcEvents.skel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

struct TKernelProcEventsState {
  wendle_proc* Skel = nullptr;
  ring_buffer* Ring = nullptr;
  int WaitFd = -1;
  std::uint64_t DroppedSeen = 0;
  std::vector<TRawProcEvent>* Out = nullptr;
  bool Malformed = false;
};

namespace {
// /proc's start times count clock ticks (USER_HZ, 100 a second on Linux)
// since boot, as start_boottime does nanoseconds.
constexpr std::uint64_t kNsPerProcTick = 10000000;

// Names kept from the file up ("true\0bin\0usr\0") as a path from the root.
std::string PathFromNames(const char* names, std::size_t size, bool leadingSlash = true)
{
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t end = std::find(names + at, names + size, '\0') - names;
    if (end > at)
      parts.emplace_back(names + at, end - at);
    at = end + 1;
  }
  std::string path;
  for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
    path += '/';
    path.append(p->data(), p->size());
  }
  if (path.empty() && leadingSlash)
    path = "/";
  return path;
}

int Sample(void* ctx, void* data, size_t size)
{
  auto* state = static_cast<TKernelProcEventsState*>(ctx);
  TRawProcEvent e;
  if (!TKernelProcEvents::Decode(data, size, e)) {
    state->Malformed = true;
    return -1;  // stops the read
  }
  state->Out->push_back(std::move(e));
  return 0;
}

// libbpf's messages after the programs load are chatter for a terminal the
// window has not got; while they load, they are kept (TLibbpfMessages).
int Quiet(enum libbpf_print_level, const char*, va_list)
{
  return 0;
}
}  // namespace

TKernelProcEvents::TKernelProcEvents() = default;

TKernelProcEvents::~TKernelProcEvents()
{
  Close();
}

bool TKernelProcEvents::Open(std::string& why, std::uint32_t ringBytes)
{
  Close();
  libbpf_set_print(Quiet);
  FLibbpfSaid.clear();
  TLibbpfMessages said;
  auto state = std::make_unique<TKernelProcEventsState>();
  const auto fail = [&](const char* what, int err) {
    why = std::string(what) + ": " + std::strerror(err < 0 ? -err : err);
    // errno says little where the verifier or a policy refused: libbpf
    // says which.
    if (const std::string cause = said.Decisive(); !cause.empty())
      why += " (" + cause + ")";
    FLibbpfSaid.assign(said.Lines().begin(), said.Lines().end());
    if (state->Ring)
      ring_buffer__free(state->Ring);
    if (state->WaitFd >= 0)
      ::close(state->WaitFd);
    wendle_proc__destroy(state->Skel);
    return false;
  };
  if (::access("/sys/kernel/btf/vmlinux", R_OK) != 0)
    return fail("the kernel has no BTF (/sys/kernel/btf/vmlinux)", errno);
  state->Skel = wendle_proc__open();
  if (!state->Skel)
    return fail("opening the programs", errno);
  const int cpus = libbpf_num_possible_cpus();
  if (cpus <= 0)
    return fail("counting the processors", cpus);
  if (const int err = bpf_map__set_max_entries(state->Skel->maps.scratch, unsigned(cpus)))
    return fail("sizing the programs' room", err);
  if (const int err = bpf_map__set_max_entries(state->Skel->maps.events, ringBytes))
    return fail("sizing the ring", err);
  state->Skel->rodata->ring_bytes = ringBytes;
  if (const int err = wendle_proc__load(state->Skel))
    return fail("loading the programs", err);
  if (const int err = wendle_proc__attach(state->Skel))
    return fail("attaching the programs", err);
  state->Ring = ring_buffer__new(bpf_map__fd(state->Skel->maps.events), Sample, state.get(), nullptr);
  if (!state->Ring)
    return fail("mapping the ring", errno);
  state->WaitFd = epoll_create1(EPOLL_CLOEXEC);
  if (state->WaitFd < 0)
    return fail("epoll", errno);
  epoll_event want{};
  want.events = EPOLLIN | EPOLLET;
  if (epoll_ctl(state->WaitFd, EPOLL_CTL_ADD, bpf_map__fd(state->Skel->maps.events), &want) != 0)
    return fail("epoll", errno);
  FState = std::move(state);
  return true;
}

void TKernelProcEvents::Close()
{
  if (!FState)
    return;
  ring_buffer__free(FState->Ring);
  if (FState->WaitFd >= 0)
    ::close(FState->WaitFd);
  wendle_proc__destroy(FState->Skel);
  FState.reset();
}

bool TKernelProcEvents::IsOpen() const
{
  return FState != nullptr;
}

int TKernelProcEvents::WaitFd() const
{
  return FState ? FState->WaitFd : -1;
}

void TKernelProcEvents::TakeWakeUp()
{
  epoll_event got;
  if (FState)
    while (epoll_wait(FState->WaitFd, &got, 1, 0) > 0) {
    }
}

bool TKernelProcEvents::Read(std::vector<TRawProcEvent>& out)
{
  if (!FState)
    return false;
  // The wake-up is taken first: records that come after the read wake
  // the reader again, those before are read now.
  TakeWakeUp();
  FState->Out = &out;
  const int n = ring_buffer__consume(FState->Ring);
  FState->Out = nullptr;
  if (FState->Malformed || (n < 0 && n != -EINTR))
    return false;
  const std::uint64_t dropped = __atomic_load_n(&FState->Skel->bss->dropped, __ATOMIC_RELAXED);
  if (dropped != FState->DroppedSeen) {
    TRawProcEvent lost;
    lost.What = TRawProcEvent::Overflow;
    // What the programs counted as finding the ring full: the loss's size.
    lost.Lost = std::uint32_t(std::min<std::uint64_t>(dropped - FState->DroppedSeen, UINT32_MAX));
    FState->DroppedSeen = dropped;
    out.push_back(lost);
  }
  return true;
}

bool TKernelProcEvents::Decode(const void* data, std::size_t size, TRawProcEvent& out)
{
  wendle_proc_event h;
  if (size < sizeof h)
    return false;
  std::memcpy(&h, data, sizeof h);
  const std::size_t texts = std::size_t(h.file_len) + h.exe_len + h.args_len + h.cwd_len + h.cgroup_len;
  if (sizeof h + texts != size || h.pid <= 0 || h.parent < 0 || h.file_len > WENDLE_EV_FILE_MAX
      || h.exe_len > WENDLE_EV_EXE_MAX || h.args_len > WENDLE_EV_ARGS_MAX || h.cwd_len > WENDLE_EV_CWD_MAX
      || h.cgroup_len > WENDLE_EV_CGROUP_MAX)
    return false;
  out = TRawProcEvent();
  switch (h.kind) {
  case WENDLE_EV_FORK:
    out.What = TRawProcEvent::Fork;
    break;
  case WENDLE_EV_EXEC:
    out.What = TRawProcEvent::Exec;
    break;
  case WENDLE_EV_EXIT:
    out.What = TRawProcEvent::Exit;
    break;
  default:
    return false;
  }
  if (h.kind != WENDLE_EV_EXEC && (h.file_len || h.exe_len || h.args_len || h.cwd_len))
    return false;
  out.Pid = out.Tgid = h.pid;
  out.Parent = h.parent;
  out.Cpu = h.cpu;
  out.TimeNs = h.time_ns;
  out.Vfork = out.What == TRawProcEvent::Fork && (h.flags & WENDLE_EV_VFORK) != 0;
  out.HasOwner = true;
  out.Owner = h.uid;
  if (out.What == TRawProcEvent::Exit) {
    out.ExitStatus = std::uint16_t(h.status);
    return h.cgroup_len == 0;
  }
  const char* text = static_cast<const char*>(data) + sizeof h;
  TProcIdentity& id = out.Identity;
  id.Kernel = true;
  id.StartTicks = h.start_ns / kNsPerProcTick;
  if (id.StartTicks == 0)
    id.StartTicks = 1;  // a process of the boot's first 10 ms: known all the same
  id.Comm.assign(h.comm, strnlen(h.comm, sizeof h.comm));
  id.HasUserId = true;
  id.UserId = h.uid;
  id.ExecFile.assign(text, h.file_len);
  text += h.file_len;
  if (!(h.flags & WENDLE_EV_EXE_CUT) && h.exe_len)
    id.ExePath = PathFromNames(text, h.exe_len);
  text += h.exe_len;
  id.Cmdline.assign(text, h.args_len);
  id.CmdlineCut = (h.flags & WENDLE_EV_ARGS_CUT) != 0;
  text += h.args_len;
  // Only an exec's record names the directory (no names: the root); a
  // fork's carries none: unknown, not the root.
  if (!(h.flags & WENDLE_EV_CWD_CUT) && h.kind == WENDLE_EV_EXEC)
    id.Cwd = PathFromNames(text, h.cwd_len);
  text += h.cwd_len;
  if (!(h.flags & WENDLE_EV_CGROUP_CUT))
    id.Cgroup = PathFromNames(text, h.cgroup_len);
  return true;
}
