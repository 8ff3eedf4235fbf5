#include "ProcEventRecord.h"

#include <algorithm>

namespace {
bool Sensible(const TProcEventRecordHead& h)
{
  if (h.Magic != kProcEventRecordMagic || h.Kind < TRawProcEvent::Fork || h.Kind > TRawProcEvent::Overflow
      || (h.ExitStatus != 0 && h.Kind != TRawProcEvent::Exit))
    return false;
  if (h.CommBytes > kMaxIdentityComm || h.Argv0Bytes > kMaxIdentityPath || h.PathBytes > kMaxIdentityPath)
    return false;
  const bool named = h.StartTicks != 0 || h.CommBytes || h.Argv0Bytes || h.PathBytes;
  if (h.StartTicks == 0 && named)
    return false;  // an identity is read whole or not at all
  if (h.Kind == TRawProcEvent::Overflow)
    return !named;
  if (h.Pid <= 0 || h.Tgid <= 0 || h.Parent < 0)
    return false;
  if (h.Kind == TRawProcEvent::Fork && h.Parent <= 0)
    return false;
  return h.Kind != TRawProcEvent::Exit || !named;
}

void Append(std::string& out, const std::string& text, std::size_t bound, std::uint16_t& length)
{
  const std::size_t n = std::min({text.size(), bound, text.find('\0')});
  length = std::uint16_t(n);
  out.append(text.data(), n);
}
}  // namespace

void EncodeProcEventRecord(const TRawProcEvent& e, std::string& out)
{
  TProcEventRecordHead h{};
  h.Magic = kProcEventRecordMagic;
  h.Kind = e.What;
  h.Pid = e.Pid;
  h.Tgid = e.Tgid;
  h.Parent = e.Parent;
  h.ExitStatus = e.What == TRawProcEvent::Exit ? e.ExitStatus : 0;
  h.Cpu = e.Cpu;
  h.TimeNs = e.TimeNs;
  const std::size_t at = out.size();
  out.append(sizeof h, '\0');
  if (e.Identity.StartTicks != 0 && (e.What == TRawProcEvent::Fork || e.What == TRawProcEvent::Exec)) {
    h.StartTicks = e.Identity.StartTicks;
    Append(out, e.Identity.Comm, kMaxIdentityComm, h.CommBytes);
    Append(out, e.Identity.Argv0, kMaxIdentityPath, h.Argv0Bytes);
    Append(out, e.Identity.ExePath, kMaxIdentityPath, h.PathBytes);
  }
  std::memcpy(out.data() + at, &h, sizeof h);
}

TDecode DecodeProcEventRecord(const void* data, std::size_t size, TRawProcEvent& out, std::size_t& used)
{
  if (size < sizeof(TProcEventRecordHead))
    return size >= 4 && std::memcmp(data, &kProcEventRecordMagic, 4) != 0 ? TDecode::Malformed : TDecode::NeedMore;
  TProcEventRecordHead h;
  std::memcpy(&h, data, sizeof h);
  if (!Sensible(h))
    return TDecode::Malformed;
  const std::size_t total = sizeof h + std::size_t(h.CommBytes) + h.Argv0Bytes + h.PathBytes;
  if (size < total)
    return TDecode::NeedMore;
  const char* text = static_cast<const char*>(data) + sizeof h;
  if (std::memchr(text, '\0', total - sizeof h))
    return TDecode::Malformed;
  out.What = TRawProcEvent::Kind(h.Kind);
  out.Pid = h.Pid;
  out.Tgid = h.Tgid;
  out.Parent = h.Parent;
  out.ExitStatus = h.ExitStatus;
  out.Cpu = h.Cpu;
  out.TimeNs = h.TimeNs;
  out.Identity.StartTicks = h.StartTicks;
  out.Identity.Comm.assign(text, h.CommBytes);
  out.Identity.Argv0.assign(text + h.CommBytes, h.Argv0Bytes);
  out.Identity.ExePath.assign(text + h.CommBytes + h.Argv0Bytes, h.PathBytes);
  used = total;
  return TDecode::Ok;
}
