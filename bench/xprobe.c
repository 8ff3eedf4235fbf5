/* Watches the window of the real program from outside, on an X server.
 *   xprobe keys WINDOW COUNT GAP_MS
 *       presses Space COUNT times on WINDOW (whose focus is on its Pause
 *       button) through the XTEST extension, as a keyboard does, and times
 *       each press until the window's title has changed to " (paused)" or
 *       back. Presses come in pairs (pause, resume) so that the window is
 *       paused only while it answers; GAP_MS between pairs. Prints every
 *       latency in ms on standard output, then a summary on standard error.
 *   xprobe cover
 *       maps a window over the whole screen, above every other, and keeps
 *       it there until killed.
 *   xprobe rows WINDOW X Y W H COUNT GAP_MS MARKER PUSHER
 *       times how long a new row takes to be seen: starts the program
 *       MARKER (whose name is wide) COUNT times and each time watches the
 *       rectangle X Y W H of WINDOW (the right part of the name column over
 *       the top rows, where the names of the other rows never reach) until
 *       text appears in it. Before each start it waits until the rectangle
 *       is clear again, starting PUSHER (a program with a short name) to
 *       push the last marker down where nothing else comes. Prints every
 *       latency in ms on standard output, then a summary on standard error.
 *       A marker not seen in 2 s while other rows went past (the strip left
 *       of the rectangle changed) is counted apart, as unmeasurable: a load
 *       of other programs may have pushed it through the rectangle between
 *       two looks. Only a marker not seen while nothing else moved is
 *       counted as not seen.
 * WINDOW is an X window id (decimal or 0x hex), as `xdotool search` prints. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int title_paused(Display* d, Window w, Atom name, Atom utf8)
{
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  int paused = -1;
  if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
    paused = strstr((const char*)data, "(paused)") != NULL;
    XFree(data);
  }
  return paused;
}

/* Waits until the title says `want` (1 paused, 0 not); returns the time it
 * took in ms, or -1 after `limit` ms. */
static double wait_title(Display* d, Window w, Atom name, Atom utf8, int want, double t0, double limit)
{
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == PropertyNotify && e.xproperty.atom == name && title_paused(d, w, name, utf8) == want)
        return now_ms() - t0;
    }
    const double left = t0 + limit - now_ms();
    if (left <= 0)
      return -1;
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, (int)left + 1);
  }
}

