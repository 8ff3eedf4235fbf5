#include "ProcessNames.h"
#include "platform/core/TextEscapes.h"

#include <string_view>

namespace {
QString Decode(std::string_view bytes)
{
  return SystemText(bytes.data(), qsizetype(bytes.size()));
}

std::string_view BaseName(std::string_view path)
{
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// TASK_COMM_LEN is 16 with the terminating NUL.
constexpr size_t kCommBytes = 15;
// A file name is no longer than NAME_MAX.
constexpr size_t kNameMax = 255;
}  // namespace

QString ExecutablePathFrom(const std::string& target)
{
  static constexpr std::string_view deleted = " (deleted)";
  std::string_view path = target;
  if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
    path.remove_suffix(deleted.size());
  return Decode(path);
}

QString ProcessNameFrom(const std::optional<QString>& exePath, const std::string& comm, const std::string& runAs)
{
  static const QString memfd = QStringLiteral("/memfd:");
  if (exePath && exePath->startsWith(memfd))
    return exePath->mid(memfd.size());
  if (comm.empty()) {
    if (exePath && !exePath->isEmpty())
      return exePath->mid(exePath->lastIndexOf(u'/') + 1);
    return Decode(BaseName(runAs));
  }
  // comm is the start of the name given to exec; the rest of a longer one
  // comes from that name (its owner's to choose, as all its arguments, but
  // bounded as a file name is, cut between characters).
  std::string_view base = BaseName(runAs);
  if (comm.size() == kCommBytes && base.size() > comm.size() && base.substr(0, comm.size()) == comm) {
    if (base.size() > kNameMax) {
      size_t cut = kNameMax;
      while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
        --cut;
      base = base.substr(0, cut);
    }
    return Decode(base);
  }
  return Decode(comm);
}
