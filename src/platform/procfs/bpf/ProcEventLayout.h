/* The record the kernel's process programs write to their ring, shared by
 * the programs (C, BPF target) and their reader (C++). One record per
 * event: this head, then the texts back to back, each as long as the head
 * says (no NULs at their ends):
 *   file     the file name given to exec, as given (exec only)
 *   exe      the executable's path as its names from the file up to the
 *            root, each ended by a NUL: "true\0bin\0usr\0" is /usr/bin/true
 *            (exec only)
 *   args     the arguments as /proc/PID/cmdline holds them (exec only)
 *   cwd      the working directory, as exe (exec only)
 *   cgroup   the cgroup (version 2) as exe, without the root
 * A walk that met its bound sets its *_CUT flag: what it holds is then the
 * end of the path only. */
#ifndef WENDLE_PROC_EVENT_LAYOUT_H
#define WENDLE_PROC_EVENT_LAYOUT_H

#define WENDLE_EV_FORK 1
#define WENDLE_EV_EXEC 2
#define WENDLE_EV_EXIT 3

#define WENDLE_EV_ARGS_CUT 1
#define WENDLE_EV_EXE_CUT 2
#define WENDLE_EV_CWD_CUT 4
#define WENDLE_EV_CGROUP_CUT 8
/* A fork whose parent waits until the child execs or ends (vfork,
 * posix_spawn). */
#define WENDLE_EV_VFORK 16

/* Bounds of the texts, in bytes. A walk begins no name past its bound, so
 * its text may hold one name more (a path of PATH_MAX fits whole). */
#define WENDLE_EV_FILE_MAX 4096
#define WENDLE_EV_NAME_MAX 256
#define WENDLE_EV_EXE_MAX (4096 + WENDLE_EV_NAME_MAX)
#define WENDLE_EV_ARGS_MAX 8192
#define WENDLE_EV_CWD_MAX (4096 + WENDLE_EV_NAME_MAX)
#define WENDLE_EV_CGROUP_MAX (1024 + WENDLE_EV_NAME_MAX)
/* Steps of a walk from a file up to the root, over names and mounts. */
#define WENDLE_EV_WALK_STEPS 128

struct wendle_proc_event {
  __u32 kind;
  __u32 flags;
  __s32 pid;       /* the thread group (the process) */
  __s32 parent;    /* the parent's thread group */
  __u32 uid;       /* the effective user, the owner of /proc/PID */
  __u32 status;    /* exit: the wait status, as waitpid() gives it */
  __u64 time_ns;   /* when it happened, CLOCK_MONOTONIC */
  __u64 start_ns;  /* the group leader's start, CLOCK_BOOTTIME */
  __u32 cpu;
  __u16 file_len;
  __u16 exe_len;
  __u16 args_len;
  __u16 cwd_len;
  __u16 cgroup_len;
  __u16 reserved;
  char comm[16];
};

#endif