static int cmp(const void* a, const void* b)
{
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

/* Prints the median, the 99th percentile and the longest of the `n` times
 * (and frees them); 1 when some were lost. */
static int summarise(const char* what, const char* got, const char* missed, double* took, int n, int lost)
{
  qsort(took, (size_t)n, sizeof *took, cmp);
  if (n > 0) {
    const int p99 = (int)(0.99 * (n - 1) + 0.5);
    fprintf(stderr, "%s: %d %s, %d %s, median %.1f ms, p99 %.1f ms, longest %.1f ms\n", what, n, got, lost, missed,
            took[n / 2], took[p99], took[n - 1]);
  } else {
    fprintf(stderr, "%s: none %s, %d %s\n", what, got, lost, missed);
  }
  free(took);
  return lost ? 1 : 0;
}

static int keys(Display* d, Window w, int count, int gap_ms)
{
  int ev, er, maj, min;
  if (!XTestQueryExtension(d, &ev, &er, &maj, &min)) {
    fprintf(stderr, "xprobe: the X server has no XTEST\n");
    return 1;
  }
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XSelectInput(d, w, PropertyChangeMask);
  const KeyCode space = XKeysymToKeycode(d, XK_space);
  int paused = title_paused(d, w, name, utf8);
  if (paused < 0) {
    fprintf(stderr, "xprobe: window 0x%lx has no title\n", w);
    return 1;
  }
  double* took = calloc((size_t)count, sizeof *took);
  int answered = 0, lost = 0;
  for (int i = 0; i < count; ++i) {
    XSync(d, False);
    const double t0 = now_ms();
    XTestFakeKeyEvent(d, space, True, CurrentTime);
    XTestFakeKeyEvent(d, space, False, CurrentTime);
    XFlush(d);
    const double t = wait_title(d, w, name, utf8, !paused, t0, 10000);
    if (t < 0) {
      ++lost;  // not answered in 10 s: the state is no longer known
      paused = title_paused(d, w, name, utf8);
      continue;
    }
    took[answered++] = t;
    printf("%.2f\n", t);
    paused = !paused;
    if (!paused && gap_ms > 0)
      usleep((useconds_t)gap_ms * 1000);
  }
  if (paused > 0) {  // leave it running as it was found
    XTestFakeKeyEvent(d, space, True, CurrentTime);
    XTestFakeKeyEvent(d, space, False, CurrentTime);
    XFlush(d);
    wait_title(d, w, name, utf8, 0, now_ms(), 10000);
  }
  return summarise("keys", "answered", "lost", took, answered, lost);
}

/* Pixels of text (dark) in the rectangle. */
static int text_pixels(Display* d, Window w, int x, int y, int wd, int ht)
{
  XImage* im = XGetImage(d, w, x, y, (unsigned)wd, (unsigned)ht, AllPlanes, ZPixmap);
  if (!im)
    return -1;
  int dark = 0;
  for (int j = 0; j < ht; ++j)
    for (int i = 0; i < wd; ++i) {
      const unsigned long p = XGetPixel(im, i, j);
      if (((p >> 16) & 0xff) < 110 && ((p >> 8) & 0xff) < 110 && (p & 0xff) < 110)
        ++dark;
    }
  XDestroyImage(im);
  return dark;
}

/* A checksum of the pixels of the rectangle: tells that rows moved. */
static unsigned long strip_sum(Display* d, Window w, int x, int y, int wd, int ht)
{
  XImage* im = XGetImage(d, w, x, y, (unsigned)wd, (unsigned)ht, AllPlanes, ZPixmap);
  if (!im)
    return 0;
  unsigned long sum = 0;
  for (int j = 0; j < ht; ++j)
    for (int i = 0; i < wd; ++i)
      sum = sum * 31 + XGetPixel(im, i, j);
  XDestroyImage(im);
  return sum;
}

extern char** environ;

static void run(const char* path)
{
  char* argv[] = {(char*)path, NULL};
  pid_t pid;
  if (posix_spawn(&pid, path, NULL, NULL, argv, environ) == 0)
    waitpid(pid, NULL, 0);
}

static int rows(Display* d, Window w, int x, int y, int wd, int ht, int count, int gap_ms, const char* marker,
                const char* pusher)
{
  enum { kText = 12 }; /* dark pixels that make a name: more than a stray edge */
  double* took = calloc((size_t)count, sizeof *took);
  int seen = 0, lost = 0, unmeasurable = 0;
  /* Left of the rectangle, over the same rows: where the other names are. */
  const int sx = x > 40 ? 20 : 0, sw = x > 40 ? x - 30 : 0;
  for (int i = 0; i < count; ++i) {
    /* The last marker must have left the rectangle first. */
    const double clear0 = now_ms();
    int dark;
    while ((dark = text_pixels(d, w, x, y, wd, ht)) >= kText) {
      if (now_ms() - clear0 > 200)
        run(pusher);
      if (now_ms() - clear0 > 10000) {
        fprintf(stderr, "rows: the rectangle never clears (%d dark pixels)\n", dark);
        free(took);
        return 1;
      }
      usleep(5000);
    }
    if (dark < 0) {
      fprintf(stderr, "rows: cannot read window 0x%lx\n", w);
      free(took);
      return 1;
    }
    const unsigned long before = sw > 0 ? strip_sum(d, w, sx, y, sw, ht) : 0;
    int moved = 0;
    const double t0 = now_ms();
    run(marker);
    double t = -1;
    while (now_ms() - t0 < 2000) {
      if (text_pixels(d, w, x, y, wd, ht) >= kText) {
        t = now_ms() - t0;
        break;
      }
      if (sw > 0 && !moved && strip_sum(d, w, sx, y, sw, ht) != before)
        moved = 1;
      usleep(1000);
    }
    if (t < 0) {
      if (moved)
        ++unmeasurable;
      else
        ++lost;
      continue;
    }
    took[seen++] = t;
    printf("%.2f\n", t);
    if (gap_ms > 0)
      usleep((useconds_t)gap_ms * 1000);
  }
  if (unmeasurable)
    fprintf(stderr, "rows: %d unmeasurable (other rows went past while the marker was not seen)\n", unmeasurable);
  return summarise("rows", "seen", "not seen in 2 s", took, seen, lost);
}

static _Noreturn void cover(Display* d)
{
  const int s = DefaultScreen(d);
  XSetWindowAttributes a;
  a.override_redirect = True;
  a.background_pixel = BlackPixel(d, s);
  const Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, (unsigned)DisplayWidth(d, s), (unsigned)DisplayHeight(d, s),
                                 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(d, w);
  XSync(d, False);
  fprintf(stderr, "covered\n");
  for (;;)
    pause();
}

int main(int argc, char** argv)
{
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xprobe: cannot open the display\n");
    return 1;
  }
  if (argc == 5 && !strcmp(argv[1], "keys"))
    return keys(d, (Window)strtoul(argv[2], NULL, 0), atoi(argv[3]), atoi(argv[4]));
  if (argc == 11 && !strcmp(argv[1], "rows"))
    return rows(d, (Window)strtoul(argv[2], NULL, 0), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]),
                atoi(argv[7]), atoi(argv[8]), argv[9], argv[10]);
  if (argc == 2 && !strcmp(argv[1], "cover"))
    cover(d);
  fprintf(stderr,
          "usage: xprobe keys WINDOW COUNT GAP_MS | xprobe rows WINDOW X Y W H COUNT GAP_MS MARKER PUSHER | "
          "xprobe cover\n");
  return 2;
}
