#pragma once
// Reads processes from a /proc tree.
//
// Contract:
// - The root folder is a parameter, so that a fake tree can stand in for
//   /proc. Nothing here writes to it.
// - A process may vanish between any two reads: every read reports that by
//   returning false or an empty value, never by throwing.
// - Kernel threads are recognised by the PF_KTHREAD flag of their stat line.
// - Texts are decoded from the locale's 8-bit encoding (UTF-8 here).
#include "platform/core/CaptureSource.h"
#include "ProcessNames.h"

#include <QString>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// The kernel's thread that starts every other kernel thread.
constexpr qint32 kKthreaddPid = 2;

// Fields of /proc/PID/stat that the process source keeps.
struct TProcStat {
  qint32 Pid = 0;
  std::string Comm;  // raw bytes of the name field, at most 15 of them
  char State = '?';
  qint32 ParentPid = 0;
  std::uint32_t Flags = 0;
  std::uint64_t StartTicks = 0;  // clock ticks after boot
  TProcessCounters Counters;

  bool IsKernelThread() const { return (Flags & 0x00200000u) != 0; }  // PF_KTHREAD
};

// The snapshot's fields that its stat line gives: all but path, name and
// command line.
void ApplyStat(TProcSnapshot& snap, const TProcStat& stat);
// Whether `stat` shows the process as `snap` does: name, parent and counters
// (what a poll compares to tell a modified instance from an unchanged one).
bool SameStat(const TProcSnapshot& snap, const TProcStat& stat);

// Parses the text of a stat file. The name field sits in parentheses and may
// itself hold spaces and parentheses, so it ends at the LAST ')'.
bool ParseProcStat(const char* data, size_t size, TProcStat& out);

// The arguments of a cmdline file (each ended by a NUL), decoded and joined
// by spaces, each quoted where a shell would need it: 'two words',
// 'it'\''s', '', $'new\nline' (ShellWord). Trailing NULs, as a process that
// rewrote its arguments leaves, are dropped.
QString JoinArguments(const std::string& cmdline);

// How a process is named: ProcessNames.h.


// The systemd unit or container a /proc/PID/cgroup text places a process
// in: the innermost .service or .scope of the unified hierarchy (or of
// systemd's), "docker-<id>" and the like for a container's scope (its id
// cut to 12 digits, as docker ps shows it); empty for none.
QString UnitFromCgroup(std::string_view text);

// Whether anyone in this program wants working directories and units read:
// each true adds a wanter, each false takes one away; read while any is left.
void WantPlacement(bool wanted);
bool PlacementWanted();

// A file of one process held open, bound to that process: on procfs its
// reads fail once the process is gone, even when another takes its PID.
// Reading through it skips the path lookup that dominates a scan.
class TProcFile {
public:
  TProcFile() = default;
  explicit TProcFile(int fd);
  TProcFile(TProcFile&& o) noexcept : FFd(std::exchange(o.FFd, -1)) {}
  TProcFile& operator=(TProcFile&& o) noexcept;
  ~TProcFile() { Close(); }
  bool IsOpen() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  void Close();
  // Process files held open by this program now.
  static int Held();

private:
  int FFd = -1;
};

class TProcReader {
public:
  explicit TProcReader(QString root = QStringLiteral("/proc"));
  ~TProcReader();
  TProcReader(const TProcReader&) = delete;
  TProcReader& operator=(const TProcReader&) = delete;

  const QString& Root() const { return FRoot; }
  // True when the root can be listed and holds at least one process.
  bool IsUsable() const;
  // PIDs of the thread groups present now, in no particular order.
  std::vector<qint32> ListPids() const;
  // False when the process is gone or its stat cannot be parsed.
  bool ReadStat(qint32 pid, TProcStat& out) const;
  // Whether process files may be held open: only procfs ties an open file
  // to its process (a plain file, as in a fake tree, outlives its folder).
  bool CanHoldFiles() const { return FIsProcfs; }
  // How many process files may be held open, after making room for
  // `wanted` of them in the descriptor limit where the hard limit allows.
  static int HeldFileRoom(size_t wanted);
  TProcFile OpenStat(qint32 pid) const;
  // False when the file's process is gone or its stat cannot be parsed.
  bool ReadStatFrom(const TProcFile& file, qint32 pid, TProcStat& out) const;
  // Whether the tree is the procfs of this program's PID namespace, so that
  // its PIDs mean the same to the kernel's other calls.
  bool IsOwnProcfs() const { return FLoadAvgFd >= 0; }
  // The PID the kernel handed out last, threads included; none unless
  // IsOwnProcfs().
  std::optional<qint32> LastPid() const;
  // The kernel's CPU-time clock of whatever process has the PID; none when
  // no process has it (or the tree is not IsOwnProcfs()).
  std::optional<clockid_t> CpuClock(qint32 pid) const;
  // The CPU time all threads of the clock's process have run, in ns: one
  // system call, no file. 0 when no process has the PID now.
  static std::uint64_t RunTimeNs(clockid_t clock);
  // Whether the PID names a process rather than one of its threads (which
  // /proc also resolves, though it does not list them).
  bool IsProcess(qint32 pid) const;
  // Fills path, name, command line and user; the stat must be applied
  // already.
  // `exeTarget`: the exe link of this very instance, read a moment ago
  // (it changes only with an exec): not read again.
  void ReadIdentity(qint32 pid, TProcSnapshot& out, const std::string* exeTarget = nullptr) const;
  // Its working directory and unit (ProcPlacement.cpp); left empty where
  // they cannot be read, and unless someone wants them (WantPlacement):
  // they cost two more reads a program.
  void ReadPlacement(qint32 pid, TProcSnapshot& out) const;
  // The raw text of /proc/PID/cmdline, whole; false when it cannot be read.
  bool ReadCommandLine(qint32 pid, std::string& out) const { return ReadFile(pid, "cmdline", out); }
  // The owner of the process's folder: the user it runs as (root for a
  // process that may not be inspected, as a set-user-ID one).
  std::optional<std::uint32_t> ReadUserId(qint32 pid) const;
  // Stat and identity together; false when the process is gone.
  bool ReadSnapshot(qint32 pid, TProcSnapshot& out) const;

private:
  TProcFile Open(qint32 pid, const char* leaf) const;
  static ssize_t ReadAt(int fd, char* buf, size_t size);
  bool ReadFile(qint32 pid, const char* leaf, std::string& out) const;
  bool ReadStatSlow(qint32 pid, TProcStat& out) const;

  QString FRoot;
  std::string FRootBytes;
  int FRootFd = -1;  // the root folder: each read then resolves only PID/stat
  bool FIsProcfs = false;
  int FLoadAvgFd = -1;
};
