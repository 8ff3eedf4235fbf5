/* The program that the churn benchmarks start: it lives one millisecond and
 * ends. On x86-64 it is built without the C library, so that starting it
 * costs the kernel's exec and little else, and the spawner reaches higher
 * rates on a small machine. */
#if defined(__x86_64__)
#include <sys/syscall.h>

static long sys2(long n, long a, long b)
{
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b) : "rcx", "r11", "memory");
  return r;
}

__attribute__((force_align_arg_pointer, noreturn)) void _start(void)
{
  const long ts[2] = {0, 1000000};
  sys2(SYS_nanosleep, (long)ts, 0);
  sys2(SYS_exit_group, 0, 0);
  for (;;) {
  }
}
#else
#include <time.h>

int main(void)
{
  const struct timespec ts = {0, 1000000};
  nanosleep(&ts, 0);
  return 0;
}
#endif
