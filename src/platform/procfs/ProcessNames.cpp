#include "ProcessNames.h"
#include "platform/core/TextEscapes.h"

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
// Arguments looked at for the name: argv[0], else a script's path after
// its interpreter and a few of its options.
constexpr int kNamingArguments = 4;

// A name from a path or an argument (its owner's to choose, as all its
// arguments): bounded as a file name is, cut between characters.
QString NameFrom(std::string_view base)
{
  if (base.size() > kNameMax) {
    size_t cut = kNameMax;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
      --cut;
    base = base.substr(0, cut);
  }
  return Decode(base);
}

// The first arguments, each its file name.
std::array<std::string_view, kNamingArguments> ArgumentNames(std::string_view cmdline)
{
  std::array<std::string_view, kNamingArguments> names{};
  for (std::string_view& name : names) {
    if (cmdline.empty())
      break;
    const size_t end = cmdline.find('\0');
    name = BaseName(cmdline.substr(0, end));
    cmdline.remove_prefix(end == std::string_view::npos ? cmdline.size() : end + 1);
  }
  return names;
}

// The text without a character the kernel's cut of comm left incomplete.
std::string_view WholeCharacters(std::string_view text)
{
  size_t start = text.size();
  while (start > 0 && text.size() - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
    --start;
  if (start == 0)
    return text;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return text.size() - (start - 1) < length ? text.substr(0, start - 1) : text;
}

bool AllDigits(std::string_view text)
{
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether comm names the link a program was exec'd through rather than the
// program: /proc/self/exe (or /proc/PID/exe) gives "exe", /dev/fd/N and
// /proc/self/fd/N give "N". Where the file exec'd is not known, a comm of
// that form says it.
bool NamesALink(std::string_view comm, std::string_view execFile)
{
  if (comm != "exe" && !AllDigits(comm))
    return false;
  if (execFile.empty())
    return true;
  const std::string_view folder = execFile.substr(0, execFile.size() - BaseName(execFile).size());
  return folder == "/dev/fd/" || (folder.rfind("/proc/", 0) == 0 && (comm == "exe" || folder.ends_with("/fd/")));
}
}  // namespace

QString ExecutablePathFrom(const std::string& target)
{
  static constexpr std::string_view deleted = " (deleted)";
  std::string_view path = target;
  if (path.size() > deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
    path.remove_suffix(deleted.size());
  return Decode(path);
}

QString ProcessNameFrom(const std::optional<QString>& exePath, std::string_view comm, std::string_view execFile,
                        std::string_view cmdline)
{
  static const QString memfd = QStringLiteral("/memfd:");
  if (exePath && exePath->startsWith(memfd))
    return exePath->mid(memfd.size());
  const auto arguments = ArgumentNames(cmdline);
  if (comm.empty()) {
    if (exePath && !exePath->isEmpty())
      return exePath->mid(exePath->lastIndexOf(u'/') + 1);
    return NameFrom(execFile.empty() ? arguments[0] : BaseName(execFile));
  }
  if (NamesALink(comm, execFile) && !arguments[0].empty())
    return NameFrom(arguments[0]);
  // comm is the start of the name given to exec; the rest of a longer one
  // comes from that name.
  if (comm.size() == kCommBytes) {
    const auto completes = [comm](std::string_view base) {
      return base.size() > comm.size() && base.substr(0, comm.size()) == comm;
    };
    if (completes(BaseName(execFile)))
      return NameFrom(BaseName(execFile));
    for (const std::string_view argument : arguments)
      if (completes(argument))
        return NameFrom(argument);
    // No argument read (the process had ended, or fanotify named its
    // program): the executable's own file name, where it begins so too.
    if (exePath && arguments[0].empty() && cmdline.empty()) {
      const QString base = exePath->mid(exePath->lastIndexOf(u'/') + 1);
      const QString begun = Decode(WholeCharacters(comm));
      if (base.size() > begun.size() && base.startsWith(begun))
        return base;
    }
  }
  return Decode(comm);
}

void NameAsForkOf(TProcSnapshot& fork, const TProcSnapshot& ancestor)
{
  fork.ExecutablePath = ancestor.ExecutablePath;
  fork.Name = ancestor.Name;
  fork.Linux.Comm = ancestor.Linux.Comm;
  if (fork.CommandLine.isEmpty())
    fork.CommandLine = ancestor.CommandLine;
  if (!fork.UserId)
    fork.UserId = ancestor.UserId;
}

const std::optional<QString>& TExecutablePaths::Of(const std::string& target)
{
  for (const TEntry& e : FEntries)
    if (e.Path && e.Target == target)
      return e.Path;
  // The oldest entry makes way.
  TEntry& e = FEntries[FNext];
  FNext = (FNext + 1) % FEntries.size();
  e.Target = target;
  e.Path = ExecutablePathFrom(target);
  return e.Path;
}
