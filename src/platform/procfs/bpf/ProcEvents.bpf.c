/* The kernel's process programs: one record per fork of a process, exec
 * and end of a process (its last thread) into a ring that the reader
 * drains in batches. Whatever names the program is read here, at the
 * event, so nothing of a process that lives a microsecond is lost to the
 * reader's delay.
 *
 * The walks over names and mounts run in bpf_loop callbacks: open-coded,
 * the verifier of older kernels (6.1) gives up on their size. Fields read
 * there go through plain locals: CO-RE relocates kernel types only. */
#include "KernelTypes.h"
#include "ProcEventLayout.h"

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

char LICENSE[] SEC("license") = "GPL";

#define PF_KTHREAD 0x00200000
#define SIGNAL_GROUP_EXIT 0x00000004

/* Room for every text at its bound, and for the largest single write past
 * the last offset (the mask keeps offsets below DATA_MASK). */
#define DATA_MASK 32767
#define DATA_BYTES (DATA_MASK + 1 + WENDLE_EV_ARGS_MAX)

struct scratch {
  struct wendle_proc_event head;
  char data[DATA_BYTES];
};

struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, 1 << 20); /* the loader may set another size */
} events SEC(".maps");

/* One record in the making per processor: the loader sets its size to the
 * number of processors. */
struct {
  __uint(type, BPF_MAP_TYPE_ARRAY);
  __uint(max_entries, 1);
  __type(key, __u32);
  __type(value, struct scratch);
} scratch SEC(".maps");

/* The processes whose end was sent: threads that end at once may each see
 * the group's last one gone, but the end is sent once. */
struct ended {
  __u64 start;
  __u32 pid;
  __u32 zero;
};
struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, 4096);
  __type(key, struct ended);
  __type(value, __u8);
} ended SEC(".maps");

/* Records the ring had no room for: the reader tells the loss. */
__u64 dropped = 0;

/* The ring's size, as the loader made it. */
const volatile __u64 ring_bytes = 1 << 20;

static __always_inline struct scratch* Scratch(void)
{
  __u32 cpu = bpf_get_smp_processor_id();
  return bpf_map_lookup_elem(&scratch, &cpu);
}

struct walk {
  struct dentry* dentry;
  struct mount* mnt;
  struct kernfs_node* kn;
  __u32 off;
  __u32 end;
  __u32 cut;
};

/* Appends one name to the walk's text; false when the walk ends here. */
static __always_inline bool AppendName(struct walk* w, const void* name)
{
  __u32 off = w->off;
  if (off >= w->end) {
    w->cut = 1;
    return false;
  }
  struct scratch* s = Scratch();
  if (!s)
    return false;
  long n = bpf_probe_read_kernel_str(&s->data[off & DATA_MASK], WENDLE_EV_NAME_MAX, name);
  if (n <= 0)
    return false;
  w->off = off + (__u32)n;
  return true;
}

/* One step up from a name to its parent, or over a mount to where it is
 * mounted; ends at the root. */
static long PathStep(__u32 index, void* arg)
{
  struct walk* w = arg;
  struct dentry* d = w->dentry;
  struct mount* m = w->mnt;
  struct dentry* root = BPF_CORE_READ(m, mnt.mnt_root);
  struct dentry* parent = BPF_CORE_READ(d, d_parent);
  if (d == root || d == parent) {
    struct mount* up = BPF_CORE_READ(m, mnt_parent);
    if (d != root || up == m)
      return 1; /* the root */
    w->dentry = BPF_CORE_READ(m, mnt_mountpoint);
    w->mnt = up;
    return 0;
  }
  if (!AppendName(w, BPF_CORE_READ(d, d_name.name)))
    return 1;
  w->dentry = parent;
  return 0;
}

static __always_inline struct kernfs_node* KernfsParent(struct kernfs_node* kn)
{
  if (bpf_core_field_exists(kn->parent))
    return BPF_CORE_READ(kn, parent);
  struct kernfs_node___rcu* renamed = (void*)kn;
  return BPF_CORE_READ(renamed, __parent);
}

static long CgroupStep(__u32 index, void* arg)
{
  struct walk* w = arg;
  struct kernfs_node* kn = w->kn;
  struct kernfs_node* parent = KernfsParent(kn);
  if (!parent)
    return 1; /* the root, which has no name */
  if (!AppendName(w, BPF_CORE_READ(kn, name)))
    return 1;
  w->kn = parent;
  return 0;
}

/* Appends the names of `path` from its file up; returns the new offset. */
static __always_inline __u32 AppendPath(struct path* path, __u32 off, __u32 bound, __u32 cutFlag, __u32* flags)
{
  struct vfsmount* vfsmnt = BPF_CORE_READ(path, mnt);
  struct walk w = {};
  w.dentry = BPF_CORE_READ(path, dentry);
  w.mnt = (struct mount*)((char*)vfsmnt - bpf_core_field_offset(struct mount, mnt));
  w.off = off;
  w.end = off + bound - WENDLE_EV_NAME_MAX;
  if (!w.dentry || !vfsmnt)
    return off;
  bpf_loop(WENDLE_EV_WALK_STEPS, PathStep, &w, 0);
  if (w.cut || w.dentry == 0)
    *flags |= cutFlag;
  return w.off;
}

static __always_inline __u32 AppendCgroup(struct task_struct* task, __u32 off, __u32* flags)
{
  struct walk w = {};
  w.kn = BPF_CORE_READ(task, cgroups, dfl_cgrp, kn);
  w.off = off;
  w.end = off + WENDLE_EV_CGROUP_MAX - WENDLE_EV_NAME_MAX;
  if (!w.kn)
    return off;
  bpf_loop(WENDLE_EV_WALK_STEPS, CgroupStep, &w, 0);
  if (w.cut)
    *flags |= WENDLE_EV_CGROUP_CUT;
  return w.off;
}

