/*
 * floor INPUT OUTPUT REFERENCE CONSOLE: the least user-space work that makes
 * numnorm's system calls.
 *
 * Written from numnorm's input and output contract, not from its code:
 *
 * - the input is read in reads of up to 128 bytes; a line ends at LF (a CR
 *   before it changes neither the count nor the reads), the input ends at
 *   0x1A or at the end of the file, a last line without LF counts, and an
 *   empty input is one line;
 * - the output is written in 128-byte blocks, and a full block goes out just
 *   before the next byte is stored (at the end, before the file is closed);
 *   on a character device the rest of every line goes out after the line,
 *   except on the one that nobody can read (/dev/null, the device 1:3),
 *   which takes blocks as a file does;
 * - after every line, its count goes to standard output: the same 128-byte
 *   blocks on a file, a pipe or /dev/null, one write per count on any other
 *   character device; what follows the last count after it.
 *
 * REFERENCE and CONSOLE are numnorm's own output and console bytes for
 * INPUT, so that the floor's bytes are true without normalising or counting
 * anything. Per line it does only this: memchr for the LF in the 128-byte
 * read buffer, memchr for the end of the next line of REFERENCE and a copy
 * of that line into the output block, memchr for the CR that ends the next
 * count of CONSOLE and a copy of that count into the console block (or one
 * write of it on a character device other than /dev/null).
 *
 * Before numnorm's calls come the floor's own: REFERENCE and CONSOLE are
 * each opened, mapped with MAP_POPULATE (so no page fault of its own falls
 * into the run) and closed. Then the start-up calls of numnorm's run-time
 * frame, which the contract does not ask for but numnorm makes: fcntl on the
 * three standard descriptors, SIGPIPE and SIGXFSZ ignored, an alternate
 * signal stack, four fault handlers, the three stop signals each looked at
 * and given a handler, the fault signals unblocked, the memory that the run
 * may have read (/proc/meminfo, /proc/self/cgroup, the memory cgroups' limit
 * files, the process limits); its look at standard output before the files
 * are opened (its access mode, its file, and where that is a regular file,
 * the two names). bench/strace_check.sh compares the calls.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum { kBlock = 128 };

static void Die(const char* what) {
  perror(what);
  _exit(99);
}

/* ---- 128-byte output blocks ---------------------------------------------- */

struct Block {
  int fd;
  uint32_t pending;
  unsigned char bytes[kBlock];
};

static void Flush(struct Block* block) {
  const unsigned char* next = block->bytes;
  size_t size = block->pending;
  block->pending = 0;
  while (size > 0) {
    ssize_t written = write(block->fd, next, size);
    if (written <= 0) Die("write");
    next += written;
    size -= (size_t)written;
  }
}

/* A full block is written out just before the next byte is stored. */
static void Put(struct Block* block, const unsigned char* bytes, size_t size) {
  for (;;) {
    if (block->pending == kBlock) Flush(block);
    size_t room = kBlock - block->pending;
    if (size <= room) {
      memcpy(block->bytes + block->pending, bytes, size);
      block->pending += (uint32_t)size;
      return;
    }
    memcpy(block->bytes + block->pending, bytes, room);
    block->pending = kBlock;
    bytes += room;
    size -= room;
  }
}

/* Whether what goes to fd is written through at each line: on a character
 * device that is not the one nobody can read (1:3). numnorm looks at the
 * type and then, on a character device, at its numbers: two fstat calls. */
static int IsWrittenThrough(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) Die("fstat");
  if (!S_ISCHR(status.st_mode)) return 0;
  if (fstat(fd, &status) != 0) Die("fstat");
  return major(status.st_rdev) != 1 || minor(status.st_rdev) != 3;
}

/* ---- 128-byte reads, cut at 0x1A ------------------------------------------
 */

static int inputFd;
static unsigned char input[kBlock];
static size_t position, end;
static int ended; /* 0x1A or the end of the file was seen: no more reads */

