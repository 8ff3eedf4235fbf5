#pragma once
// Sleeping processes that stand for a busy desktop while a benchmark runs;
// killed and reaped when it ends.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TSleepers {
public:
  explicit TSleepers(int count)
  {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/sleep", "sleep", "100000", static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid > 0)
        FPids.push_back(pid);
    }
    usleep(300 * 1000);  // let them reach their sleep
  }
  ~TSleepers()
  {
    for (const pid_t pid : FPids)
      kill(pid, SIGKILL);
    for (const pid_t pid : FPids)
      waitpid(pid, nullptr, 0);
  }
  TSleepers(const TSleepers&) = delete;
  TSleepers& operator=(const TSleepers&) = delete;

private:
  std::vector<pid_t> FPids;
};
