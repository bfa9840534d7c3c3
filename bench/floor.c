/*
 * floor INPUT OUTPUT REFERENCE: the least that numnorm's run can cost.
 *
 * It makes the system calls that numnorm makes, in the same order, and does
 * no normalising: read calls of up to 128 bytes over INPUT, with the same
 * line-end scan (LF or CR LF ends a line, a lone CR is dropped, 0x1A or the
 * end ends the input); for every line, the next line of REFERENCE (numnorm's
 * own output for INPUT) copied to OUTPUT through a 128-byte buffer that is
 * written out in 128-byte blocks; then the line count and a CR on standard
 * output, in 128-byte blocks when that is a file or pipe and one write per
 * count when it is a character device. Buffers are written out at exactly
 * the points where numnorm's channels write them out.
 *
 * The only calls of its own come first: REFERENCE is opened, mapped and
 * closed (openat, fstat, mmap, close) before anything else.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 128 };

static void Die(const char* what) {
  perror(what);
  _exit(99);
}

/* ---- writing: numnorm's write channel, byte for byte ------------------- */

struct Out {
  int fd;
  int writeThrough;
  uint32_t pending;
  unsigned char buffer[kBlock];
};

static void WriteOut(struct Out* out) {
  if (out->pending == 0) return;
  const unsigned char* next = out->buffer;
  size_t size = out->pending;
  out->pending = 0;
  while (size > 0) {
    ssize_t written = write(out->fd, next, size);
    if (written <= 0) Die("write");
    next += written;
    size -= (size_t)written;
  }
}

/* Copies as much as fits; a buffer that becomes full is written at once. */
static void WriteText(struct Out* out, const unsigned char* text, size_t size) {
  for (;;) {
    size_t room = kBlock - out->pending;
    size_t count = size < room ? size : room;
    memcpy(out->buffer + out->pending, text, count);
    out->pending += (uint32_t)count;
    text += count;
    size -= count;
    if (out->pending < kBlock) return;
    WriteOut(out);
    if (size == 0) return;
  }
}

/* A full buffer is written before the byte is stored. */
static void WriteByte(struct Out* out, unsigned char byte) {
  if (out->pending == kBlock) WriteOut(out);
  out->buffer[out->pending++] = byte;
}

static void EndWriteGroup(struct Out* out) {
  if (out->writeThrough) WriteOut(out);
}

static int IsCharDevice(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) Die("fstat");
  return S_ISCHR(status.st_mode);
}

/* ---- reading: numnorm's read channel, without keeping the line --------- */

struct In {
  int fd;
  uint32_t position;
  uint32_t end;
  unsigned char buffer[kBlock];
};

static void Fill(struct In* in) {
  ssize_t got = read(in->fd, in->buffer, kBlock);
  if (got < 0) Die("read");
  in->position = 0;
  if (got == 0) {
    in->buffer[0] = 0x1A; /* the end, for good */
    got = 1;
  }
  in->end = (uint32_t)got;
}

static int NextByte(struct In* in) {
  if (in->position >= in->end) Fill(in);
  unsigned char byte = in->buffer[in->position];
  if (byte == 0x1A) return -1;
  ++in->position;
  return byte;
}

/* Moves over the line's bytes, up to its line end (left unread). */
static void SkipLineText(struct In* in) {
  for (;;) {
    if (in->position >= in->end) Fill(in);
    const unsigned char* scan = in->buffer + in->position;
    const unsigned char* stop = in->buffer + in->end;
    while (scan < stop && *scan != '\n' && *scan != '\r' && *scan != 0x1A) ++scan;
    in->position = (uint32_t)(scan - in->buffer);
    if (scan == stop) continue;
    if (*scan != '\r') return;
    if (in->position + 1 < in->end) {
      if (in->buffer[in->position + 1] == '\n') return;
      ++in->position; /* a lone CR is dropped */
      continue;
    }
    Fill(in);
    if (in->buffer[0] == '\n') return;
  }
}

static void SkipLineEnd(struct In* in) {
  for (;;) {
    int byte = NextByte(in);
    if (byte < 0 || byte == '\n') return;
    if (byte == '\r') {
      int next = NextByte(in);
      if (next < 0 || next == '\n') return;
      --in->position;
    }
  }
}

