// wendle-proc-helper: passes the kernel's process events to Wendle.
//
// The process connector needs CAP_NET_ADMIN. Wendle itself must never hold a
// capability (a Qt program loads plugins from paths its user controls), so
// this small program without Qt holds it instead: granted with
//   setcap cap_net_admin+ep wendle-proc-helper
// it opens and subscribes the connector, drops every capability, and writes
// one record per event to its standard output. For a fork or an exec the
// record carries what names the process, read from /proc within
// microseconds of the event (its start time, comm, argv[0] and, where the
// kernel lets its user read it, its executable's path): Wendle reads /proc
// later, when a short-lived process may be gone. It reads no arguments, no
// environment and no file outside /proc, and ends with its parent.
#include "platform/procfs/EventIdentity.h"
#include "platform/procfs/ProcEventRecord.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool DropCapabilities()
{
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[2] = {};
  return syscall(SYS_capset, &header, data) == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

bool WriteAll(const void* data, size_t size)
{
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

int main()
{
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1)
    return 1;  // the parent is gone already
  signal(SIGPIPE, SIG_IGN);

  const int fd = OpenProcConnector(8 << 20);
  if (fd < 0) {
    std::perror("wendle-proc-helper: process connector");
    return 2;
  }
  if (!DropCapabilities()) {
    std::perror("wendle-proc-helper: dropping privileges");
    return 3;
  }

  // The first record says the subscription stands: events from here on
  // reach Wendle. (An overflow record: whatever came before is not known.)
  TRawProcEvent ready;
  ready.What = TRawProcEvent::Overflow;
  std::string records;
  EncodeProcEventRecord(ready, records);
  if (!WriteAll(records.data(), records.size()))
    return 0;

  std::vector<std::int64_t> lastSeq;
  std::vector<TRawProcEvent> events;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR)
        continue;
      return 4;
    }
    events.clear();
    if (!ReadProcConnector(fd, lastSeq, events))
      return 5;
    records.clear();
    for (TRawProcEvent& e : events) {
      if (e.Pid == e.Tgid && (e.What == TRawProcEvent::Fork || e.What == TRawProcEvent::Exec))
        ReadEventIdentity(e.Tgid, e.Identity);
      EncodeProcEventRecord(e, records);
    }
    if (!records.empty() && !WriteAll(records.data(), records.size()))
      return 0;  // Wendle has gone
  }
}
