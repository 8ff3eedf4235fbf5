/* The records the task list program writes when its iterator is read,
 * shared by the program (C, BPF target) and its reader (C++). For each
 * process (and kernel thread), what a scan compares to tell whether it
 * changed and what tells a new process from the one that had its PID
 * before; for each other thread of a process, its run time, which the
 * reader adds to its process's (the iterator visits threads one by one,
 * in PID order, and a walk of each process's threads from its leader costs
 * more than the record). */
#ifndef WENDLE_TASK_LIST_LAYOUT_H
#define WENDLE_TASK_LIST_LAYOUT_H

struct wendle_task {
  __s32 pid;          /* the thread group (the process) */
  __s32 parent;       /* the parent's thread group, as /proc's stat says */
  __u64 start_ns;     /* its start, CLOCK_BOOTTIME */
  __u64 runtime_ns;   /* the leader's CPU time and its ended threads' */
  __u64 vm_pages;     /* its address space, in pages */
  __s64 rss_pages;    /* resident: file, anonymous and shared memory pages */
  __u32 flags;        /* the task's flags (PF_KTHREAD) */
  __s32 prio;         /* the kernel's priority, 100 more than /proc's */
  __u32 threads;
  __u32 reserved;     /* 0 */
  char comm[16];
};

/* Another thread of process `pid`: told from a process by its mark. */
#define WENDLE_TASK_THREAD_MARK (-1)
struct wendle_task_thread {
  __s32 pid;          /* its thread group */
  __s32 mark;         /* WENDLE_TASK_THREAD_MARK */
  __u64 runtime_ns;
};

#endif
