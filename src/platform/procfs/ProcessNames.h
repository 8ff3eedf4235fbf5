#pragma once
// How a process is named, in one place: what every feed, the scan and the
// merger show as its Name and Path. (How the list shows a name, upper case
// and escaped, is the model's ListedName.)
//
// - Name: the program's name as it was run, as ps and top show it: comm,
//   the kernel's name of the process (the file name given to exec, cut at
//   15 bytes), completed past those 15 bytes from the file name given to
//   exec where the feed tells it (the kernel's programs), else from the
//   first arguments whose file name begins with it (argv[0], as shells
//   pass it; a script's path after its interpreter and its options), else,
//   where no argument was read, from the executable's file name. So
//   `cc` is named cc, not the compiler it links to; a script its own name,
//   not its interpreter's; `sh` run as busybox sh; and a program started by
//   env, nice or su is named itself once it runs. A program exec'd through
//   a link to one already open (/proc/self/exe, as busybox runs its
//   applets; /dev/fd/N, as fexecve does), whose comm is that link's "exe"
//   or "N", is named by argv[0]. A program run from a memfd is named by
//   the memfd's name. Where comm is unknown (nothing of the process could
//   be read but its program), the executable's file name, else that of the
//   file given to exec, else argv[0]'s. A kernel thread runs no program:
//   its comm. A name taken from a path or an argument is bounded as a file
//   name is (255 bytes), cut between characters.
// - Path: the executable's real path (the target of /proc/PID/exe, or the
//   kernel's walk at the exec), without the " (deleted)" the kernel adds
//   once the file is removed.
// - A process forked without exec runs its parent's program: where its own
//   could not be read, it is named as its parent (NameAsForkOf).
// Names and paths are decoded as the system's texts are (TextEscapes.h).
#include "platform/core/CaptureSource.h"

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <string_view>

QString ExecutablePathFrom(const std::string& target);

// `execFile`: the file name given to exec, where the kernel told it (else
// empty); `cmdline`: the arguments as /proc or the kernel gave them, each
// ended by a NUL, as far as they were read (may be empty).
QString ProcessNameFrom(const std::optional<QString>& exePath, std::string_view comm, std::string_view execFile,
                        std::string_view cmdline);

// A fork runs its parent's program, as its parent's user, with its
// parent's arguments (a copy of its memory): where its own were not read,
// its parent's (or nearest known ancestor's) name it.
void NameAsForkOf(TProcSnapshot& fork, const TProcSnapshot& ancestor);

// The paths decoded from executables' link targets: a churn of programs
// runs the same few over and over, so the text decoded before is shared
// instead of made again.
class TExecutablePaths {
public:
  const std::optional<QString>& Of(const std::string& target);

private:
  struct TEntry {
    std::string Target;
    std::optional<QString> Path;
  };
  std::array<TEntry, 8> FEntries;
  size_t FNext = 0;
};
