#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/os.h"
#include "platform/system_calls-posix.h"
#include "system_calls_override-posix.h"
#include "test_support.h"

namespace numnorm::platform {
namespace {

using testing::ReadFileBytes;
using testing::ScratchFolder;
using testing::WriteFileBytes;

TEST(WindowsErrorCode, TranslatesEveryErrnoOnce) {
  const std::pair<int, int> cases[] = {
      {ENOENT, kPathNotFound},  // 2 needs the path: see the opening tests
      {ENOTDIR, kPathNotFound},
      {EMFILE, kTooManyOpenFiles},
      {ENFILE, kTooManyOpenFiles},
      {EACCES, kAccessDenied},
      {EPERM, kAccessDenied},
      {EROFS, kAccessDenied},
      {EISDIR, kAccessDenied},
      {EBADF, kInvalidHandle},
      {ENOMEM, kNotEnoughMemory},
      {ETXTBSY, kSharingViolation},
      {EBUSY, kSharingViolation},
      {EINVAL, kInvalidParameter},
      {ENOSPC, kDiskFull},
      {EDQUOT, kDiskFull},
      {ENAMETOOLONG, kFilenameTooLong},
      {EFBIG, kFileTooLarge},
      {EPIPE, kNoData},
      {EIO, kGeneralFailure},
      {EXDEV, kGeneralFailure},
      {EAGAIN, kGeneralFailure},  // a full non-blocking pipe shares nothing
  };
  for (auto [error, code] : cases) {
    EXPECT_EQ(WindowsErrorCode(error), code) << "errno " << error;
  }
}

// A directory part as long as a name may be, in short components.
std::string LongDirectoryPart(std::string start) {
  while (start.size() < kNameFieldSize) start += "d/";
  return start;
}

TEST(PosixOpening, TellsAMissingFileFromAMissingDirectory) {
  ScratchFolder folder;
  WriteFileBytes(folder.Path("file"), "x");
  const std::pair<std::string, int> cases[] = {
      {folder.Path("missing"), kFileNotFound},
      {folder.Path("nowhere/missing"), kPathNotFound},
      {folder.Path("file/below"), kPathNotFound},
      {"missing-in-the-working-directory", kFileNotFound},
      {"", kPathNotFound},
  };
  for (const auto& [name, code] : cases) {
    Handle handle = kNoHandle;
    EXPECT_EQ(OpenForReading(name.c_str(), &handle), code) << name;
  }
  // Names whose opening finds nothing there: one whose directory part is a
  // file (replaced between the opening and the look at the directory), and
  // one whose directory part is longer than a name may be (the system
  // would have called it too long).
  testing::SystemCallsOverride calls;
  calls->open = [](const char*, int, mode_t) {
    errno = ENOENT;
    return -1;
  };
  for (const std::string& name :
       {folder.Path("file/below"),
        LongDirectoryPart(folder.Path("nowhere/")) + "missing"}) {
    Handle handle = kNoHandle;
    EXPECT_EQ(OpenForReading(name.c_str(), &handle), kPathNotFound) << name;
  }
}

TEST(PosixOpening, EmulatesReadSharingWithLocks) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  const std::string link = folder.Path("hard link");
  const std::string symlink = folder.Path("symbolic link");
  WriteFileBytes(path, "keep me\n");
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink(path.c_str(), symlink.c_str()), 0);

  Handle input = kNoHandle;
  ASSERT_EQ(OpenForReading(path.c_str(), &input), 0);
  for (const std::string& name : {path, link, symlink}) {
    Handle output = kNoHandle;
    EXPECT_EQ(OpenForWriting(name.c_str(), &output), kSharingViolation) << name;
  }
  // A second reader is welcome.
  Handle second = kNoHandle;
  EXPECT_EQ(OpenForReading(link.c_str(), &second), 0);
  EXPECT_EQ(Close(second), 0);
  EXPECT_EQ(Close(input), 0);
  EXPECT_EQ(ReadFileBytes(path), "keep me\n");

