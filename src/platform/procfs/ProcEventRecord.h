#pragma once
// Process events as the kernel's process connector reports them, with the
// identity read at event time, and the record in which the capture helper
// passes them on. Plain C++: the helper includes this without Qt.
//
// Contract: DecodeProcEventRecord accepts only a whole record of this
// version with a known kind, sensible identifiers and texts within their
// bounds; anything else is refused, and the reader then stops trusting the
// stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// What names a process, read at the moment of its event (by the helper, or
// by the connector's reader in this process). An exec's read is all the
// reader of the events needs of a living process: it reads nothing again.
struct TProcIdentity {
  std::uint64_t StartTicks = 0;  // 0: not read (gone already, or hidden)
  std::string Comm;
  // Its command line as /proc/PID/cmdline holds it (arguments each ended by
  // a NUL), at most kMaxIdentityPath bytes; CmdlineCut when there was more.
  std::string Cmdline;
  std::string ExePath;  // the target of /proc/PID/exe as the kernel shows it
  std::string Stat;  // the text of /proc/PID/stat, where it was read whole
  bool CmdlineCut = false;
  bool HasUserId = false;
  std::uint32_t UserId = 0;  // the owner of /proc/PID: whom it runs as
  // Read by the kernel at the exec itself (the kernel feed), so ExePath,
  // Cmdline and UserId are the new program's whatever came after; Stat is
  // then empty.
  bool Kernel = false;
  std::string ExecFile;  // the file name given to exec (kernel feed only)
  std::string Cwd;  // the working directory (kernel feed only)
  std::string Cgroup;  // its cgroup (version 2) as /proc/PID/cgroup names it (kernel feed only)

  // The first word of its command line.
  std::string Argv0() const { return Cmdline.substr(0, Cmdline.find('\0')); }
};

constexpr std::size_t kMaxIdentityComm = 64;  // the kernel's is 15 bytes
constexpr std::size_t kMaxIdentityPath = 4096;  // PATH_MAX
constexpr std::size_t kMaxIdentityStat = 1024;  // a stat line is about 300 bytes

struct TRawProcEvent {
  // Hello: the helper's first record, that it listens; Pid tells its feed
  // (kHelloConnector, kHelloKernel).
  enum Kind : std::uint32_t { Fork = 1, Exec = 2, Exit = 3, Overflow = 4, Hello = 5 };
  Kind What = Fork;
  std::int32_t Pid = 0;  // the thread
  std::int32_t Tgid = 0;  // its thread group: the process
  std::int32_t Parent = 0;  // the parent's thread group (fork; exit where the kernel gives it)
  // How the process ended (exit only): its wait status, as waitpid() gives
  // it to the parent (exit code << 8, or the signal's number).
  std::uint16_t ExitStatus = 0;
  std::uint32_t Cpu = 0;
  std::uint64_t TimeNs = 0;  // kernel monotonic time of the event
  TProcIdentity Identity;  // of Tgid, for forks and execs where it was read
  // Exec and exit: what its reader may not learn of the process was left
  // out (WithholdPrivateFields).
  bool Withheld = false;
  // Overflow: how many events the kernel numbered that were never read
  // (0 where it does not tell, as before the first event after an overflow).
  std::uint32_t Lost = 0;
  // Whom it runs as, where the feed tells it on every kind (the kernel's
  // programs do); not part of the helper's record.
  bool HasOwner = false;
  std::uint32_t Owner = 0;
  // Fork: the parent waits until the child execs or ends (vfork,
  // posix_spawn), where the feed tells it (the kernel's programs do).
  bool Vfork = false;
};

// What a user may learn of a process through the capture, whichever feed
// serves it: everything of her own; of another user's only what /proc shows
// any user (its PID, parent, stat, command line, owner and cgroup), so
// neither its executable's path, the file it exec'd, its working directory
// nor how it ended. Root may learn everything. `owner` is
// whom /proc says the process runs as (the owner of /proc/PID/stat, root
// for a set-user-ID program); an owner not known is another user.
inline bool MayLearnPrivateFields(std::uint32_t viewer, std::optional<std::uint32_t> owner)
{
  return viewer == 0 || (owner && *owner == viewer);
}

