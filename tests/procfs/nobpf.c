/* Runs a program under a seccomp filter that refuses bpf() (EPERM), as a
 * system's policy may: what the kernel feed meets there, for real.
 * Usage: nobpf PROGRAM [ARGUMENTS...] */
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv)
{
  if (argc < 2)
    return 2;
  struct sock_filter code[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_bpf, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog filter = {sizeof code / sizeof code[0], code};
  /* Root may filter without NoNewPrivs, which would cost a helper its file capabilities. */
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    perror("nobpf: seccomp");
    return 3;
  }
  execv(argv[1], argv + 1);
  perror("nobpf: exec");
  return 127;
}