  // A file locked for writing elsewhere can be neither read nor written.
  int other = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_EQ(OpenForReading(path.c_str(), &input), kSharingViolation);
  Handle output = kNoHandle;
  EXPECT_EQ(OpenForWriting(path.c_str(), &output), kSharingViolation);
  ::close(other);
  EXPECT_EQ(ReadFileBytes(path), "keep me\n");
}

TEST(PosixOpening, FindsTheInputEvenWhereLocksDoNotConflict) {
  // Some file systems let one process take both locks; the comparison by
  // device and inode must still refuse the output.
  testing::ScratchFolder folder;
  const std::string path = folder.Path("file");
  WriteFileBytes(path, "keep me\n");
  Handle input = kNoHandle;
  ASSERT_EQ(OpenForReading(path.c_str(), &input), 0);
  {
    testing::SystemCallsOverride calls;
    calls->flock = [](int, int) { return 0; };
    Handle output = kNoHandle;
    EXPECT_EQ(OpenForWriting(path.c_str(), &output), kSharingViolation);
  }
  EXPECT_EQ(Close(input), 0);
  EXPECT_EQ(ReadFileBytes(path), "keep me\n");
}

// Every descriptor open for reading is compared with a file opened for
// writing: one past those that can be noted is not opened, and a reader
// whose file cannot be looked at stops the opening with that call's code.
// Here no lock conflicts, so the comparison is all there is.
TEST(PosixOpening, ComparesTheOutputWithEveryReader) {
  testing::ScratchFolder folder;
  constexpr int kReaders = 8;
  std::string paths[kReaders];
  Handle inputs[kReaders];
  for (int i = 0; i < kReaders; ++i) {
    paths[i] = folder.Path(std::to_string(i));
    WriteFileBytes(paths[i], "keep me\n");
    ASSERT_EQ(OpenForReading(paths[i].c_str(), &inputs[i]), 0);
  }
  const std::string unnoted = folder.Path("unnoted");
  WriteFileBytes(unnoted, "keep me\n");
  Handle extra = kNoHandle;
  EXPECT_EQ(OpenForReading(unnoted.c_str(), &extra), kTooManyOpenFiles);
  static int unreadable;  // the reader whose fstat fails, -1 none
  unreadable = -1;
  {
    testing::SystemCallsOverride calls;
    calls->flock = [](int, int) { return 0; };
    // A failed fstat leaves its structure as an earlier one left it.
    calls->fstat = [](int fd, struct stat* status) {
      int result = ::fstat(fd, status);
      if (fd != unreadable) return result;
      errno = EIO;
      return -1;
    };
    for (int i = 0; i < kReaders; ++i) {
      SCOPED_TRACE(i);
      Handle output = kNoHandle;
      EXPECT_EQ(OpenForWriting(paths[i].c_str(), &output), kSharingViolation);
    }
    unreadable = static_cast<int>(inputs[kReaders - 1]);
    Handle output = kNoHandle;
    EXPECT_EQ(OpenForWriting(unnoted.c_str(), &output), kGeneralFailure);
  }
  for (Handle input : inputs) EXPECT_EQ(Close(input), 0);
  for (const std::string& path : paths) {
    EXPECT_EQ(ReadFileBytes(path), "keep me\n");
  }
  EXPECT_EQ(ReadFileBytes(unnoted), "keep me\n");
}