/* The head every record shares. */
static __always_inline struct scratch* Begin(__u32 kind, struct task_struct* task)
{
  struct scratch* s = Scratch();
  if (!s)
    return 0;
  struct wendle_proc_event* h = &s->head;
  h->kind = kind;
  h->flags = 0;
  h->pid = BPF_CORE_READ(task, tgid);
  h->parent = BPF_CORE_READ(task, real_parent, tgid);
  h->uid = BPF_CORE_READ(task, cred, euid.val);
  h->status = 0;
  h->time_ns = bpf_ktime_get_ns();
  h->start_ns = BPF_CORE_READ(task, group_leader, start_boottime);
  h->cpu = bpf_get_smp_processor_id();
  h->file_len = h->exe_len = h->args_len = h->cwd_len = h->cgroup_len = 0;
  h->reserved = 0;
  BPF_CORE_READ_STR_INTO(&h->comm, task, comm);
  return s;
}

/* Hands the record over: the reader is woken only when it has read all
 * before (it then drains in batches at its own pace) or when a quarter of
 * the ring waits. */
static __always_inline void Send(struct scratch* s, __u32 size)
{
  size &= DATA_MASK;
  __u64 waiting = bpf_ringbuf_query(&events, BPF_RB_AVAIL_DATA);
  __u64 wake = waiting + size >= ring_bytes / 4 ? BPF_RB_FORCE_WAKEUP : 0;
  if (bpf_ringbuf_output(&events, s, sizeof(s->head) + size, wake) != 0)
    __sync_fetch_and_add(&dropped, 1);
}

SEC("tp_btf/sched_process_fork")
int BPF_PROG(on_fork, struct task_struct* parent, struct task_struct* child)
{
  if (BPF_CORE_READ(child, pid) != BPF_CORE_READ(child, tgid) || (BPF_CORE_READ(child, flags) & PF_KTHREAD))
    return 0; /* a thread, or a kernel thread */
  struct scratch* s = Begin(WENDLE_EV_FORK, child);
  if (!s)
    return 0;
  if (BPF_CORE_READ(child, vfork_done))
    s->head.flags |= WENDLE_EV_VFORK;
  __u32 off = AppendCgroup(child, 0, &s->head.flags);
  s->head.cgroup_len = (__u16)off;
  Send(s, off);
  return 0;
}

SEC("tp_btf/sched_process_exec")
int BPF_PROG(on_exec, struct task_struct* task, pid_t old_pid, struct linux_binprm* bprm)
{
  struct scratch* s = Begin(WENDLE_EV_EXEC, task);
  if (!s)
    return 0;
  struct wendle_proc_event* h = &s->head;
  __u32 off = 0;
  const char* filename = BPF_CORE_READ(bprm, filename);
  long n = bpf_probe_read_kernel_str(&s->data[0], WENDLE_EV_FILE_MAX, filename);
  if (n > 1) {
    off = (__u32)n - 1;
    h->file_len = (__u16)off;
  }
  struct mm_struct* mm = BPF_CORE_READ(task, mm);
  struct file* exe = BPF_CORE_READ(mm, exe_file);
  if (exe) {
    struct path where = BPF_CORE_READ(exe, f_path);
    __u32 end = AppendPath(&where, off, WENDLE_EV_EXE_MAX, WENDLE_EV_EXE_CUT, &h->flags);
    h->exe_len = (__u16)(end - off);
    off = end;
  }
  unsigned long argStart = BPF_CORE_READ(mm, arg_start);
  unsigned long argEnd = BPF_CORE_READ(mm, arg_end);
  if (argEnd > argStart) {
    __u64 length = argEnd - argStart;
    if (length > WENDLE_EV_ARGS_MAX) {
      length = WENDLE_EV_ARGS_MAX;
      h->flags |= WENDLE_EV_ARGS_CUT;
    }
    if (bpf_probe_read_user(&s->data[off & DATA_MASK], length, (const void*)argStart) == 0) {
      h->args_len = (__u16)length;
      off += (__u32)length;
    }
  }
  struct path pwd = BPF_CORE_READ(task, fs, pwd);
  __u32 end = AppendPath(&pwd, off, WENDLE_EV_CWD_MAX, WENDLE_EV_CWD_CUT, &h->flags);
  h->cwd_len = (__u16)(end - off);
  off = end;
  end = AppendCgroup(task, off, &h->flags);
  h->cgroup_len = (__u16)(end - off);
  Send(s, end);
  return 0;
}

SEC("tp_btf/sched_process_exit")
int BPF_PROG(on_exit, struct task_struct* task)
{
  if (BPF_CORE_READ(task, flags) & PF_KTHREAD)
    return 0;
  /* The group is gone once its last thread is. */
  if (BPF_CORE_READ(task, signal, live.counter) != 0)
    return 0;
  struct ended key = {BPF_CORE_READ(task, group_leader, start_boottime), (__u32)BPF_CORE_READ(task, tgid), 0};
  __u8 one = 1;
  if (bpf_map_update_elem(&ended, &key, &one, BPF_NOEXIST) != 0)
    return 0; /* another of its threads sent it */
  struct scratch* s = Begin(WENDLE_EV_EXIT, task);
  if (!s)
    return 0;
  unsigned int signalFlags = BPF_CORE_READ(task, signal, flags);
  int code = (signalFlags & SIGNAL_GROUP_EXIT) ? BPF_CORE_READ(task, signal, group_exit_code)
                                               : BPF_CORE_READ(task, exit_code);
  s->head.status = (__u32)code & 0xffff;
  Send(s, 0);
  return 0;
}