static int AtEnd(struct In* in) {
  if (in->position < in->end) return in->buffer[in->position] == 0x1A;
  if (NextByte(in) < 0) return 1;
  --in->position;
  return 0;
}

/* ---- the start-up calls of numnorm's run-time frame --------------------- */

static void OnFault(int signal, siginfo_t* info, void* context) {
  (void)info;
  (void)context;
  _exit(128 + signal);
}

static void StartLikeNumnorm(void) {
  for (int fd = 0; fd <= 2; ++fd) fcntl(fd, F_GETFD);
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, NULL);
  sigaction(SIGXFSZ, &ignore, NULL);

  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_destroy(&attributes);
  }
  static char alternateStack[65536];
  stack_t stack = {.ss_sp = alternateStack, .ss_flags = 0, .ss_size = sizeof alternateStack};
  sigaltstack(&stack, NULL);
  static const int kHandled[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGHUP};
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) sigaddset(&action.sa_mask, kHandled[i]);
  for (size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) sigaction(kHandled[i], &action, NULL);
}

static const unsigned char* MapReference(const char* path, size_t* size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die(path);
  struct stat status;
  if (fstat(fd, &status) != 0) Die("fstat");
  *size = (size_t)status.st_size;
  const unsigned char* map = (const unsigned char*)"";
  if (*size != 0) {
    map = mmap(NULL, *size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) Die("mmap");
  }
  close(fd);
  return map;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: floor INPUT OUTPUT REFERENCE\n");
    return 2;
  }
  size_t referenceSize;
  const unsigned char* reference = MapReference(argv[3], &referenceSize);
  const unsigned char* referenceEnd = reference + referenceSize;

  StartLikeNumnorm();

  static struct In in;
  in.fd = open(argv[1], O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in.fd < 0) Die(argv[1]);
  struct stat status;
  if (fstat(in.fd, &status) != 0) Die("fstat");
  if (S_ISREG(status.st_mode) && flock(in.fd, LOCK_SH | LOCK_NB) != 0) Die("flock");

  static struct Out out;
  out.fd = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (out.fd < 0) Die(argv[2]);
  if (fstat(out.fd, &status) != 0) Die("fstat");
  if (S_ISREG(status.st_mode)) {
    if (flock(out.fd, LOCK_EX | LOCK_NB) != 0) Die("flock");
    struct stat input;
    if (fstat(in.fd, &input) != 0) Die("fstat");
    if (ftruncate(out.fd, 0) != 0) Die("ftruncate");
  }
  out.writeThrough = IsCharDevice(out.fd);

  static struct Out console;
  int consoleOpen = 0;
  int64_t lineCount = 0;
  do {
    SkipLineText(&in);
    SkipLineEnd(&in);
    /* The next line of numnorm's output, without its CR LF. */
    const unsigned char* line = reference;
    const unsigned char* lineEnd = memchr(line, '\r', (size_t)(referenceEnd - line));
    if (lineEnd == NULL) {
      fprintf(stderr, "floor: REFERENCE has fewer lines than INPUT\n");
      _exit(98);
    }
    reference = lineEnd + 2;
    WriteText(&out, line, (size_t)(lineEnd - line));
    WriteByte(&out, '\r');
    WriteByte(&out, '\n');
    EndWriteGroup(&out);

    ++lineCount;
    if (!consoleOpen) {
      console.fd = STDOUT_FILENO;
      console.writeThrough = IsCharDevice(STDOUT_FILENO);
      consoleOpen = 1;
    }
    char digits[20];
    char* first = digits + sizeof digits;
    uint64_t magnitude = (uint64_t)lineCount;
    do {
      *--first = (char)('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    WriteText(&console, (const unsigned char*)first, (size_t)(digits + sizeof digits - first));
    WriteByte(&console, '\r');
    EndWriteGroup(&console);
  } while (!AtEnd(&in));

  if (close(in.fd) != 0) Die("close");
  WriteOut(&out);
  if (close(out.fd) != 0) Die("close");
  WriteByte(&console, '\r');
  WriteByte(&console, '\n');
  EndWriteGroup(&console);
  WriteOut(&console);
  _exit(0);
}