// A standard descriptor writes the file when its flags say it writes and
// its file is that file; one that cannot be looked at stops the opening
// with the code of the call that failed.
TEST(PosixOpening, AStandardDescriptorThatMayWriteTheFileStopsTheOpening) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  WriteFileBytes(path, "keep me\n");
  static struct stat file;
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  // Descriptor 0 is made to look as the case says; 1 and 2 read only.
  static int flagsOfZero;
  static bool zeroUnreadable;
  const struct {
    const char* what;
    int flags;  // -1: F_GETFL fails
    bool unreadable;
    int code;
  } cases[] = {
      {"writing the file", O_WRONLY, false, kSharingViolation},
      {"flags that cannot be read", -1, false, kInvalidHandle},
      {"a file that cannot be looked at", O_WRONLY, true, kGeneralFailure},
      {"reading the file", O_RDONLY, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    flagsOfZero = c.flags;
    zeroUnreadable = c.unreadable;
    testing::SystemCallsOverride calls;
    calls->fcntl = [](int fd, int command, int argument) {
      if (fd > STDERR_FILENO || command != F_GETFL)
        return ::fcntl(fd, command, argument);
      if (fd != STDIN_FILENO) return O_RDONLY;
      if (flagsOfZero < 0) errno = EBADF;
      return flagsOfZero;
    };
    // A failed fstat leaves its structure as an earlier one left it.
    calls->fstat = [](int fd, struct stat* status) {
      if (fd != STDIN_FILENO) return ::fstat(fd, status);
      *status = file;
      if (!zeroUnreadable) return 0;
      errno = EIO;
      return -1;
    };
    Handle input = kNoHandle;
    EXPECT_EQ(OpenForReading(path.c_str(), &input), c.code);
    if (c.code == 0) {
      EXPECT_EQ(Close(input), 0);
    }
  }
}

TEST(PosixOpening, ReadOnlyOutputIsRefusedToEveryUser) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  WriteFileBytes(path, "keep me\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  Handle output = kNoHandle;
  EXPECT_EQ(OpenForWriting(path.c_str(), &output), kAccessDenied);
  EXPECT_EQ(ReadFileBytes(path), "keep me\n");

  // A file that the opening itself creates is written, whatever the umask
  // leaves of its mode.
  const std::string created = folder.Path("created");
  mode_t mask = ::umask(0222);
  int code = OpenForWriting(created.c_str(), &output);
  ::umask(mask);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(Write(output, "new", 3), 0);
  EXPECT_EQ(Close(output), 0);
  EXPECT_EQ(ReadFileBytes(created), "new");
}

TEST(PosixCalls, WriteTakenInPartLeavesTheFileWhereTheWriteBegan) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  Handle handle = kNoHandle;
  ASSERT_EQ(OpenForWriting(path.c_str(), &handle), 0);
  ASSERT_EQ(Write(handle, "first block ", 12), 0);
  testing::SystemCallsOverride calls;
  calls.FollowScripts();
  // The system takes five bytes, then finds the disk full.
  testing::fakeCalls.writes = {{testing::Takes(5), testing::Fails(ENOSPC)}};
  EXPECT_EQ(Write(handle, "second block", 12), kDiskFull);
  // The file ends where the failed write began, and a write goes on there.
  EXPECT_EQ(ReadFileBytes(path), "first block ");
  EXPECT_EQ(Write(handle, "next", 4), 0);
  EXPECT_EQ(Close(handle), 0);
  EXPECT_EQ(ReadFileBytes(path), "first block next");
}

// Without /dev/null, closed standard descriptors are held all the same, so
// that no file opened afterwards can become one of them.
TEST(PosixStart, HoldsClosedStandardDescriptorsWithoutDevNull) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  testing::ProcessResult result = testing::RunInChild([&] {
    systemCalls.open = [](const char* name, int flags, mode_t mode) {
      if (std::string_view(name) == "/dev/null") {
        errno = ENOENT;
        return -1;
      }
      return ::open(name, flags, mode);
    };
    ::close(0);
    ::close(1);
    ::close(2);
    StartProcess();
    int failures = 0;
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) < 0) failures |= 1;
    }
    Handle output = kNoHandle;
    if (OpenForWriting(path.c_str(), &output) != 0 || output <= 2)
      failures |= 2;
    if (GetFileType(StandardOutputHandle()) != kFileTypeUnknown) {
      failures |= 4;  // a standard output closed at start is no handle
    }
    ::_exit(failures);
  });
  EXPECT_EQ(result.exitStatus, 0);
}

