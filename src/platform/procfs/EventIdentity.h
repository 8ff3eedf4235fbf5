#pragma once
// What names a process, read from /proc at the moment its fork or exec is
// reported, before it can end and take its /proc entry with it. Plain C++:
// the capture helper uses this without Qt.
//
// Contract: ReadEventIdentity reads the target of /proc/PID/exe,
// /proc/PID/cmdline and /proc/PID/stat (kept whole, with its start time and
// comm taken out) and the owner of the stat file (whom the process runs
// as), each bounded, in that order: the exe link and the command line go
// with the process's memory at its exit, its stat stays while it is a
// zombie. One open and one read per file. What cannot be read stays empty;
// a process already gone leaves StartTicks at 0 and nothing else. It reads
// nothing outside /proc/PID. A stat-only read reads the stat alone. It
// returns false when the process had ended before its program could be
// read (a zombie or gone), true when it was read or the reader may not read
// it.
//
// ReadEventIdentities names the forks and execs of one batch of events as
// soon as it can: execs first (what a process runs names it), and only what
// is needed and may still be read: the stat alone of a fork (it runs its
// parent's program, which the reader of the events knows), no read for a
// fork or exec that a later exec of the same process in the batch
// supersedes, the stat alone for a process whose exit the batch holds. It
// returns how many execs were read too late to tell their program.
#include "ProcEventRecord.h"

#include <vector>

enum class TIdentityRead { None, StatOnly, All };

bool ReadEventIdentity(std::int32_t pid, TProcIdentity& out, TIdentityRead what = TIdentityRead::All);
// What ReadEventIdentities reads for each event of `events`.
std::vector<TIdentityRead> PlanIdentityReads(const std::vector<TRawProcEvent>& events);
size_t ReadEventIdentities(std::vector<TRawProcEvent>& events);
