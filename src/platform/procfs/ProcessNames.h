#pragma once
// How a process is named, in one place: what every feed, the scan and the
// merger show as its Name and Path.
//
// - Name: the program's name as it was run, as ps, top and forkstat show
//   it: the file name given to exec where the feed tells it (the kernel's
//   programs), else comm, completed past the kernel's 15 bytes from
//   argv[0] (the name given to exec, as shells pass it); a program run
//   from a memfd, the memfd's name. So `cc` is named cc, not the compiler
//   it links to, and a script its own name, not its interpreter's. Where
//   neither comm nor that file name is known, the executable's file name.
// - Path: the executable's real path (the target of /proc/PID/exe, or the
//   kernel's walk at the exec), without the " (deleted)" the kernel adds
//   once the file is removed.
// Names and paths are decoded as the system's texts are (TextEscapes.h).
#include <QString>
#include <optional>
#include <string>

QString ExecutablePathFrom(const std::string& target);

// `runAs`: the file name given to exec, or argv[0] where only /proc was read.
QString ProcessNameFrom(const std::optional<QString>& exePath, const std::string& comm, const std::string& runAs);
