/* The task list: read through an iterator, it writes one record per
 * process (and kernel thread) that the kernel has now, and a short one per
 * other thread, so that a scan learns in a few reads what a read of every
 * /proc/PID/stat would tell it.
 *
 * The iterator's task is a typed pointer: its fields, and those it points
 * to, are plain loads that CO-RE relocates (KernelTypes.h) and the kernel
 * guards, far cheaper than a probe read each. */
#include "KernelTypes.h"
#include "TaskListLayout.h"

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

char LICENSE[] SEC("license") = "GPL";

static __always_inline __s64 ResidentPages(struct mm_struct* mm)
{
  /* /proc's: file, anonymous and shared memory, as the counters hold them
   * now (neither sums the processors' parts). */
  if (bpf_core_field_exists(mm->rss_stat.count)) {
    /* One probe read: 6.1's verifier walks no typedef (atomic_long_t). */
    long counts[4] = {};
    bpf_probe_read_kernel(counts, sizeof counts, __builtin_preserve_access_index(&mm->rss_stat));
    return counts[0] + counts[1] + counts[3];
  }
  struct mm_struct___percpu* m = (void*)mm;
  if (bpf_core_field_exists(m->rss_stat))
    return m->rss_stat[0].count + m->rss_stat[1].count + m->rss_stat[3].count;
  return 0;
}

SEC("iter/task")
int wendle_tasks(struct bpf_iter__task* ctx)
{
  struct seq_file* seq = ctx->meta->seq;
  struct task_struct* task = ctx->task;
  if (!task)
    return 0;
  const __s32 pid = task->pid;
  const __s32 tgid = task->tgid;
  if (pid <= 0 || tgid <= 0)
    return 0;
  if (pid != tgid) {
    struct wendle_task_thread t = {tgid, WENDLE_TASK_THREAD_MARK, task->se.sum_exec_runtime};
    bpf_seq_write(seq, &t, sizeof t);
    return 0;
  }
  struct wendle_task r = {};
  r.pid = pid;
  r.parent = task->real_parent->tgid;
  r.start_ns = task->start_boottime;
  r.flags = task->flags;
  r.prio = task->prio;
  bpf_probe_read_kernel(&r.comm, sizeof r.comm, &task->comm);
  struct signal_struct* signal = task->signal;
  r.threads = signal->nr_threads;
  r.runtime_ns = signal->sum_sched_runtime + task->se.sum_exec_runtime;
  struct mm_struct* mm = task->mm;
  if (mm) {
    r.vm_pages = mm->total_vm;
    r.rss_pages = ResidentPages(mm);
  }
  bpf_seq_write(seq, &r, sizeof r);
  return 0;
}
