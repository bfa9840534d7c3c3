// The one seam between numnorm and the operating system.
//
// The operations that can fail give 0 on success or a Windows system error
// code on failure, on every platform: the POSIX file translates errno once,
// where the call failed, so that users and scripts see the same numbers
// everywhere.
#ifndef NUMNORM_PLATFORM_OS_H_
#define NUMNORM_PLATFORM_OS_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace numnorm::platform {

// Handles, names and codes.

/// An open file, device or pipe: a descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

/// Bytes a channel's name field holds, its terminating NUL included: PATH_MAX
/// on POSIX, on Windows the bytes of the longest name that the system opens
/// (set by the build for each platform).
inline constexpr std::size_t kNameFieldSize = NUMNORM_NAME_FIELD_SIZE;

/// Windows system error codes that numnorm produces or acts on.
enum ErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNotEnoughMemory = 8,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kInvalidParameter = 87,
  kDiskFull = 112,
  kFilenameTooLong = 206,
  kFileTooLarge = 223,
  kNoData = 232,
};

/// What GetFileType tells of a handle.
enum FileType : int {
  kFileTypeUnknown = 0,
  kFileTypeDisk = 1,
  kFileTypeChar = 2,
  kFileTypePipe = 3,
};

// Process start-up: what the run needs before anything is opened.

/// Prepares the process before anything can start a stop or open a file:
/// standard handles that were closed at start are held (so no file lands on
/// them), writes to a closed pipe or past a file-size limit fail instead of
/// killing us, and what a stop needs is made (the Windows watchdog and the
/// main thread's handle: a stop may not make them itself, since the thread
/// that it holds may hold the heap's or the loader's lock).
void StartProcess();

/// The memory that the run may have, read now: the least of what the
/// machine can give it, the memory limit of its cgroup and its own
/// address-space and data limits; UINT64_MAX where nothing binds (Windows,
/// as below). Finds the cgroups, which MemoryLeft then reads.
std::uint64_t MemoryForTheRun();

/// The memory that is left for the run now, read at each call: the least
/// of what the machine has available and what is left under the memory
/// limit of those cgroups and of each ancestor with one (shared with every
/// other process in the group); UINT64_MAX where nothing binds (Windows,
/// which commits no memory it does not have: an allocation fails there by
/// itself) or where the system's files cannot be read.
std::uint64_t MemoryLeft();

/// The process's arguments after the program's name, for the rest of the
/// run: on POSIX argv as the system split it, on Windows the process's
/// command line split by the argument rule (SplitCommandLine with
/// CharNextA), argc and argv being ignored there. Empty arguments may be
/// among them.
std::span<const char* const> ProgramArguments(int argc, char** argv);

// File operations: the run's input and output, and any handle's reads,
// writes and type.

/// Opens an existing file for reading, letting others read but not write it.
/// A directory gives kAccessDenied; a file that another handle holds open for
/// writing, the process's own standard handles included, kSharingViolation
/// (on POSIX, when that handle is standard output, standard output takes
/// nothing more: see NoteRunFiles). On success *handle holds the handle.
int OpenForReading(const char* name, Handle* handle);

/// Creates or truncates a file for writing, letting others read but not
/// write it. A regular file that is open for reading in this process, open
/// for writing on one of its standard handles, or locked by another, gives
/// kSharingViolation and is left unchanged (on POSIX, when the conflict is
/// with standard output, standard output takes nothing more: see
/// NoteRunFiles); an existing read-only file gives kAccessDenied, to every
/// user.
int OpenForWriting(const char* name, Handle* handle);

/// Reads up to size bytes; *count is 0 at the end of the input, and a pipe
/// whose writer has gone is at its end too.
int Read(Handle handle, void* buffer, std::uint32_t size, std::uint32_t* count);

/// Writes all size bytes, or fails. A file that the system took part of the
/// bytes into before failing is cut back to where the write began.
int Write(Handle handle, const void* buffer, std::uint32_t size);

/// Closes the handle; it is released even when the close fails and gives a
/// code (a write-back that the system could only do now, say).
int Close(Handle handle);

