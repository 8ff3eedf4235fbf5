/* A tiny static program for capture tests, started under many names.
 *   tiny sleep US            live US microseconds
 *   tiny fork US             fork a child that lives US microseconds without exec
 *   tiny forkexec PATH ARG   fork a child that execs PATH ARG, wait for it
 *   tiny threads N US        run N threads for US microseconds
 *   tiny execafter US PATH ARG   live US microseconds, then exec PATH ARG
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static long us;
static void* idle(void* arg) { (void)arg; usleep((useconds_t)us); return 0; }

int main(int argc, char** argv)
{
  if (argc < 3) return 2;
  const char* mode = argv[1];
  if (!strcmp(mode, "sleep")) { usleep((useconds_t)atol(argv[2])); return 0; }
  if (!strcmp(mode, "fork")) {
    pid_t c = fork();
    if (c == 0) { usleep((useconds_t)atol(argv[2])); _exit(0); }
    waitpid(c, 0, 0);
    return 0;
  }
  if (!strcmp(mode, "forkexec") && argc >= 4) {
    pid_t c = fork();
    if (c == 0) { execl(argv[2], argv[2], "sleep", argv[3], (char*)0); _exit(127); }
    waitpid(c, 0, 0);
    return 0;
  }
  if (!strcmp(mode, "threads") && argc >= 4) {
    int n = atoi(argv[2]);
    us = atol(argv[3]);
    pthread_t t[64];
    if (n > 64) n = 64;
    for (int i = 0; i < n; ++i) pthread_create(&t[i], 0, idle, 0);
    for (int i = 0; i < n; ++i) pthread_join(t[i], 0);
    return 0;
  }
  if (!strcmp(mode, "execafter") && argc >= 5) {
    usleep((useconds_t)atol(argv[2]));
    execl(argv[3], argv[3], "sleep", argv[4], (char*)0);
    return 127;
  }
  return 2;
}