// Leaves out of `e` what `viewer` may not learn of the process (an exec's
// executable path, file exec'd and working directory, an exit's status) and
// marks it Withheld.
void WithholdPrivateFields(TRawProcEvent& e, std::uint32_t viewer, std::optional<std::uint32_t> owner);


constexpr std::int32_t kHelloConnector = 1;
constexpr std::int32_t kHelloKernel = 2;

// The helper's record, version 6: a fixed head, then the identity's comm,
// command line, executable path, stat, file exec'd, working directory and
// cgroup back to back, each as long as the head says.
struct TProcEventRecordHead {
  std::uint32_t Magic;
  std::uint32_t Kind;
  std::int32_t Pid;
  std::int32_t Tgid;
  std::int32_t Parent;
  std::uint32_t Cpu;
  std::uint64_t TimeNs;
  std::uint64_t StartTicks;
  std::uint16_t CommBytes;
  std::uint16_t CmdlineBytes;
  std::uint16_t PathBytes;
  std::uint16_t ExitStatus;  // 0 but on an exit
  std::uint16_t StatBytes;
  std::uint16_t Flags;  // kRecordHasUserId, kRecordCmdlineCut, kRecordWithheld, kRecordKernel
  std::uint32_t UserId;  // 0 without kRecordHasUserId
  std::uint32_t Lost;  // 0 but on an overflow
  std::uint16_t FileBytes;
  std::uint16_t CwdBytes;
  std::uint16_t CgroupBytes;
  std::uint16_t Reserved;  // 0
  std::uint32_t Reserved2;  // 0
};
static_assert(sizeof(TProcEventRecordHead) == 72, "the head's size is part of the format");

constexpr std::uint32_t kProcEventRecordMagic = 0x36455057;  // "WPE6"
constexpr std::uint16_t kRecordHasUserId = 1;
constexpr std::uint16_t kRecordCmdlineCut = 2;
constexpr std::uint16_t kRecordWithheld = 4;  // exec and exit only
constexpr std::uint16_t kRecordKernel = 8;
constexpr std::uint16_t kRecordVfork = 16;  // fork only

// How many capture helpers one user (root aside) may run at once: each pins
// its receive buffer in kernel memory. The helper refused beyond them ends
// with kHelperExitTooMany before it opens anything.
constexpr int kMostHelpersPerUser = 4;
constexpr int kHelperExitTooMany = 7;

// Appends the record of `e` to `out`; fields beyond their bound are cut.
void EncodeProcEventRecord(const TRawProcEvent& e, std::string& out);

enum class TDecode { Ok, NeedMore, Malformed };
// Decodes the record at the start of `data`: Ok with `used` set to its
// size, NeedMore when it is cut short, Malformed when anything breaks the
// format (magic, kind, identifiers, a length beyond its bound, a NUL inside
// a text other than the command line, an exit status on another kind, an
// identity on an exit or overflow, a loss count on another kind, unknown
// flags, a withheld mark on a fork or overflow).
TDecode DecodeProcEventRecord(const void* data, std::size_t size, TRawProcEvent& out, std::size_t& used);

// Parses one datagram of the connector into events (fork, exec, exit; other
// kinds are skipped). Returns false when it holds a message that is not a
// process event. `lastSeq` keeps the last sequence number seen per CPU; a
// gap adds an Overflow event.
bool ParseConnectorDatagram(const void* data, std::size_t size, std::vector<std::int64_t>& lastSeq,
                            std::vector<TRawProcEvent>& out);

// Opens and subscribes a process-connector socket with a receive buffer of
// about `bufferBytes`; returns the descriptor, or -1 with errno set.
int OpenProcConnector(int bufferBytes);
// Reads what is waiting on a non-blocking connector socket. Returns false
// when the socket failed for good; an overflow (ENOBUFS) adds an Overflow
// event and returns true. Datagrams that do not come from the kernel are
// dropped unread.
bool ReadProcConnector(int fd, std::vector<std::int64_t>& lastSeq, std::vector<TRawProcEvent>& out);
