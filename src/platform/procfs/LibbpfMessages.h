#pragma once
// What libbpf says while it loads the kernel's programs, kept instead of
// printed: on success it is chatter, on a refusal it holds the reason that
// errno alone does not (the verifier's verdict, a capability or a filter).
//
// Contract:
// - While an instance lives, libbpf's warnings on this thread are kept (its
//   debug and info messages dropped) and nothing is printed; the printer
//   before it is put back when it ends. Other threads' messages are dropped.
// - Lines() are the last kMostLines lines, oldest first, each at most
//   kMostLineBytes, with control and non-ASCII bytes and the backslash
//   written as \xNN.
// - Decisive() is the line that says why: the verifier's last line but its
//   statistics where it printed its log, else libbpf's first warning but
//   its note on RLIMIT_MEMLOCK; empty where libbpf warned of nothing else.
#include <bpf/libbpf.h>

#include <cstddef>
#include <deque>
#include <string>

class TLibbpfMessages {
public:
  TLibbpfMessages();
  ~TLibbpfMessages();
  TLibbpfMessages(const TLibbpfMessages&) = delete;
  TLibbpfMessages& operator=(const TLibbpfMessages&) = delete;

  static constexpr std::size_t kMostLines = 8;
  static constexpr std::size_t kMostLineBytes = 240;
  const std::deque<std::string>& Lines() const { return FLines; }
  std::string Decisive() const { return FVerdict.empty() ? FFirst : FVerdict; }

  // One message as libbpf hands it over, already formatted.
  void Take(const char* text, std::size_t size);

private:
  std::deque<std::string> FLines;
  std::string FFirst;
  std::string FVerdict;
  bool FInVerifierLog = false;
  std::string FPartial;  // a line libbpf has not ended yet
  libbpf_print_fn_t FBefore = nullptr;
  TLibbpfMessages* FOuter = nullptr;
};
