/* The kernel's types as the process programs read them: only the fields
 * read, each relocated at load time against the running kernel's BTF
 * (preserve_access_index), so the build needs no kernel headers and runs
 * on kernels whose layouts differ. A field the kernel renamed has a second
 * flavour (name___flavour) that CO-RE matches by its base name. */
#ifndef WENDLE_KERNEL_TYPES_H
#define WENDLE_KERNEL_TYPES_H

typedef unsigned char __u8;
typedef unsigned short __u16;
typedef unsigned int __u32;
typedef unsigned long long __u64;
typedef signed char __s8;
typedef short __s16;
typedef int __s32;
typedef long long __s64;
typedef __u16 __be16;
typedef __u32 __be32;
typedef __u32 __wsum;
typedef __u64 u64;
typedef __u32 u32;
typedef int pid_t;
typedef unsigned int uid_t;
typedef _Bool bool;
enum {
  false = 0,
  true = 1,
};

enum bpf_map_type {
  BPF_MAP_TYPE_ARRAY = 2,
  BPF_MAP_TYPE_LRU_HASH = 9,
  BPF_MAP_TYPE_RINGBUF = 27,
};

/* Flags of bpf_ringbuf_output and bpf_ringbuf_query. */
enum {
  BPF_RB_NO_WAKEUP = 1,
  BPF_RB_FORCE_WAKEUP = 2,
};
enum {
  BPF_RB_AVAIL_DATA = 0,
};
enum {
  BPF_NOEXIST = 1,
};

#pragma clang attribute push(__attribute__((preserve_access_index)), apply_to = record)

typedef struct {
  int counter;
} atomic_t;

typedef struct {
  uid_t val;
} kuid_t;

typedef struct {
  long counter;
} atomic_long_t;

struct list_head {
  struct list_head* next;
  struct list_head* prev;
};

struct sched_entity {
  __u64 sum_exec_runtime;
};

struct seq_file;

struct bpf_iter_meta {
  struct seq_file* seq;
};

struct bpf_iter__task {
  struct bpf_iter_meta* meta;
  struct task_struct* task;
};

struct qstr {
  union {
    struct {
      __u32 hash;
      __u32 len;
    };
    __u64 hash_len;
  };
  const unsigned char* name;
};

struct dentry {
  struct dentry* d_parent;
  struct qstr d_name;
};

struct vfsmount {
  struct dentry* mnt_root;
};

struct mount {
  struct mount* mnt_parent;
  struct dentry* mnt_mountpoint;
  struct vfsmount mnt;
};

struct path {
  struct vfsmount* mnt;
  struct dentry* dentry;
};

struct file {
  struct path f_path;
};

struct fs_struct {
  struct path pwd;
};

/* The resident counters: atomic up to Linux 6.1, per processor after. */
struct mm_rss_stat {
  atomic_long_t count[4];
};

struct percpu_counter {
  __s64 count;
};

struct mm_struct {
  unsigned long arg_start;
  unsigned long arg_end;
  struct file* exe_file;
  unsigned long total_vm;
  struct mm_rss_stat rss_stat;
};

struct mm_struct___percpu {
  struct percpu_counter rss_stat[4];
};

struct cred {
  kuid_t uid;
  kuid_t euid;
};

struct signal_struct {
  atomic_t live;
  int nr_threads;
  struct list_head thread_head;
  unsigned long long sum_sched_runtime;
  int group_exit_code;
  unsigned int flags;
};

struct kernfs_node {
  struct kernfs_node* parent;
  const char* name;
};

/* Linux 6.15 on: the parent is read under RCU, by another name. */
struct kernfs_node___rcu {
  struct kernfs_node* __parent;
};

struct cgroup {
  struct kernfs_node* kn;
};

struct css_set {
  struct cgroup* dfl_cgrp;
};

struct task_struct {
  unsigned int flags;
  int exit_code;
  pid_t pid;
  pid_t tgid;
  int prio;
  struct sched_entity se;
  struct list_head thread_node;
  __u64 start_boottime;
  struct task_struct* real_parent;
  struct task_struct* group_leader;
  const struct cred* cred;
  char comm[16];
  struct mm_struct* mm;
  struct fs_struct* fs;
  struct signal_struct* signal;
  struct css_set* cgroups;
  struct completion* vfork_done;
};

struct completion;

struct linux_binprm {
  struct file* file;
  const char* filename;
};

#pragma clang attribute pop

#endif
