#pragma once
// What names a process, read from /proc at the moment its fork or exec is
// reported, before it can end and take its /proc entry with it. Plain C++:
// the capture helper uses this without Qt.
//
// Contract: ReadEventIdentity reads /proc/PID/stat (start time and comm),
// the first word of /proc/PID/cmdline and the target of /proc/PID/exe,
// each bounded (kMaxIdentityPath bytes); what cannot be read stays empty,
// and a process already gone leaves StartTicks at 0. It reads nothing
// outside /proc/PID.
#include "ProcEventRecord.h"

void ReadEventIdentity(std::int32_t pid, TProcIdentity& out);
