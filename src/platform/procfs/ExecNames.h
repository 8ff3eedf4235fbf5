#pragma once
// The programs processes run, as the kernel opens them for exec (fanotify
// FAN_OPEN_EXEC). Names a process that is gone before /proc could be read.
//
// Contract: Open() needs CAP_SYS_ADMIN and returns false without it. Every
// event's descriptor is closed at once. For each process the files it
// opened for exec are kept until taken or forgotten; the program of an exec
// is the last of them that is not the dynamic loader (a script's
// interpreter counts, as /proc/PID/exe shows it). Memory stays bounded.
// File systems mounted later are marked when MarkNewMounts() is called;
// MountsFd() signals (POLLPRI) when the mount table changes.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class TExecNames {
public:
  TExecNames() = default;
  ~TExecNames();
  TExecNames(const TExecNames&) = delete;
  TExecNames& operator=(const TExecNames&) = delete;

  bool Open();
  int Fd() const { return FFd; }
  int MountsFd() const { return FMountsFd; }
  // Marks every real file system not marked yet; returns how many it marked.
  int MarkNewMounts();
  // Reads every waiting event (TakeExecPath does first). Each exec waits
  // in the kernel's queue until then, which holds 16,384 events.
  void Drain();
  std::optional<std::string> TakeExecPath(std::int32_t pid);
  void Forget(std::int32_t pid) { FPaths.erase(pid); }

  // The choice among the files one exec opened.
  static std::optional<std::string> ProgramOf(const std::vector<std::string>& opened);

private:
  int FFd = -1;
  int FMountsFd = -1;
  std::set<std::string> FMarked;  // mount points
  std::unordered_map<std::int32_t, std::vector<std::string>> FPaths;
};
