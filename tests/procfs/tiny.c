/* A tiny static program for capture tests, started under many names.
 *   tiny sleep US            live US microseconds
 *   tiny fork US             fork a child that lives US microseconds without exec
 *   tiny forkexec PATH ARG   fork a child that execs PATH ARG, wait for it
 *   tiny threads N US        run N threads for US microseconds
 *   tiny execafter US PATH ARG   live US microseconds, then exec PATH ARG
 *   tiny spin US             a second thread burns CPU for US microseconds
 *                            while the first waits for it
 *   tiny orphan US CHILD_US  fork a child that lives CHILD_US microseconds,
 *                            live US microseconds, and leave it behind
 *   tiny forkfork US         fork a child that forks a grandchild living US
 *                            microseconds; neither execs, the child ends at once
 *   tiny latereap US         fork a child that ends at once; reap it after
 *                            US microseconds (a zombie meanwhile)
 *   tiny memfd NAME US       run itself again from a memfd called NAME,
 *                            living US microseconds
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static long us;
static void* idle(void* arg)
{
  (void)arg;
  usleep((useconds_t)us);
  return 0;
}
static long now_us(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000L + t.tv_nsec / 1000;
}
static void* spin(void* arg)
{
  (void)arg;
  const long end = now_us() + us;
  while (now_us() < end) {
  }
  return 0;
}

int main(int argc, char** argv)
{
  if (argc < 3)
    return 2;
  const char* mode = argv[1];
  if (!strcmp(mode, "sleep")) {
    usleep((useconds_t)atol(argv[2]));
    return 0;
  }
  if (!strcmp(mode, "fork")) {
    pid_t c = fork();
    if (c == 0) {
      usleep((useconds_t)atol(argv[2]));
      _exit(0);
    }
    waitpid(c, 0, 0);
    return 0;
  }
  if (!strcmp(mode, "forkexec") && argc >= 4) {
    pid_t c = fork();
    if (c == 0) {
      execl(argv[2], argv[2], "sleep", argv[3], (char*)0);
      _exit(127);
    }
    waitpid(c, 0, 0);
    return 0;
  }
  if (!strcmp(mode, "threads") && argc >= 4) {
    int n = atoi(argv[2]);
    us = atol(argv[3]);
    pthread_t t[64];
    if (n > 64)
      n = 64;
    for (int i = 0; i < n; ++i)
      pthread_create(&t[i], 0, idle, 0);
    for (int i = 0; i < n; ++i)
      pthread_join(t[i], 0);
    return 0;
  }
  if (!strcmp(mode, "execafter") && argc >= 5) {
    usleep((useconds_t)atol(argv[2]));
    execl(argv[3], argv[3], "sleep", argv[4], (char*)0);
    return 127;
  }
  if (!strcmp(mode, "spin")) {
    us = atol(argv[2]);
    pthread_t t;
    pthread_create(&t, 0, spin, 0);
    pthread_join(t, 0);
    return 0;
  }
  if (!strcmp(mode, "orphan") && argc >= 4) {
    pid_t c = fork();
    if (c == 0) {
      usleep((useconds_t)atol(argv[3]));
      _exit(0);
    }
    usleep((useconds_t)atol(argv[2]));
    return 0;
  }
  if (!strcmp(mode, "forkfork")) {
    pid_t c = fork();
    if (c == 0) {
      if (fork() == 0) {
        usleep((useconds_t)atol(argv[2]));
        _exit(0);
      }
      _exit(0);
    }
    waitpid(c, 0, 0);
    usleep((useconds_t)atol(argv[2]) + 20000);
    return 0;
  }
  if (!strcmp(mode, "latereap")) {
    pid_t c = fork();
    if (c == 0)
      _exit(0);
    usleep((useconds_t)atol(argv[2]));
    waitpid(c, 0, 0);
    return 0;
  }
  if (!strcmp(mode, "memfd") && argc >= 4) {
    int self = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    int fd = memfd_create(argv[2], MFD_CLOEXEC);
    struct stat st;
    if (self < 0 || fd < 0 || fstat(self, &st) != 0 || sendfile(fd, self, 0, (size_t)st.st_size) != st.st_size)
      return 3;
    char* args[] = {argv[2], (char*)"sleep", argv[3], 0};
    fexecve(fd, args, environ);
    return 127;
  }
  return 2;
}
