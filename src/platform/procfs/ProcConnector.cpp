#include "ProcEventRecord.h"

#include <algorithm>
#include <cerrno>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

bool ParseConnectorDatagram(const void* data, std::size_t size, std::vector<std::int64_t>& lastSeq,
                            std::vector<TRawProcEvent>& out)
{
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t offset = 0;
  while (size - offset >= sizeof(nlmsghdr)) {
    nlmsghdr h;
    std::memcpy(&h, bytes + offset, sizeof h);
    if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > size - offset)
      return false;
    const std::size_t payload = h.nlmsg_len - NLMSG_HDRLEN;
    if (h.nlmsg_type != NLMSG_ERROR && h.nlmsg_type != NLMSG_NOOP) {
      if (payload < sizeof(cn_msg))
        return false;
      cn_msg m;
      std::memcpy(&m, bytes + offset + NLMSG_HDRLEN, sizeof m);
      if (m.id.idx != CN_IDX_PROC || m.id.val != CN_VAL_PROC || m.len > payload - sizeof(cn_msg))
        return false;
      proc_event e;
      std::memset(&e, 0, sizeof e);
      std::memcpy(&e, bytes + offset + NLMSG_HDRLEN + sizeof(cn_msg), std::min<std::size_t>(m.len, sizeof e));
      if (m.len >= offsetof(proc_event, event_data)) {
        if (e.cpu < 4096) {
          if (lastSeq.size() <= e.cpu)
            lastSeq.resize(e.cpu + 1, -1);
          std::int64_t& last = lastSeq[e.cpu];
          if (last >= 0 && std::int64_t(std::uint32_t(last + 1)) != std::int64_t(m.seq)) {
            TRawProcEvent gap;
            gap.What = TRawProcEvent::Overflow;
            gap.Cpu = e.cpu;
            gap.TimeNs = e.timestamp_ns;
            // The kernel numbers every event it sends on a processor: the
            // numbers skipped are the events lost there.
            gap.Lost = m.seq - std::uint32_t(last + 1);
            out.push_back(gap);
          }
          last = m.seq;
        }
        TRawProcEvent r;
        r.Cpu = e.cpu;
        r.TimeNs = e.timestamp_ns;
        switch (e.what) {
        case proc_event::PROC_EVENT_FORK:
          r.What = TRawProcEvent::Fork;
          r.Pid = e.event_data.fork.child_pid;
          r.Tgid = e.event_data.fork.child_tgid;
          r.Parent = e.event_data.fork.parent_tgid;
          out.push_back(r);
          break;
        case proc_event::PROC_EVENT_EXEC:
          r.What = TRawProcEvent::Exec;
          r.Pid = e.event_data.exec.process_pid;
          r.Tgid = e.event_data.exec.process_tgid;
          out.push_back(r);
          break;
        case proc_event::PROC_EVENT_EXIT:
          r.What = TRawProcEvent::Exit;
          r.Pid = e.event_data.exit.process_pid;
          r.Tgid = e.event_data.exit.process_tgid;
          // The kernel's exit_code is the wait status; it fits in 16 bits.
          r.ExitStatus = std::uint16_t(e.event_data.exit.exit_code & 0xFFFF);
          // Its parent at the end (0 from kernels before 4.18).
          r.Parent = std::max(0, int(e.event_data.exit.parent_tgid));
          out.push_back(r);
          break;
        default:
          break;
        }
      }
    }
    offset += NLMSG_ALIGN(h.nlmsg_len);
    if (offset >= size)
      break;
  }
  return true;
}

int OpenProcConnector(int bufferBytes)
{
  const int fd = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_CONNECTOR);
  if (fd < 0)
    return -1;
  // A burst of thousands of processes overflows the default buffer; the
  // forced size needs CAP_NET_ADMIN, the plain one is capped by the system.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = CN_IDX_PROC;
  addr.nl_pid = 0;  // let the kernel choose: several listeners in one process
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  // nlmsghdr, cn_msg and the operation, back to back.
  alignas(nlmsghdr) unsigned char req[NLMSG_HDRLEN + sizeof(cn_msg) + sizeof(proc_cn_mcast_op)] = {};
  nlmsghdr h{};
  h.nlmsg_len = sizeof req;
  h.nlmsg_type = NLMSG_DONE;
  cn_msg m{};
  m.id.idx = CN_IDX_PROC;
  m.id.val = CN_VAL_PROC;
  m.len = sizeof(proc_cn_mcast_op);
  const proc_cn_mcast_op op = PROC_CN_MCAST_LISTEN;
  std::memcpy(req, &h, sizeof h);
  std::memcpy(req + NLMSG_HDRLEN, &m, sizeof m);
  std::memcpy(req + NLMSG_HDRLEN + sizeof m, &op, sizeof op);
  if (::send(fd, req, sizeof req, 0) < 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool ReadProcConnector(int fd, std::vector<std::int64_t>& lastSeq, std::vector<TRawProcEvent>& out)
{
  // Several datagrams per call: a wake-up costs one call, not one per event
  // and one more to find the socket empty. A datagram of the connector is
  // under 100 bytes.
  constexpr unsigned kBatch = 32;
  constexpr std::size_t kDatagram = 512;
  alignas(nlmsghdr) unsigned char bufs[kBatch][kDatagram];
  sockaddr_nl from[kBatch];
  iovec iov[kBatch];
  mmsghdr msgs[kBatch];
  // An overflow the socket reported, which has no time (it goes after the
  // batch): the first sequence gap it left, found in a datagram that
  // follows, says where and how many it lost, and stands for it.
  std::size_t overflow = SIZE_MAX;
  for (;;) {
    for (unsigned i = 0; i < kBatch; ++i) {
      iov[i] = {bufs[i], kDatagram};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_name = &from[i];
      msgs[i].msg_hdr.msg_namelen = sizeof from[i];
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(fd, msgs, kBatch, 0, nullptr);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return true;
      if (errno == ENOBUFS) {
        TRawProcEvent lost;
        lost.What = TRawProcEvent::Overflow;
        overflow = out.size();
        out.push_back(lost);
        continue;
      }
      return false;
    }
    for (int i = 0; i < n; ++i) {
      // Only the kernel (port 0) speaks for the connector; a datagram that a
      // process sent to this socket's port is not an event.
      const msghdr& m = msgs[i].msg_hdr;
      if (m.msg_namelen != sizeof from[i] || from[i].nl_family != AF_NETLINK || from[i].nl_pid != 0)
        continue;
      if (m.msg_flags & MSG_TRUNC) {
        TRawProcEvent lost;  // not what the connector sends: whatever it held is lost
        lost.What = TRawProcEvent::Overflow;
        out.push_back(lost);
        continue;
      }
      const std::size_t from = out.size();
      ParseConnectorDatagram(bufs[i], msgs[i].msg_len, lastSeq, out);
      if (overflow != SIZE_MAX
          && std::any_of(out.begin() + std::ptrdiff_t(from), out.end(),
                         [](const TRawProcEvent& e) { return e.What == TRawProcEvent::Overflow; })) {
        out.erase(out.begin() + std::ptrdiff_t(overflow));
        overflow = SIZE_MAX;
      }
    }
    // Fewer than asked for: it found the socket empty.
    if (unsigned(n) < kBatch)
      return true;
  }
}
