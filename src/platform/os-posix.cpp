// The platform seam on POSIX systems.
//
// Windows share modes are emulated for regular files with flock(2): a file
// open for reading holds a shared lock, one open for writing an exclusive
// lock, both taken without waiting. The output is opened without truncation,
// locked, compared by device and inode with every file open for reading, and
// only then truncated, so that naming the input (or a link to it) as the
// output can never empty it. The process's own standard descriptors count as
// other handles: a regular file that is the input or the output and is also
// open for writing on descriptor 0, 1 or 2 is a sharing violation too.
// Devices, FIFOs and sockets are used as they are.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/os.h"
#include "platform/system_calls-posix.h"

namespace numnorm::platform {

namespace {

int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int RealFcntl(int fd, int command, int argument) {
  return ::fcntl(fd, command, argument);
}

// What standard output takes, in one place. Each flag names the functions
// that set it; everything else only reads it:
// - closedAtStart (StartProcess): descriptor 1 was closed at start. It is
//   held, so that no file lands on it, but StandardOutputHandle gives no
//   handle for it, as Windows gives NULL.
// - withheld (NoteRunFiles; OpenForReading and OpenForWriting when
//   descriptor 1 writes the file they open): standard output is open for
//   writing on the input or the output. From then on StandardOutputHandle
//   gives no handle and WriteStandardOutput writes nothing.
// - runFilesNoted (NoteRunFiles): until then, a standard output on a
//   regular file may be one of the run's files, and WriteStandardOutput
//   writes nothing to it.
// - unknownCode (NoteRunFiles): the code of a call that it could not make;
//   standard output is withheld then, and the first opening fails with it.
// - deadlineSet (BoundStop): from then on a write to
//   descriptor 1 waits for it until the deadline only, then fails.
// The stop that a signal starts may read withheld, runFilesNoted and
// deadlineSet at any moment, hence volatile; closedAtStart is set once, at
// start, for StandardOutputHandle. The state is static: no rule allocates.
struct StandardOutputState {
  bool closedAtStart = false;
  volatile bool withheld = false;
  volatile bool runFilesNoted = false;
  int unknownCode = 0;
  struct timespec deadline = {};
  volatile bool deadlineSet = false;
};
StandardOutputState standardOutputState;

// The first stop's status, kNoStop until then. Flag and status are set in
// one step, so a second stop can never see the one without the other;
// lock-free, so safe in a signal handler.
constexpr int kNoStop = -1;
std::atomic<int> stopStatus{kNoStop};
// Never lock-free (0) would mean a lock that a signal handler could find
// held. 2 on every processor but ARM before ARMv6 (Debian armel), which has
// no exclusive loads and stores: there the compiler calls libgcc's __sync
// functions, built on the kernel's compare-and-swap helper, lock-free and
// safe in a signal handler too, but no promise the compiler can make (1).
static_assert(ATOMIC_INT_LOCK_FREE != 0);

// Descriptors open for reading, for the comparison when a file is opened for
// writing. Only the input channel reads, so a few slots are plenty; a file
// that finds no slot is not opened, as it could not be compared.
constexpr int kReaderSlots = 8;
int readers[kReaderSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};

// Device and inode identify a file, whatever name or link reached it.
bool IsSameFile(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool AddReader(int fd) {
  for (int& slot : readers) {
    if (slot < 0) {
      slot = fd;
      return true;
    }
  }
  return false;
}

void RemoveReader(int fd) {
  for (int& slot : readers) {
    if (slot == fd) slot = -1;
  }
}

// The code of an fstat, fcntl or stat that failed. A check that cannot be
// made is never taken as "no conflict": it stops the run with this.
int FailedCallCode() { return WindowsErrorCode(errno); }

// kSharingViolation when the file is open for reading in this process.
int ReadingConflict(const struct stat& file) {
  for (int fd : readers) {
    struct stat other;
    if (fd < 0) continue;
    if (Retried<&SystemCalls::fstat>(fd, &other) != 0) return FailedCallCode();
    if (IsSameFile(other, file)) return kSharingViolation;
  }
  return 0;
}

// ENOENT means 2 when the file's directory exists and 3 when a directory
// on the way to it is missing.
int MissingFileCode(const char* name) {
  char directory[kNameFieldSize];
  std::size_t length = std::strlen(name);
  if (length == 0) return kPathNotFound;  // as Windows answers an empty name
  while (length > 0 && name[length - 1] != '/') --length;
  if (length == 0) return kFileNotFound;  // in the working directory
  if (length >= sizeof directory) return kPathNotFound;
  std::memcpy(directory, name, length);
  directory[length] = '\0';
  // With its final slash, the directory part is found only as a directory.
  struct stat status;
  return Retried<&SystemCalls::stat>(directory, &status) == 0 ? kFileNotFound
                                                              : kPathNotFound;
}

// kSharingViolation when descriptor fd is open for writing on the file. A
// standard descriptor closed at start is held, so every one is open.
int WritingConflict(int fd, const struct stat& file) {
  int flags = Retried<&SystemCalls::fcntl>(fd, F_GETFL, 0);
  if (flags < 0) return FailedCallCode();
  if ((flags & O_ACCMODE) == O_RDONLY) return 0;
  struct stat other;
  if (Retried<&SystemCalls::fstat>(fd, &other) != 0) return FailedCallCode();
  return IsSameFile(other, file) ? kSharingViolation : 0;
}

// kSharingViolation when a standard descriptor is open for writing on the
// file: the shell's `> out`, `>> in`, `1<>in`, `2>> in`. When that one, or
// one that cannot be looked at, is standard output, it takes nothing more.
int StandardConflict(const struct stat& file) {
  int code = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    int found = WritingConflict(fd, file);
    if (found != 0 && fd == STDOUT_FILENO) standardOutputState.withheld = true;
    if (code == 0) code = found;
  }
  return code;
}

int OpenErrorCode(const char* name, int error) {
  if (error == ENOENT) return MissingFileCode(name);
  return WindowsErrorCode(error);
}

int LockErrorCode(int error) {
  return error == EWOULDBLOCK ? kSharingViolation : WindowsErrorCode(error);
}

int OpenFile(const char* name, int flags) {
  return Retried<&SystemCalls::open>(name, flags | O_CLOEXEC | O_NOCTTY,
                                     mode_t{0666});
}

int Lock(int fd, int operation) {
  return Retried<&SystemCalls::flock>(fd, operation | LOCK_NB);
}

// Closes a descriptor whose opening failed, keeping the code of the failure.
int Abandon(int fd, int code) {
  int saved = errno;
  systemCalls.close(fd);
  errno = saved;
  return code;
}

// Waits until standard output can take bytes; false once the deadline has
// passed. Without a deadline, the write itself waits as long as it takes.
bool AwaitStandardOutput() {
  if (!standardOutputState.deadlineSet) return true;
  for (;;) {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const struct timespec& deadline = standardOutputState.deadline;
    long long left = (deadline.tv_sec - now.tv_sec) * 1000LL +
                     (deadline.tv_nsec - now.tv_nsec) / 1000000;
    struct pollfd output = {STDOUT_FILENO, POLLOUT, 0};
    int ready =
        systemCalls.poll(&output, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready > 0) return true;  // an error shows in the write
    if (ready == 0 || errno != EINTR) return false;
  }
}

// F_GETFD fails only where fd is no open descriptor (EBADF).
bool IsClosed(int fd) {
  return Retried<&SystemCalls::fcntl>(fd, F_GETFD, 0) == -1;
}

// Holds the lowest free descriptor, a closed standard one, so that no file
// opened later lands on it: with /dev/null, or where that cannot be opened
// (a minimal container without /dev), with the reading end of an empty pipe
// whose writer is gone.
void HoldLowestFree() {
  if (Retried<&SystemCalls::open>("/dev/null", O_RDWR, mode_t{0}) >= 0) return;
  int ends[2];
  if (systemCalls.pipe(ends) == 0) systemCalls.close(ends[1]);
}

void Ignore(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

const SystemCalls kRealSystemCalls = {
    RealOpen, ::read,      ::write, ::close, ::fstat, ::stat, RealFcntl,
    ::flock,  ::ftruncate, ::lseek, ::pipe,  ::dup2,  ::poll,
};

SystemCalls systemCalls = kRealSystemCalls;

int WindowsErrorCode(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case ETXTBSY:
    case EBUSY:
      return kSharingViolation;
    case EINVAL:
      return kInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case ENAMETOOLONG:
      return kFilenameTooLong;
    case EFBIG:
      return kFileTooLarge;
    case EPIPE:
      return kNoData;
    default:
      return kGeneralFailure;
  }
}

void StartProcess() {
  // Which were closed is noted first: holding one may take a second
  // descriptor for a moment.
  bool standardInputClosed = IsClosed(STDIN_FILENO);
  standardOutputState.closedAtStart = IsClosed(STDOUT_FILENO);
  bool standardErrorClosed = IsClosed(STDERR_FILENO);
  // In this order, each closed one is the lowest free descriptor.
  if (standardInputClosed) HoldLowestFree();
  if (standardOutputState.closedAtStart) HoldLowestFree();
  if (standardErrorClosed) HoldLowestFree();
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);
}

std::span<const char* const> ProgramArguments(int argc, char** argv) {
  if (argc < 1) return {};
  const char* const* arguments = argv + 1;
  return {arguments, static_cast<std::size_t>(argc - 1)};
}

int OpenForReading(const char* name, Handle* handle) {
  if (standardOutputState.unknownCode != 0)
    return standardOutputState.unknownCode;
  int fd = OpenFile(name, O_RDONLY);
  if (fd < 0) return OpenErrorCode(name, errno);
  struct stat status;
  if (Retried<&SystemCalls::fstat>(fd, &status) != 0) {
    return Abandon(fd, FailedCallCode());
  }
  if (S_ISDIR(status.st_mode)) return Abandon(fd, kAccessDenied);
  if (S_ISREG(status.st_mode)) {
    if (Lock(fd, LOCK_SH) != 0) return Abandon(fd, LockErrorCode(errno));
    if (int code = StandardConflict(status)) return Abandon(fd, code);
  }
  if (!AddReader(fd)) return Abandon(fd, kTooManyOpenFiles);
  *handle = fd;
  return 0;
}

int OpenForWriting(const char* name, Handle* handle) {
  // An existing file without any write bit is read-only, for root too, as
  // the read-only attribute binds administrators. One that this opening
  // creates may have none under the umask and is written all the same.
  struct stat before;
  bool existed = Retried<&SystemCalls::stat>(name, &before) == 0;
  int fd = OpenFile(name, O_WRONLY | O_CREAT);
  if (fd < 0) return OpenErrorCode(name, errno);
  struct stat status;
  if (Retried<&SystemCalls::fstat>(fd, &status) != 0) {
    return Abandon(fd, FailedCallCode());
  }
  if (S_ISREG(status.st_mode)) {
    if (existed && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return Abandon(fd, kAccessDenied);
    }
    if (Lock(fd, LOCK_EX) != 0) return Abandon(fd, LockErrorCode(errno));
    if (int code = ReadingConflict(status)) return Abandon(fd, code);
    if (int code = StandardConflict(status)) return Abandon(fd, code);
    if (Retried<&SystemCalls::ftruncate>(fd, off_t{0}) != 0)
      return Abandon(fd, FailedCallCode());
  }
  *handle = fd;
  return 0;
}

int Read(Handle handle, void* buffer, std::uint32_t size,
         std::uint32_t* count) {
  ssize_t got = Retried<&SystemCalls::read>(static_cast<int>(handle), buffer,
                                            size_t{size});
  if (got < 0) {
    *count = 0;
    return WindowsErrorCode(errno);
  }
  *count = static_cast<std::uint32_t>(got);
  return 0;
}

namespace {

// After a write that the system took only in part, a regular file that
// numnorm opened itself is cut back to where the write began, so that it
// holds whole blocks only. Standard output is left alone: it may be a log
// that other processes append to. A failure here leaves the file as it is;
// the write's code is what counts.
void CutBack(int fd, std::uint32_t taken) {
  struct stat status;
  if (taken == 0 || fd <= STDERR_FILENO ||
      Retried<&SystemCalls::fstat>(fd, &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return;
  }
  off_t end = Retried<&SystemCalls::lseek>(fd, off_t{0}, SEEK_CUR);
  if (end < static_cast<off_t>(taken)) return;
  Retried<&SystemCalls::ftruncate>(fd, end - taken);
  Retried<&SystemCalls::lseek>(fd, end - taken, SEEK_SET);
}

// Withholds standard output when it is open for writing on the input or the
// output; the code of a call that could not tell. A name that leads nowhere
// (missing, not searchable, too long, a loop) is no file that the run can
// open: its opening fails the same way.
int LookAtStandardOutput(const char* input, const char* output) {
  int flags = Retried<&SystemCalls::fcntl>(STDOUT_FILENO, F_GETFL, 0);
  struct stat standard;
  if (flags < 0 || Retried<&SystemCalls::fstat>(STDOUT_FILENO, &standard) != 0)
    return FailedCallCode();
  if ((flags & O_ACCMODE) == O_RDONLY || !S_ISREG(standard.st_mode)) return 0;
  int code = 0;
  for (const char* name : {input, output}) {
    struct stat file;
    if (name == nullptr) continue;
    if (Retried<&SystemCalls::stat>(name, &file) == 0) {
      if (IsSameFile(file, standard)) standardOutputState.withheld = true;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != EACCES &&
               errno != ENAMETOOLONG && errno != ELOOP && code == 0) {
      code = FailedCallCode();
    }
  }
  return code;
}

}  // namespace

int Write(Handle handle, const void* buffer, std::uint32_t size) {
  int fd = static_cast<int>(handle);
  const char* next = static_cast<const char*>(buffer);
  std::uint32_t taken = 0;
  while (taken < size) {
    if (fd == STDOUT_FILENO && !AwaitStandardOutput()) return kGeneralFailure;
    ssize_t written = systemCalls.write(fd, next + taken, size - taken);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int code = written < 0 ? WindowsErrorCode(errno) : kGeneralFailure;
      CutBack(fd, taken);
      return code;
    }
    taken += static_cast<std::uint32_t>(written);
  }
  return 0;
}

int Close(Handle handle) {
  int fd = static_cast<int>(handle);
  RemoveReader(fd);
  return CloseDescriptor(fd);
}

int GetFileType(Handle handle) {
  struct stat status;
  if (handle < 0 ||
      Retried<&SystemCalls::fstat>(static_cast<int>(handle), &status) != 0) {
    return kFileTypeUnknown;
  }
  if (S_ISCHR(status.st_mode)) return kFileTypeChar;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
    return kFileTypePipe;
  return kFileTypeDisk;
}

void NoteRunFiles(const char* input, const char* output) {
  // A standard output closed at start is held by a device or a pipe, never
  // a regular file.
  int code = standardOutputState.closedAtStart
                 ? 0
                 : LookAtStandardOutput(input, output);
  if (code != 0) standardOutputState.withheld = true;
  standardOutputState.unknownCode = code;
  standardOutputState.runFilesNoted = true;
}

// A descriptor closed at start is held, but it is no usable handle: it
// types as unknown, like the NULL handle of Windows.
Handle StandardOutputHandle() {
  return standardOutputState.closedAtStart || standardOutputState.withheld
             ? kNoHandle
             : STDOUT_FILENO;
}

void WriteStandardOutput(const void* buffer, std::uint32_t size) {
  if (standardOutputState.withheld) return;
  struct stat standard;
  if (!standardOutputState.runFilesNoted &&
      (Retried<&SystemCalls::fstat>(STDOUT_FILENO, &standard) != 0 ||
       S_ISREG(standard.st_mode))) {
    return;
  }
  Write(STDOUT_FILENO, buffer, size);  // its code is of no use here
}

void BeginStop(int status, std::uint32_t /*location*/) {
  int first = kNoStop;
  if (!stopStatus.compare_exchange_strong(first, status)) EndProcessNow(first);
  // A run in the background of a terminal that stops the writes of such
  // runs (stty tostop) was stopped at its first count, as job control
  // wants; once it is told to end, its report goes out and it ends.
  Ignore(SIGTTOU);
}

// The bound rests on no timer signal, which the caller may have blocked:
// each write to descriptor 1 polls it until the deadline.
void BoundStop() {
  if (standardOutputState.deadlineSet) return;
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  long long nanoseconds = now.tv_nsec + (kStopMilliseconds % 1000) * 1000000LL;
  struct timespec& deadline = standardOutputState.deadline;
  deadline.tv_sec = static_cast<decltype(deadline.tv_sec)>(
      now.tv_sec + kStopMilliseconds / 1000 + nanoseconds / 1000000000);
  deadline.tv_nsec =
      static_cast<decltype(deadline.tv_nsec)>(nanoseconds % 1000000000);
  standardOutputState.deadlineSet = true;
}

void EndProcessNow(int status) { ::_exit(status); }

}  // namespace numnorm::platform
