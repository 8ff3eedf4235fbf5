#pragma once
// The programs processes run, as the kernel opens them for exec (fanotify
// FAN_OPEN_EXEC). Names a process that is gone before /proc could be read.
//
// Contract: Open() needs CAP_SYS_ADMIN and returns false without it. Where
// the kernel can report a file as its folder's handle and its name, no file
// is opened per event and a program's path is worked out only when it is
// taken (a folder's path found serves for a second: a folder renamed within
// it names the old path); elsewhere each event's file is named at once and
// its descriptor closed. For each process the files it opened for exec are
// kept until taken or forgotten; the program of an exec is the last of them
// that is not the dynamic loader (a script's interpreter counts, as
// /proc/PID/exe shows it). Memory stays bounded. Events wait in the kernel's
// queue (16,384 of them) until drained: TakeExecPath drains first, and the
// reader of the execs drains every kDrainEveryExecs of them. File systems
// mounted later are marked when MarkNewMounts() is called; MountsFd()
// signals (POLLPRI) when the mount table changes.
#include <chrono>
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
  // Counts the execs read from the kernel, draining every kDrainEveryExecs.
  void CountExecs(int execs);
  std::optional<std::string> TakeExecPath(std::int32_t pid);
  void Forget(std::int32_t pid) { FOpened.erase(pid); }
  // Whether files are reported by their folder's handle and name.
  bool ByHandle() const { return FByHandle; }

  static constexpr int kDrainEveryExecs = 256;

private:
  // A file opened for exec: its path, or its folder's handle (file system
  // id, then the kernel's struct file_handle) and its name.
  struct TOpened {
    std::string Path;
    std::string Folder;
    std::string Name;
  };
  bool OpenGroup(bool byHandle);
  void Close();
  void Keep(std::int32_t pid, TOpened opened);
  std::optional<std::string> PathOf(const TOpened& opened);

  int FFd = -1;
  int FMountsFd = -1;
  bool FByHandle = false;
  bool FRefused = false;  // a file system would not report by handle
  int FExecsSinceDrain = 0;
  std::set<std::string> FMarked;  // mount points
  std::unordered_map<std::string, std::string> FFileSystems;  // file system id: a mount point of it
  std::unordered_map<std::int32_t, std::vector<TOpened>> FOpened;
  std::unordered_map<std::string, std::string> FFolders;  // handle, path: looked up lately
  std::chrono::steady_clock::time_point FFoldersSince;
};