// Where neither /dev/null nor a pipe can be had (no descriptor left), a
// closed standard descriptor stays closed, the others are left alone, and
// the start goes on.
TEST(PosixStart, LeavesAClosedDescriptorClosedWhereNothingCanHoldIt) {
  testing::ProcessResult result = testing::RunInChild([] {
    systemCalls.open = [](const char*, int, mode_t) {
      errno = EMFILE;
      return -1;
    };
    systemCalls.pipe = [](int ends[2]) {
      ends[0] = ends[1] = STDERR_FILENO;  // what a failed call may leave
      errno = EMFILE;
      return -1;
    };
    ::close(STDIN_FILENO);
    StartProcess();
    int failures = 0;
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1) failures |= 1;
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1 ||
        ::fcntl(STDERR_FILENO, F_GETFD) == -1) {
      failures |= 2;
    }
    struct sigaction pipeAction;
    if (::sigaction(SIGPIPE, nullptr, &pipeAction) != 0 ||
        pipeAction.sa_handler != SIG_IGN) {
      failures |= 4;
    }
    ::_exit(failures);
  });
  EXPECT_EQ(result.exitStatus, 0);
}

// Standard output appended to a regular file takes the report only once
// NoteRunFiles has looked at the run's files and found it none of them, and
// an opening that finds it writing the file opened (one made after that
// look, say) makes it take nothing more, as NoteRunFiles does: no report,
// no handle.
TEST(PosixStandardOutput, TakesNoReportWhileItMayBeOneOfTheRunsFiles) {
  ScratchFolder folder;
  const std::string console = folder.Path("console");
  const std::string other = folder.Path("other");
  WriteFileBytes(other, "other\n");
  enum Before { kNothing, kNoteOthers, kNoteItself, kReadIt, kWriteIt };
  // What of descriptor 1 cannot be read: its flags, or (once) its file; or
  // what the names cannot (with nameError): nothing is known, or they lead
  // nowhere, so that nothing can open them. Or descriptor 1 only reads.
  enum Unreadable { kAllReadable, kFlags, kFile, kNames, kReadOnly };
  const struct {
    const char* what;
    Before before;
    int handleType;     // of StandardOutputHandle's handle afterwards
    std::string holds;  // the console file afterwards
    Unreadable unreadable = kAllReadable;
    int nameError = 0;
  } cases[] = {
      {"before NoteRunFiles", kNothing, kFileTypeDisk, "kept\n"},
      {"before NoteRunFiles, on a file that cannot be looked at", kNothing,
       kFileTypeDisk, "kept\n", kFile},
      {"NoteRunFiles found other files", kNoteOthers, kFileTypeDisk,
       "kept\nreport\n"},
      {"NoteRunFiles found it", kNoteItself, kFileTypeUnknown, "kept\n"},
      {"NoteRunFiles could not read its flags", kNoteOthers, kFileTypeUnknown,
       "kept\n", kFlags},
      {"NoteRunFiles could not look at its file", kNoteOthers, kFileTypeUnknown,
       "kept\n", kFile},
      {"NoteRunFiles could not look at the run's files", kNoteItself,
       kFileTypeUnknown, "kept\n", kNames, EIO},
      {"missing", kNoteItself, kFileTypeDisk, "kept\nreport\n", kNames, ENOENT},
      {"a file on the way", kNoteItself, kFileTypeDisk, "kept\nreport\n",
       kNames, ENOTDIR},
      {"not searchable", kNoteItself, kFileTypeDisk, "kept\nreport\n", kNames,
       EACCES},
      {"too long", kNoteItself, kFileTypeDisk, "kept\nreport\n", kNames,
       ENAMETOOLONG},
      {"a loop", kNoteItself, kFileTypeDisk, "kept\nreport\n", kNames, ELOOP},
      {"NoteRunFiles on a standard output that only reads", kNoteItself,
       kFileTypeDisk, "kept\n", kReadOnly},
      {"OpenForReading found it", kReadIt, kFileTypeUnknown, "kept\n"},
      {"OpenForWriting found it", kWriteIt, kFileTypeUnknown, "kept\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(console, "kept\n");
    testing::ProcessSetup setup;
    setup.standardOutputPath = console;
    setup.appendStandardOutput = true;
    testing::ProcessResult result = testing::RunInChild(
        [&] {
          if (c.unreadable == kFlags) {
            systemCalls.fcntl = [](int fd, int command, int argument) {
              if (fd != STDOUT_FILENO) return ::fcntl(fd, command, argument);
              errno = EBADF;
              return -1;
            };
          }
          if (c.unreadable == kFile) {
            // Fails once, leaving the structure as a good one would.
            systemCalls.fstat = [](int fd, struct stat* status) {
              static bool failed = false;
              int result = ::fstat(fd, status);
              if (fd != STDOUT_FILENO || failed) return result;
              failed = true;
              errno = EIO;
              return -1;
            };
          }
          static int nameError;
          nameError = c.nameError;
          if (c.unreadable == kReadOnly) {
            int fd = ::open(console.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(251);
          }
          if (nameError != 0) {
            systemCalls.stat = [](const char*, struct stat*) {
              errno = nameError;
              return -1;
            };
          }
          Handle handle = kNoHandle;
          if (c.before == kNoteItself) {
            NoteRunFiles(other.c_str(), console.c_str());
          } else if (c.before != kNothing) {
            NoteRunFiles(other.c_str(), nullptr);
          }
          int code = 0;
          if (c.before == kReadIt)
            code = OpenForReading(console.c_str(), &handle);
          if (c.before == kWriteIt)
            code = OpenForWriting(console.c_str(), &handle);
          if (code != (c.before >= kReadIt ? kSharingViolation : 0)) ::_exit(9);
          WriteStandardOutput("report\n", 7);
          ::_exit(GetFileType(StandardOutputHandle()));
        },
        setup);
    EXPECT_EQ(result.exitStatus, c.handleType);
    EXPECT_EQ(ReadFileBytes(console), c.holds);
  }
}

TEST(PosixOpening, TypesHandlesAsWindowsDoes) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  Handle file = kNoHandle;
  ASSERT_EQ(OpenForWriting(path.c_str(), &file), 0);
  EXPECT_EQ(GetFileType(file), kFileTypeDisk);
  EXPECT_EQ(Close(file), 0);

  Handle null = kNoHandle;
  ASSERT_EQ(OpenForWriting("/dev/null", &null), 0);
  EXPECT_EQ(GetFileType(null), kFileTypeChar);
  EXPECT_EQ(Close(null), 0);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(GetFileType(ends[0]), kFileTypePipe);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(GetFileType(ends[0]), kFileTypeUnknown);
  EXPECT_EQ(GetFileType(kNoHandle), kFileTypeUnknown);

  Handle directory = kNoHandle;
  EXPECT_EQ(OpenForReading(folder.Path("").c_str(), &directory), kAccessDenied);
  EXPECT_EQ(OpenForWriting(folder.Path("").c_str(), &directory), kAccessDenied);
}

TEST(PosixOpening, LeavesDevicesUntruncatedAndUnlocked) {
  // /dev/full cannot be truncated or locked; opening it must still work.
  Handle full = kNoHandle;
  ASSERT_EQ(OpenForWriting("/dev/full", &full), 0);
  EXPECT_EQ(Write(full, "x", 1), kDiskFull);
  EXPECT_EQ(Close(full), 0);
}

TEST(PosixCalls, RetryInterruptedAndShortCalls) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  Handle handle = kNoHandle;
  ASSERT_EQ(OpenForWriting(path.c_str(), &handle), 0);
  testing::SystemCallsOverride calls;
  calls.FollowScripts();
  // Every other call is interrupted, the others write one byte at a time.
  testing::fakeCalls.writes = {{testing::Fails(EINTR), testing::Takes(1)},
                               true};
  EXPECT_EQ(Write(handle, "all of it", 9), 0);
  EXPECT_EQ(testing::fakeCalls.writeSizes.size(), 18u);
  EXPECT_EQ(Close(handle), 0);
  EXPECT_EQ(ReadFileBytes(path), "all of it");

  ASSERT_EQ(OpenForReading(path.c_str(), &handle), 0);
  testing::fakeCalls.reads = {{testing::Fails(EINTR)}};
  char buffer[16];
  std::uint32_t count = 0;
  EXPECT_EQ(Read(handle, buffer, sizeof buffer, &count), 0);
  EXPECT_EQ(std::string(buffer, count), "all of it");
  EXPECT_EQ(Close(handle), 0);
}

