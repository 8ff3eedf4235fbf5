/*
 * Catches libbpf's warnings and picks the line that explains a refusal. Keep() is the printer
 * libbpf calls; it formats a message and passes it to the innermost instance on the calling
 * thread. Take() joins the pieces into lines, escapes them and sorts them into the recent lines,
 * the first warning and the verifier's verdict. Instances nest, so they must end in the reverse
 * order of their making.
 */
#include "LibbpfMessages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {
thread_local TLibbpfMessages* tCatching = nullptr;

int Keep(enum libbpf_print_level level, const char* format, va_list args)
{
  if (!tCatching || level == LIBBPF_DEBUG || level == LIBBPF_INFO)
    return 0;
  // The first vsnprintf uses up args; formatting a long message again needs a copy.
  va_list again;
  va_copy(again, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return 0;
  }
  // n leaves out the closing zero: 511 bytes still fit, 512 go to the larger buffer.
  if (std::size_t(n) < sizeof small) {
    tCatching->Take(small, std::size_t(n));
  } else {
    // The verifier's log comes as one message, which may be long.
    std::vector<char> big(std::size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    tCatching->Take(big.data(), std::size_t(n));
  }
  va_end(again);
  return 0;
}

std::string Escaped(std::string_view line)
{
  std::string out;
  for (const char c : line) {
    if (out.size() >= TLibbpfMessages::kMostLineBytes)
      break;
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  // An escape adds four bytes at once: begun at 239 it ends at 243, and the cut back to 240 may
  // split it.
  if (out.size() > TLibbpfMessages::kMostLineBytes)
    out.resize(TLibbpfMessages::kMostLineBytes);
  return out;
}

bool StartsWith(std::string_view s, std::string_view p)
{
  return s.substr(0, p.size()) == p;
}
}  // namespace

TLibbpfMessages::TLibbpfMessages()
{
  FOuter = tCatching;
  tCatching = this;
  FBefore = libbpf_set_print(Keep);
}

TLibbpfMessages::~TLibbpfMessages()
{
  if (!FPartial.empty())
    Take("\n", 1);
  libbpf_set_print(FBefore);
  tCatching = FOuter;
}

void TLibbpfMessages::Take(const char* text, std::size_t size)
{
  std::string_view rest(text, size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      // Bounds a line that never ends: past 960 bytes the rest is dropped until a newline comes.
      if (FPartial.size() < kMostLineBytes * 4)
        FPartial.append(rest.substr(0, kMostLineBytes * 4 - FPartial.size()));
      return;
    }
    std::string whole = std::move(FPartial);
    FPartial.clear();
    whole.append(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (whole.empty())
      continue;
    const std::string line = Escaped(whole);
    FLines.push_back(line);
    if (FLines.size() > kMostLines)
      FLines.pop_front();
    // libbpf frames the verifier's log between these two.
    if (line.find("-- BEGIN PROG LOAD LOG --") != std::string::npos) {
      FInVerifierLog = true;
      continue;
    }
    if (line.find("-- END PROG LOAD LOG --") != std::string::npos) {
      FInVerifierLog = false;
      continue;
    }
    // Each line replaces the one before, so the last that is not statistics stands: of "invalid
    // access" and then "processed 12 insns", the first is kept.
    if (FInVerifierLog) {
      // Its closing statistics say how far it went, not why it stopped.
      if (!StartsWith(line, "processed ") && !StartsWith(line, "verification time")
          && !StartsWith(line, "stack depth"))
        FVerdict = "the kernel's verifier: " + line;
      continue;
    }
    // That it could not raise RLIMIT_MEMLOCK comes before most refusals
    // and causes none on the kernels the programs need (5.11 on count
    // their memory by cgroup).
    if (FFirst.empty() && line.find("Failed to bump RLIMIT_MEMLOCK") == std::string::npos)
      FFirst = line;
  }
}