static void Refill(void) {
  ssize_t got = read(inputFd, input, kBlock);
  if (got < 0) Die("read");
  position = 0;
  end = (size_t)got;
  if (got == 0) {
    ended = 1;
  } else {
    const unsigned char* stop = memchr(input, 0x1A, end);
    if (stop != NULL) {
      end = (size_t)(stop - input);
      ended = 1;
    }
  }
}

/* ---- numnorm's start-up calls ----------------------------------------------
 */

static void OnSignal(int signal, siginfo_t* info, void* context) {
  (void)info;
  (void)context;
  _exit(128 + signal);
}

/* Reads the start of a small system file into text; 0 when there is none. */
static size_t ReadSmall(const char* path, char* text, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  size_t length = 0;
  ssize_t got;
  while (length < size - 1 &&
         (got = read(fd, text + length, size - 1 - length)) > 0) {
    length += (size_t)got;
  }
  close(fd);
  text[length] = '\0';
  return length;
}

/* Opens the limit file of a cgroup and of each of its ancestors. */
static void ReadCgroupLimits(const char* mount, const char* path,
                             const char* file) {
  char name[8192];
  static char text[4096];
  size_t length = strlen(path);
  for (;;) {
    while (length > 0 && path[length - 1] == '/') --length;
    snprintf(name, sizeof name, "%s%.*s/%s", mount, (int)length, path, file);
    ReadSmall(name, text, sizeof text);
    if (length == 0) return;
    while (length > 0 && path[length - 1] != '/') --length;
  }
}

/* numnorm's reading of the memory that the run may have: what the machine
   can give, the memory cgroups' limits, the process limits. */
static void ReadMemoryLimits(void) {
  static char text[4096];
  ReadSmall("/proc/meminfo", text, sizeof text);
  if (ReadSmall("/proc/self/cgroup", text, sizeof text) == 0) return;
  char unified[4096] = "";
  char memory[4096] = "";
  for (char* line = strtok(text, "\n"); line != NULL;
       line = strtok(NULL, "\n")) {
    char* controllers = strchr(line, ':');
    char* path = controllers != NULL ? strchr(controllers + 1, ':') : NULL;
    if (path == NULL) continue;
    if (path == controllers + 1)
      snprintf(unified, sizeof unified, "%s", path + 1);
    *path = '\0';
    char* name;
    char* rest = controllers + 1;
    while ((name = strsep(&rest, ",")) != NULL) {
      if (strcmp(name, "memory") == 0)
        snprintf(memory, sizeof memory, "%s", path + 1);
    }
  }
  if (unified[0] == '/')
    ReadCgroupLimits("/sys/fs/cgroup", unified, "memory.max");
  if (memory[0] == '/')
    ReadCgroupLimits("/sys/fs/cgroup/memory", memory, "memory.limit_in_bytes");
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  getrlimit(RLIMIT_DATA, &limit);
}

static void StartLikeNumnorm(void) {
  for (int fd = 0; fd <= 2; ++fd) fcntl(fd, F_GETFD);
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, NULL);
  sigaction(SIGXFSZ, &ignore, NULL);
  static char alternateStack[65536];
  stack_t stack = {
      .ss_sp = alternateStack, .ss_flags = 0, .ss_size = sizeof alternateStack};
  sigaltstack(&stack, NULL);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  static const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  for (int i = 0; i < 4; ++i) sigaction(kFaults[i], &action, NULL);
  static const int kStops[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) {
    struct sigaction current;
    sigaction(kStops[i], NULL, &current);
    if (current.sa_handler != SIG_IGN) sigaction(kStops[i], &action, NULL);
  }
  sigset_t faults;
  sigemptyset(&faults);
  for (int i = 0; i < 4; ++i) sigaddset(&faults, kFaults[i]);
  sigprocmask(SIG_UNBLOCK, &faults, NULL);

  ReadMemoryLimits();
}

/* numnorm's look at standard output before it opens anything: whether it
   is open for writing on a regular file that is one of the two. */
static void LookAtStandardOutput(const char* input, const char* output) {
  int flags = fcntl(1, F_GETFL);
  struct stat standard;
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY &&
      fstat(1, &standard) == 0 && S_ISREG(standard.st_mode)) {
    struct stat file;
    stat(input, &file);
    stat(output, &file);
  }
}

