/*
 * Turns process events into the byte records in which the capture helper passes them on, and back
 * again. Encoding lays down a fixed head followed by the identity's texts back to back, and
 * decoding checks the head before it relies on a length from it. Both sides therefore have to
 * agree on the order of the texts and on which fields must be 0 for which kind of event.
 * Withholding works on the event itself, so it has to run before the event is encoded for a
 * viewer.
 */
#include "ProcEventRecord.h"

#include <algorithm>

namespace {
// Judges the head alone, before a text is looked at: a field that has no meaning for the kind must
// be 0, so each event has one accepted form.
bool Sensible(const TProcEventRecordHead& h)
{
  if (h.Magic != kProcEventRecordMagic || h.Kind < TRawProcEvent::Fork || h.Kind > TRawProcEvent::Hello
      || (h.ExitStatus != 0 && h.Kind != TRawProcEvent::Exit) || (h.Lost != 0 && h.Kind != TRawProcEvent::Overflow)
      || h.Reserved != 0 || h.Reserved2 != 0)
    return false;
  // These bounds also cap the size of a record, and with it how much a reader may have to gather
  // before it can decode.
  if (h.CommBytes > kMaxIdentityComm || h.CmdlineBytes > kMaxIdentityPath || h.PathBytes > kMaxIdentityPath
      || h.StatBytes > kMaxIdentityStat || h.FileBytes > kMaxIdentityPath || h.CwdBytes > kMaxIdentityPath
      || h.CgroupBytes > kMaxIdentityPath)
    return false;
  // An unknown flag bit refuses the record instead of being ignored. User 0 is root when
  // kRecordHasUserId is set and means nothing without it.
  if ((h.Flags & ~(kRecordHasUserId | kRecordCmdlineCut | kRecordWithheld | kRecordKernel | kRecordVfork)) != 0
      || (h.UserId != 0 && !(h.Flags & kRecordHasUserId)))
    return false;
  if ((h.Flags & kRecordWithheld) && h.Kind != TRawProcEvent::Exec && h.Kind != TRawProcEvent::Exit)
    return false;
  if ((h.Flags & kRecordVfork) && h.Kind != TRawProcEvent::Fork)
    return false;
  // Withheld and vfork are left out of the mask because they describe the event, not the identity:
  // an exit may be withheld and a fork marked vfork with no identity read.
  const bool named = h.StartTicks != 0 || h.CommBytes || h.CmdlineBytes || h.PathBytes || h.StatBytes
      || (h.Flags & ~(kRecordWithheld | kRecordVfork)) || h.FileBytes || h.CwdBytes || h.CgroupBytes;
  if (h.StartTicks == 0 && named)
    return false;  // an identity is read whole or not at all
  if (h.Kind == TRawProcEvent::Hello)
    return !named && (h.Pid == kHelloConnector || h.Pid == kHelloKernel) && h.Tgid == 0 && h.Parent == 0;
  // The identifiers of an overflow are not checked, as it concerns no single process.
  if (h.Kind == TRawProcEvent::Overflow)
    return !named;
  if (h.Pid <= 0 || h.Tgid <= 0 || h.Parent < 0)
    return false;
  if (h.Kind == TRawProcEvent::Fork && h.Parent <= 0)
    return false;
  // A fork or exec may come with or without an identity; an exit must come without.
  return h.Kind != TRawProcEvent::Exit || !named;
}

// `nulEnds`: a NUL ends the text (it cannot hold one).
void Append(std::string& out, const std::string& text, std::size_t bound, std::uint16_t& length, bool nulEnds = true)
{
  // Without a NUL, find() gives npos, the largest value, so the other two decide. "ab", a NUL and
  // "cd" give 2. The bounds passed here are at most 4096, so the length fits 16 bits.
  const std::size_t n = std::min({text.size(), bound, nulEnds ? text.find('\0') : text.size()});
  length = std::uint16_t(n);
  out.append(text.data(), n);
}
}  // namespace

