#pragma once
// The kernel's process programs (bpf/ProcEvents.bpf.c) loaded, attached
// and read: plain C++ without Qt, shared by the kernel feed in this process
// and the capture helper.
//
// Contract:
// - Open() loads the programs built into this executable (nothing read
//   from files or the environment changes them), attaches them to the
//   tracepoints sched_process_fork/exec/exit and maps the ring. It returns
//   false, with the reason in `why`, where the kernel refuses any of it (no
//   BTF, a kernel older than 5.17, no CAP_BPF and CAP_PERFMON, a seccomp
//   filter or lockdown refusing bpf()), with libbpf's decisive line in
//   brackets where it said one; LibbpfSaid() then holds its last lines
//   (LibbpfMessages.h). Nothing of libbpf's is printed. Once open, every
//   capability may be dropped: reading needs only the mapping.
// - WaitFd() becomes readable when the reader should read: when records
//   come to an empty ring, or a quarter of the ring waits (edge triggered:
//   Read() makes it wait for the next such moment).
// - Read() appends the records waiting, in the ring's order, as events:
//   processes only (a thread's fork or exit never comes), Pid = Tgid; an
//   exec's identity as the kernel had it at the event (Identity.Kernel).
//   Records the ring had no room for add an Overflow event once counted.
// - Attached() names the tracepoints the programs are on.
#include "ProcEventRecord.h"

#include <memory>
#include <string>
#include <vector>

struct TKernelProcEventsState;

class TKernelProcEvents {
public:
  TKernelProcEvents();
  ~TKernelProcEvents();
  TKernelProcEvents(const TKernelProcEvents&) = delete;
  TKernelProcEvents& operator=(const TKernelProcEvents&) = delete;

  // `ringBytes`: a power of two, at least a page (tests make it small).
  bool Open(std::string& why, std::uint32_t ringBytes = kRingBytes);
  static constexpr std::uint32_t kRingBytes = 1 << 20;
  void Close();
  bool IsOpen() const;
  int WaitFd() const;
  // Takes the wake-up that made WaitFd() readable, so that it waits for
  // the next.
  void TakeWakeUp();
  // False when the ring failed for good.
  bool Read(std::vector<TRawProcEvent>& out);
  const std::vector<std::string>& LibbpfSaid() const { return FLibbpfSaid; }
  static const char* Attached() { return "sched_process_fork, sched_process_exec, sched_process_exit"; }

  // Decodes one record of the ring into `out`; false when it breaks the
  // layout (a size that does not add up, a kind not known).
  static bool Decode(const void* data, std::size_t size, TRawProcEvent& out);

private:
  std::unique_ptr<TKernelProcEventsState> FState;
  std::vector<std::string> FLibbpfSaid;
};
