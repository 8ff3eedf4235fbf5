/* Starts a program at a steady rate, as a busy machine does.
 *   churn RATE SECONDS PROGRAM [ARG...]
 * starts PROGRAM ARG... RATE times a second for SECONDS seconds (0: until
 * SIGTERM or SIGINT), reaps every child, and prints on standard error how
 * many it started and the rate it kept. Starts are spaced evenly; a start
 * that falls behind is made up at once, at most 20 in a row, so that a
 * stall of the spawner never turns into a burst. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static volatile sig_atomic_t stop;
// The spawners, for the first process to pass a stop on: a stop sent to it
// alone (as scripts send it) must end them too, or it waits for them forever.
static pid_t first;
static pid_t* spawners;
static volatile sig_atomic_t spawner_count;
static void on_stop(int sig)
{
  stop = 1;
  if (getpid() == first)
    for (int i = 0; i < spawner_count; ++i)
      if (spawners[i] > 0)
        kill(spawners[i], sig);
}

static long long now_ns(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void reap(void)
{
  while (waitpid(-1, NULL, WNOHANG) > 0) {
  }
}

int main(int argc, char** argv)
{
  if (argc < 4) {
    fprintf(stderr, "usage: churn RATE SECONDS PROGRAM [ARG...]\n");
    return 2;
  }
  const double rate = atof(argv[1]);
  const double seconds = atof(argv[2]);
  if (rate <= 0) {
    fprintf(stderr, "churn: the rate must be positive\n");
    return 2;
  }
  const int workers = rate > 100 ? (int)(rate / 100 + 0.999) : 1;
  first = getpid();
  spawners = calloc((size_t)workers, sizeof *spawners);
  if (!spawners)
    return 1;
  struct sigaction sa = {0};
  sa.sa_handler = on_stop;
  sigaction(SIGTERM, &sa, NULL);
  sigaction(SIGINT, &sa, NULL);

  // One spawner waits for each child's exec (vfork), about 5 ms on a busy
  // two-core machine: spread high rates over several, each with its share
  // and its own phase.
  const long long period = (long long)(1e9 * workers / rate);
  const long long start = now_ns();
  const long long end = seconds > 0 ? start + (long long)(seconds * 1e9) : -1;
  int counts[2];
  if (pipe(counts) != 0)
    return 1;
  for (int w = 0; w < workers; ++w) {
    const pid_t spawner = fork();
    if (spawner != 0) {
      spawners[w] = spawner;
      spawner_count = w + 1;
      if (stop && spawner > 0)
        kill(spawner, SIGTERM);  // the stop came while it was made
      continue;
    }
    long long next = start + period * w / workers;
    long started = 0, failed = 0;
    while (!stop && (end < 0 || next < end)) {
      struct timespec at = {next / 1000000000LL, next % 1000000000LL};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) == EINTR && !stop) {
      }
      if (stop)
        break;
      const long long t = now_ns();
      int burst = 0;
      while (next <= t && burst < 20) {
        pid_t pid;
        if (posix_spawn(&pid, argv[3], NULL, NULL, argv + 3, environ) == 0)
          ++started;
        else
          ++failed;
        next += period;
        ++burst;
      }
      if (next <= t)
        next = t + period;  // too far behind: drop the rest, keep the pace
      reap();
    }
    while (wait(NULL) > 0 || errno == EINTR) {
    }
    long both[2] = {started, failed};
    if (write(counts[1], both, sizeof both) != (ssize_t)sizeof both)
      _exit(1);
    _exit(0);
  }
  close(counts[1]);
  long started = 0, failed = 0, both[2];
  for (;;) {
    const ssize_t n = read(counts[0], both, sizeof both);
    if (n < 0 && errno == EINTR)
      continue;
    if (n != (ssize_t)sizeof both)
      break;
    started += both[0];
    failed += both[1];
  }
  while (wait(NULL) > 0 || errno == EINTR) {
  }
  const double took = (now_ns() - start) / 1e9;
  fprintf(stderr, "churn: started %ld in %.2f s (%.0f a second, %d spawners), %ld failed\n", started, took,
          took > 0 ? started / took : 0.0, workers, failed);
  return failed ? 1 : 0;
}