/// What kind of thing the handle is open on: kFileTypeDisk for a file or
/// block device, kFileTypeChar for a terminal or another character device
/// (written through at every write group, unless IsNullDevice says that
/// nobody can read it), kFileTypePipe for a pipe, FIFO or socket, and
/// kFileTypeUnknown for a handle that is not open.
int GetFileType(Handle handle);

/// Whether the handle is open on the device that throws away what is
/// written to it, which nobody can read back: on Linux the character device
/// 1:3 (/dev/null, whatever its name or path), on Windows the device NUL.
/// A terminal or console, a serial line, any other device, a file, a pipe
/// and a handle that is not open are not.
bool IsNullDevice(Handle handle);

// Standard output: what it takes, and the way past every channel.

/// Looks at the run's two files before anything is opened: a standard output
/// that is open for writing on one of them (the input, or an output that
/// exists already) takes nothing for the whole run, neither counts nor a
/// report, whichever failure comes first. A look that cannot be made (on
/// POSIX, a failed fcntl, fstat or stat) is taken as such a standard
/// output, and the first opening then fails with that call's code. Until
/// this look, a report is kept from a standard output on a regular file: it
/// may be one of them.
void NoteRunFiles(const char* input, const char* output);

/// The process's standard output handle (GetStdHandle). One that was closed
/// at start, one that the system cannot give, and on POSIX one that takes
/// nothing more (see NoteRunFiles), is a handle of type kFileTypeUnknown.
Handle StandardOutputHandle();

/// Writes to the process's standard output directly, past every channel;
/// the result is ignored. Writes nothing to a standard output that takes
/// no report (see NoteRunFiles). Safe in a signal handler and without
/// memory.
void WriteStandardOutput(const void* buffer, std::uint32_t size);

// The stop: its one record, its time bound, the code locations that its
// report shows and the end of the process; each is safe in a signal
// handler and on any thread.

/// How long a stop that a fault or a stop request starts may take, most of
/// it waiting on standard output.
inline constexpr int kStopMilliseconds = 1000;

/// The main thread's console write group (a count and its CR): a stop
/// request (a stop signal, Control-C) that comes while it is open goes on
/// at its end, so that the report never follows part of a count. A signal
/// handler, or the Windows console control thread, begins the stop and
/// leaves its number and location here for the group's end.
struct ConsoleGroup {
  volatile bool open = false;
  volatile int stopNumber = 0;  // 0: no stop waits
  volatile std::uint32_t stopLocation = 0;
};
inline constinit ConsoleGroup consoleGroup;

/// The stop with status begins. The first stop of the run records status
/// and goes on; a stop that begins while another is under way (a signal
/// handler, or the console control thread, may start one while the first
/// writes) ends the process at once with the status recorded first. One
/// record for every stop, lock-free. From then on the stop's writes never
/// stop the process (a run in the background of a terminal that stops such
/// writes goes on to its end), and a stop that begins on a thread other
/// than the main one (the Windows console control thread) first holds the
/// main thread, which then writes nothing more and starts no stop of its
/// own; one that finds it in its console write group hands it the stop
/// instead (number status, report location) and waits for the end.
void BeginStop(int status, std::uint32_t location);

/// The stop that a fault or a stop request starts, about to begin or under
/// way, ends within kStopMilliseconds, whatever standard output takes, so
/// that a console that nobody reads cannot hold it. On POSIX a write to
/// standard output waits for it until then at most; what it has not taken
/// is dropped and the write fails (whatever timers and signals the caller
/// left blocked). On Windows a watchdog ends the process then, with the
/// status that BeginStop recorded. Only the first call sets the bound.
void BoundStop();

/// The code location shown in a failure report for a code address: in the
/// program image, the address the platform's tools take for it (relative to
/// the image where they expect that); otherwise the low 32 bits of the
/// address; never 0.
std::uint32_t CodeLocation(const void* address);

/// The code location of the call instruction that returns to
/// returnAddress: the byte before the return address, inside the call, so
/// that addr2line names the line of the call (a processor mode that the
/// address carries, as 32-bit ARM's Thumb bit, taken off first).
std::uint32_t CallLocation(const void* returnAddress);

/// Ends the process now with the exit status, running nothing else: no
/// handler, no clean-up, no other thread.
[[noreturn]] void EndProcessNow(int status);

}  // namespace numnorm::platform

#endif  // NUMNORM_PLATFORM_OS_H_