// Each call that a failure can follow fails once after the file is open:
// the opening gives the failure's code, leaves the file as it was and
// holds nothing open.
TEST(PosixOpening, AFailureAfterTheOpeningGivesItsCodeAndClosesTheFile) {
  static int failAt;  // which call fails: 1 the fstat, 2 the flock, 3 ftruncate
  enum { kFstat = 1, kFlock, kFtruncate };
  const struct {
    const char* what;
    int call;
    bool forWriting;
    int code;
  } cases[] = {
      {"fstat after opening for reading", kFstat, false, kAccessDenied},
      {"fstat after opening for writing", kFstat, true, kAccessDenied},
      // Another errno than EWOULDBLOCK is no sharing violation.
      {"flock for reading", kFlock, false, kGeneralFailure},
      {"flock for writing", kFlock, true, kGeneralFailure},
      {"ftruncate", kFtruncate, true, kDiskFull},
  };
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(path, "keep me\n");
    failAt = c.call;
    // The descriptor that the opening takes: the lowest free one.
    int lowest = ::dup(0);
    ::close(lowest);
    {
      testing::SystemCallsOverride calls;
      calls->fstat = [](int fd, struct stat* status) {
        if (failAt == kFstat) {
          errno = EACCES;
          return -1;
        }
        return ::fstat(fd, status);
      };
      calls->flock = [](int fd, int operation) {
        if (failAt == kFlock) {
          errno = ENOLCK;
          return -1;
        }
        return ::flock(fd, operation);
      };
      calls->ftruncate = [](int fd, off_t length) {
        if (failAt == kFtruncate) {
          errno = EDQUOT;
          return -1;
        }
        return ::ftruncate(fd, length);
      };
      Handle handle = kNoHandle;
      int code = c.forWriting ? OpenForWriting(path.c_str(), &handle)
                              : OpenForReading(path.c_str(), &handle);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(handle, kNoHandle);
    }
    EXPECT_EQ(::fcntl(lowest, F_GETFD), -1) << "the descriptor is closed";
    EXPECT_EQ(ReadFileBytes(path), "keep me\n");
  }
}

