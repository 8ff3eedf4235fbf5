#pragma once
// Process events as the kernel's process connector reports them, and the
// fixed-size record in which the capture helper passes them on. Plain C++:
// the helper includes this without Qt.
//
// Contract: DecodeProcEventRecord accepts only a whole record with the right
// magic, a known kind and sensible identifiers; anything else is refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct TRawProcEvent {
  enum Kind : std::uint32_t { Fork = 1, Exec = 2, Exit = 3, Overflow = 4 };
  Kind What = Fork;
  std::int32_t Pid = 0;  // the thread
  std::int32_t Tgid = 0;  // its thread group: the process
  std::int32_t Parent = 0;  // the parent's thread group (fork only)
  std::uint32_t Cpu = 0;
  std::uint64_t TimeNs = 0;  // kernel monotonic time of the event
};

struct TProcEventRecord {
  std::uint32_t Magic;
  std::uint32_t Kind;
  std::int32_t Pid;
  std::int32_t Tgid;
  std::int32_t Parent;
  std::uint32_t Cpu;
  std::uint64_t TimeNs;
};
static_assert(sizeof(TProcEventRecord) == 32, "the record's size is part of the format");

constexpr std::uint32_t kProcEventRecordMagic = 0x31455057;  // "WPE1"

inline TProcEventRecord EncodeProcEventRecord(const TRawProcEvent& e)
{
  return {kProcEventRecordMagic, e.What, e.Pid, e.Tgid, e.Parent, e.Cpu, e.TimeNs};
}

inline bool DecodeProcEventRecord(const void* data, std::size_t size, TRawProcEvent& out)
{
  if (size != sizeof(TProcEventRecord))
    return false;
  TProcEventRecord r;
  std::memcpy(&r, data, sizeof r);
  if (r.Magic != kProcEventRecordMagic || r.Kind < TRawProcEvent::Fork || r.Kind > TRawProcEvent::Overflow)
    return false;
  if (r.Kind != TRawProcEvent::Overflow && (r.Pid <= 0 || r.Tgid <= 0 || r.Parent < 0))
    return false;
  if (r.Kind == TRawProcEvent::Fork && r.Parent <= 0)
    return false;
  out.What = TRawProcEvent::Kind(r.Kind);
  out.Pid = r.Pid;
  out.Tgid = r.Tgid;
  out.Parent = r.Parent;
  out.Cpu = r.Cpu;
  out.TimeNs = r.TimeNs;
  return true;
}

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
// event and returns true.
bool ReadProcConnector(int fd, std::vector<std::int64_t>& lastSeq, std::vector<TRawProcEvent>& out);