// Keeps room for the head, appends the texts and copies the head in last, since its lengths and
// flags are known only by then. What `out` already holds stays in front, so records can be
// gathered in one buffer.
void EncodeProcEventRecord(const TRawProcEvent& e, std::string& out)
{
  // Zeroed first: the reserved fields and the lengths of texts not written must be 0 for Sensible.
  TProcEventRecordHead h{};
  h.Magic = kProcEventRecordMagic;
  h.Kind = e.What;
  h.Pid = e.Pid;
  h.Tgid = e.Tgid;
  h.Parent = e.Parent;
  h.ExitStatus = e.What == TRawProcEvent::Exit ? e.ExitStatus : 0;
  h.Cpu = e.Cpu;
  h.TimeNs = e.TimeNs;
  h.Lost = e.What == TRawProcEvent::Overflow ? e.Lost : 0;
  // An offset and not a pointer, because the appends below may move the string's buffer.
  const std::size_t at = out.size();
  out.append(sizeof h, '\0');
  if (e.Identity.StartTicks != 0 && (e.What == TRawProcEvent::Fork || e.What == TRawProcEvent::Exec)) {
    h.StartTicks = e.Identity.StartTicks;
    Append(out, e.Identity.Comm, kMaxIdentityComm, h.CommBytes);
    // The NULs part the arguments here, so only the bound cuts this text.
    Append(out, e.Identity.Cmdline, kMaxIdentityPath, h.CmdlineBytes, false);
    Append(out, e.Identity.ExePath, kMaxIdentityPath, h.PathBytes);
    // A stat cut short would be misread: whole or not at all.
    if (e.Identity.Stat.size() <= kMaxIdentityStat && e.Identity.Stat.find('\0') == std::string::npos)
      Append(out, e.Identity.Stat, kMaxIdentityStat, h.StatBytes);
    Append(out, e.Identity.ExecFile, kMaxIdentityPath, h.FileBytes);
    Append(out, e.Identity.Cwd, kMaxIdentityPath, h.CwdBytes);
    Append(out, e.Identity.Cgroup, kMaxIdentityPath, h.CgroupBytes);
    // An assignment, so the withheld and vfork marks have to be added after it. A command line of
    // 5000 bytes is written as 4096 and marked cut, even if its reader had it whole.
    h.Flags = std::uint16_t(
        (e.Identity.HasUserId ? kRecordHasUserId : 0)
        | (e.Identity.CmdlineCut || e.Identity.Cmdline.size() > kMaxIdentityPath ? kRecordCmdlineCut : 0)
        | (e.Identity.Kernel ? kRecordKernel : 0));
    h.UserId = e.Identity.HasUserId ? e.Identity.UserId : 0;
  }
  // Outside the identity block, since exits carry this mark and have no identity.
  if (e.Withheld && (e.What == TRawProcEvent::Exec || e.What == TRawProcEvent::Exit))
    h.Flags |= kRecordWithheld;
  if (e.Vfork && e.What == TRawProcEvent::Fork)
    h.Flags |= kRecordVfork;
  std::memcpy(out.data() + at, &h, sizeof h);
}

void WithholdPrivateFields(TRawProcEvent& e, std::uint32_t viewer, std::optional<std::uint32_t> owner)
{
  if ((e.What != TRawProcEvent::Exec && e.What != TRawProcEvent::Exit) || MayLearnPrivateFields(viewer, owner))
    return;
  e.Identity.ExePath.clear();
  e.Identity.ExecFile.clear();
  e.Identity.Cwd.clear();
  e.ExitStatus = 0;
  // Lets the reader tell a status of 0 that was put here from a process that really ended with 0.
  e.Withheld = true;
}

// `out` and `used` are written only once every check has passed, so after NeedMore or Malformed
// they are as the caller left them.
TDecode DecodeProcEventRecord(const void* data, std::size_t size, TRawProcEvent& out, std::size_t& used)
{
  // Four bytes are enough to refuse a wrong magic at once; otherwise a reader would wait for the
  // rest of a head that cannot become valid.
  if (size < sizeof(TProcEventRecordHead))
    return size >= 4 && std::memcmp(data, &kProcEventRecordMagic, 4) != 0 ? TDecode::Malformed : TDecode::NeedMore;
  TProcEventRecordHead h;
  // Copied out, as `data` may lie at an address not aligned for the head's 64-bit fields.
  std::memcpy(&h, data, sizeof h);
  if (!Sensible(h))
    return TDecode::Malformed;
  // At most 72 + 64 + 5 * 4096 + 1024 = 21640 bytes, by the bounds Sensible has just checked.
  const std::size_t total = sizeof h + std::size_t(h.CommBytes) + h.CmdlineBytes + h.PathBytes + h.StatBytes
      + h.FileBytes + h.CwdBytes + h.CgroupBytes;
  if (size < total)
    return TDecode::NeedMore;
  // Each text starts where the one before it ends, in the order in which EncodeProcEventRecord
  // appends them.
  const char* text = static_cast<const char*>(data) + sizeof h;
  const char* cmdline = text + h.CommBytes;
  const char* path = cmdline + h.CmdlineBytes;
  const char* stat = path + h.PathBytes;
  const char* file = stat + h.StatBytes;
  const char* cwd = file + h.FileBytes;
  const char* cgroup = cwd + h.CwdBytes;
  // Every text but the command line is free of NULs, back to back.
  if (std::memchr(text, '\0', h.CommBytes)
      || std::memchr(path, '\0', std::size_t(h.PathBytes) + h.StatBytes + h.FileBytes + h.CwdBytes + h.CgroupBytes))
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
  out.Identity.Cmdline.assign(cmdline, h.CmdlineBytes);
  out.Identity.ExePath.assign(path, h.PathBytes);
  out.Identity.Stat.assign(stat, h.StatBytes);
  out.Identity.CmdlineCut = (h.Flags & kRecordCmdlineCut) != 0;
  out.Identity.HasUserId = (h.Flags & kRecordHasUserId) != 0;
  out.Identity.UserId = h.UserId;
  out.Withheld = (h.Flags & kRecordWithheld) != 0;
  out.Vfork = (h.Flags & kRecordVfork) != 0;
  out.Lost = h.Lost;
  out.Identity.Kernel = (h.Flags & kRecordKernel) != 0;
  out.Identity.ExecFile.assign(file, h.FileBytes);
  out.Identity.Cwd.assign(cwd, h.CwdBytes);
  out.Identity.Cgroup.assign(cgroup, h.CgroupBytes);
  used = total;
  return TDecode::Ok;
}