// An interrupted open, flock, ftruncate or close is no failure: the first
// three are made again, and close, which has released the descriptor all
// the same, is not.
TEST(PosixCalls, InterruptedOpeningAndClosingCallsAreNoFailure) {
  static int interruptions;
  interruptions = 0;
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  WriteFileBytes(path, "old contents\n");
  testing::SystemCallsOverride calls;
  calls->open = [](const char* name, int flags, mode_t mode) {
    if (interruptions++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::open(name, flags, mode);
  };
  calls->flock = [](int fd, int operation) {
    if (interruptions++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::flock(fd, operation);
  };
  calls->ftruncate = [](int fd, off_t length) {
    if (interruptions++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::ftruncate(fd, length);
  };
  calls->close = [](int fd) {
    ::close(fd);
    errno = EINTR;
    return -1;
  };
  Handle output = kNoHandle;
  ASSERT_EQ(OpenForWriting(path.c_str(), &output), 0);
  EXPECT_EQ(interruptions, 6) << "open, flock and ftruncate each made twice";
  EXPECT_EQ(ReadFileBytes(path), "") << "truncated after all";
  EXPECT_EQ(Close(output), 0);
  EXPECT_EQ(::fcntl(static_cast<int>(output), F_GETFD), -1);
  Handle input = kNoHandle;
  interruptions = 0;
  ASSERT_EQ(OpenForReading(path.c_str(), &input), 0);
  EXPECT_EQ(interruptions, 4) << "open and flock each made twice";
  EXPECT_EQ(Close(input), 0);
}

// The truncations made, and the errno that the next one fails with (0:
// none; only one fails, so that a retry goes through).
int truncations = 0;
int ftruncateFailure = 0;
int CountedFtruncate(int fd, off_t length) {
  ++truncations;
  if (ftruncateFailure != 0) {
    errno = ftruncateFailure;
    ftruncateFailure = 0;
    return -1;
  }
  return ::ftruncate(fd, length);
}

// A write that takes nothing, or takes part and then fails, cuts back only
// a regular file that numnorm opened: not standard output, not a pipe; and
// a file whose position or type cannot be read is left as it is.
TEST(PosixCalls, OnlyARegularFileOfTheRunIsCutBack) {
  ScratchFolder folder;
  const std::string path = folder.Path("file");
  {
    // write returning 0 is a failure (a write of bytes that takes none
    // would go on for ever), and the bytes taken before it are cut back.
    Handle handle = kNoHandle;
    ASSERT_EQ(OpenForWriting(path.c_str(), &handle), 0);
    ASSERT_EQ(Write(handle, "first ", 6), 0);
    testing::SystemCallsOverride calls;
    calls.FollowScripts();
    testing::fakeCalls.writes = {{testing::Takes(3), testing::Takes(0)}};
    EXPECT_EQ(Write(handle, "second", 6), kGeneralFailure);
    EXPECT_EQ(ReadFileBytes(path), "first ");
    // The cutting back is interrupted once, and made again.
    static int interrupted;
    interrupted = 0;
    calls->ftruncate = [](int fd, off_t length) {
      if (interrupted++ == 0) {
        errno = EINTR;
        return -1;
      }
      return ::ftruncate(fd, length);
    };
    testing::fakeCalls.writes = {{testing::Takes(3), testing::Fails(ENOSPC)}};
    EXPECT_EQ(Write(handle, "second", 6), kDiskFull);
    EXPECT_EQ(interrupted, 2);
    EXPECT_EQ(ReadFileBytes(path), "first ");
    // A cutting back that fails is made once, and the write's code is what
    // counts; the position goes back all the same.
    calls->ftruncate = CountedFtruncate;
    ftruncateFailure = EIO;
    truncations = 0;
    testing::fakeCalls.writes = {{testing::Takes(3), testing::Fails(ENOSPC)}};
    EXPECT_EQ(Write(handle, "second", 6), kDiskFull);
    EXPECT_EQ(truncations, 1);
    EXPECT_EQ(ReadFileBytes(path), "first sec");
    ASSERT_EQ(Write(handle, "SEC", 3), 0);
    EXPECT_EQ(ReadFileBytes(path), "first SEC");
    // Where the file's type or position cannot be read, it stays as the
    // write left it, no truncation is tried, and the write's code is what
    // counts.
    truncations = 0;
    calls->fstat = [](int, struct stat*) {
      errno = EIO;
      return -1;
    };
    testing::fakeCalls.writes = {{testing::Takes(3), testing::Fails(ENOSPC)}};
    EXPECT_EQ(Write(handle, "second", 6), kDiskFull);
    EXPECT_EQ(ReadFileBytes(path), "first SECsec");
    calls->fstat = ::fstat;
    calls->lseek = [](int, off_t, int) -> off_t {
      errno = ESPIPE;
      return -1;
    };
    testing::fakeCalls.writes = {{testing::Takes(3), testing::Fails(ENOSPC)}};
    EXPECT_EQ(Write(handle, "second", 6), kDiskFull);
    EXPECT_EQ(ReadFileBytes(path), "first SECsecsec");
    calls->lseek = ::lseek;
    // Nor is a device, whose position may move as a file's does (a disk, a
    // tape): here a file that shows as one.
    calls->fstat = [](int fd, struct stat* status) {
      int result = ::fstat(fd, status);
      status->st_mode = (status->st_mode & ~S_IFMT) | S_IFBLK;
      return result;
    };
    testing::fakeCalls.writes = {{testing::Takes(3), testing::Fails(ENOSPC)}};
    EXPECT_EQ(Write(handle, "second", 6), kDiskFull);
    calls->fstat = ::fstat;
    EXPECT_EQ(ReadFileBytes(path), "first SECsecsecsec");
    EXPECT_EQ(truncations, 0);
    EXPECT_EQ(Close(handle), 0);
  }
  {
    // A pipe keeps what it took, and no truncation is tried on it.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    testing::SystemCallsOverride calls;
    calls.FollowScripts();
    calls->ftruncate = CountedFtruncate;
    truncations = 0;
    testing::fakeCalls.writes = {{testing::Takes(4), testing::Fails(EPIPE)}};
    EXPECT_EQ(Write(ends[1], "abcdefgh", 8), kNoData);
    EXPECT_EQ(truncations, 0);
    char taken[16];
    EXPECT_EQ(::read(ends[0], taken, sizeof taken), 4);
    ::close(ends[0]);
    ::close(ends[1]);
  }
  // Standard output on a regular file keeps what it took: it may be a log
  // that others append to.
  WriteFileBytes(path, "log\n");
  testing::ProcessSetup setup;
  setup.standardOutputPath = path;
  setup.appendStandardOutput = true;
  testing::ProcessResult result = testing::RunInChild(
      [] {
        systemCalls.write = [](int fd, const void* buffer, size_t size) {
          static int made = 0;
          if (made++ == 0) return ::write(fd, buffer, size < 2 ? size : 2);
          errno = ENOSPC;
          return ssize_t{-1};
        };
        systemCalls.ftruncate = CountedFtruncate;
        truncations = 0;
        int code = Write(STDOUT_FILENO, "report", 6);
        ::_exit(code == kDiskFull && truncations == 0 ? 0 : 1);
      },
      setup);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(path), "log\nre");
}

// With a deadline set, a write to standard output waits for it in poll: an
// interrupted poll is made again, a failed one fails the write.
TEST(PosixStandardOutput, AwaitsStandardOutputThroughInterruptedPolls) {
  for (int failure : {0, ENOMEM}) {
    SCOPED_TRACE(failure);
    static int pollFailure;
    pollFailure = failure;
    testing::ProcessResult result = testing::RunInChild([] {
      BoundStop();
      systemCalls.poll = [](struct pollfd* fds, nfds_t count, int ms) {
        static int made = 0;
        if (made++ == 0) {
          errno = EINTR;
          return -1;
        }
        if (pollFailure != 0) {
          errno = pollFailure;
          return -1;
        }
        return ::poll(fds, count, ms);
      };
      int code = Write(STDOUT_FILENO, "taken\n", 6);
      ::_exit(code == (pollFailure != 0 ? kGeneralFailure : 0) ? 0 : 1);
    });
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.console, failure != 0 ? "" : "taken\n");
  }
}

// The first deadline holds: a later bound does not move it (the poll is
// given what is left of the first one, 300 ms less than a new bound).
TEST(PosixStandardOutput, TheFirstBoundOfTheStopHolds) {
  testing::ProcessResult result = testing::RunInChild([] {
    static int waited = -1;  // what the poll was given
    systemCalls.poll = [](struct pollfd* fds, nfds_t count, int ms) {
      waited = ms;
      return ::poll(fds, count, ms);
    };
    BoundStop();
    ::usleep(300'000);
    BoundStop();
    int code = Write(STDOUT_FILENO, "taken\n", 6);
    ::_exit(code == 0 && waited >= 0 && waited <= kStopMilliseconds - 100 ? 0
                                                                          : 1);
  });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, "taken\n");
}

TEST(PosixStart, AProcessWithoutArgumentsHasNone) {
  char* none[] = {nullptr};
  EXPECT_TRUE(ProgramArguments(0, none).empty());
}

TEST(PosixOpening, TypesASocketAsAPipe) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  EXPECT_EQ(GetFileType(ends[0]), kFileTypePipe);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace numnorm::platform