/* numnorm's look at its own standard descriptors when it opens a file: each
   one's access mode, and the file of each that is open for writing. */
static void LookAtStandardWriters(void) {
  for (int fd = 0; fd <= 2; ++fd) {
    int flags = fcntl(fd, F_GETFL);
    struct stat other;
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) fstat(fd, &other);
  }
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

/* The length of the next piece of a reference, up to and including its last
   byte: an output line's LF, a count's CR. */
static size_t Piece(const unsigned char* text, const unsigned char* end,
                    int last, const char* name) {
  const unsigned char* found = memchr(text, last, (size_t)(end - text));
  if (found == NULL) {
    fprintf(stderr, "floor: %s has fewer lines than INPUT\n", name);
    _exit(98);
  }
  return (size_t)(found + 1 - text);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: floor INPUT OUTPUT REFERENCE CONSOLE\n");
    return 2;
  }
  size_t size;
  const unsigned char* reference = MapReference(argv[3], &size);
  const unsigned char* const referenceEnd = reference + size;
  const unsigned char* counts = MapReference(argv[4], &size);
  const unsigned char* const countsEnd = counts + size;

  StartLikeNumnorm();
  LookAtStandardOutput(argv[1], argv[2]);

  /* Opened, locked and truncated like numnorm: the output only after the
     input, compared with it, then truncated. */
  inputFd = open(argv[1], O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (inputFd < 0) Die(argv[1]);
  struct stat status;
  if (fstat(inputFd, &status) != 0) Die("fstat");
  if (S_ISREG(status.st_mode)) {
    if (flock(inputFd, LOCK_SH | LOCK_NB) != 0) Die("flock");
    LookAtStandardWriters();
  }
  static struct Block out;
  struct stat before;
  stat(argv[2], &before);
  out.fd = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (out.fd < 0) Die(argv[2]);
  if (fstat(out.fd, &status) != 0) Die("fstat");
  if (S_ISREG(status.st_mode)) {
    if (flock(out.fd, LOCK_EX | LOCK_NB) != 0) Die("flock");
    struct stat other;
    if (fstat(inputFd, &other) != 0) Die("fstat");
    if (other.st_dev == status.st_dev && other.st_ino == status.st_ino)
      Die("same file");
    LookAtStandardWriters();
    if (ftruncate(out.fd, 0) != 0) Die("ftruncate");
  }
  int outputThrough = IsWrittenThrough(out.fd);

  static struct Block console;
  console.fd = STDOUT_FILENO;
  int consoleThrough = -1; /* known at the first count */

  do {
    /* The input line: up to its LF, or to the end. */
    for (;;) {
      const unsigned char* lf = memchr(input + position, '\n', end - position);
      if (lf != NULL) {
        position = (size_t)(lf - input) + 1;
        break;
      }
      if (ended) {
        position = end;
        break;
      }
      Refill();
    }

    /* Its output line, CR LF included. */
    size = Piece(reference, referenceEnd, '\n', "REFERENCE");
    Put(&out, reference, size);
    reference += size;
    if (outputThrough) Flush(&out);

    /* Its count, the CR after it included. */
    size = Piece(counts, countsEnd, '\r', "CONSOLE");
    if (consoleThrough < 0) consoleThrough = IsWrittenThrough(STDOUT_FILENO);
    if (consoleThrough) {
      if (write(STDOUT_FILENO, counts, size) != (ssize_t)size) Die("write");
    } else {
      Put(&console, counts, size);
    }
    counts += size;
  } while (position < end || (!ended && (Refill(), end > 0)));

  if (close(inputFd) != 0) Die("close");
  if (out.pending > 0) Flush(&out);
  if (close(out.fd) != 0) Die("close");
  Put(&console, counts, (size_t)(countsEnd - counts));
  if (consoleThrough > 0) Flush(&console);
  /* numnorm's stop: its writes with SIGTTOU ignored. */
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, NULL);
  Flush(&console);
  _exit(0);
}
