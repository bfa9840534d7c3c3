// The memory that the run may have, as Linux tells it: /proc/meminfo, the
// process's cgroups (/proc/self/cgroup and the limit files under
// /sys/fs/cgroup) and its resource limits. Every file is read through
// systemCalls, so that a test can show it files of its own making:
// MemAvailable in /proc/meminfo (the physical memory where it is not
// given) and, for the process's cgroups and each ancestor with a memory
// limit (version 2 memory.max, version 1 memory.limit_in_bytes, at their
// usual mounts under /sys/fs/cgroup), that limit less what the group uses
// (memory.current, memory.usage_in_bytes, less the inactive file cache of
// memory.stat).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/os.h"
#include "platform/system_calls-posix.h"

namespace numnorm::platform {

namespace {

// Small files of the system (/proc, /sys) are read into this buffer. It and
// the names and paths taken from them are static: a small stack limit must
// not be spent at start, before the run's files are looked at.
char systemText[4096];

// Reads the start of a small file into systemText, NUL-terminated; false
// when it cannot be opened or read.
bool ReadSystemText(const char* path) {
  int fd;
  do {
    fd = systemCalls.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::size_t length = 0;
  while (length < sizeof systemText - 1) {
    std::uint32_t got = 0;
    if (Read(fd, systemText + length,
             static_cast<std::uint32_t>(sizeof systemText - 1 - length),
             &got) != 0 ||
        got == 0)
      break;
    length += got;
  }
  systemCalls.close(fd);
  systemText[length] = '\0';
  return length > 0;
}

// The decimal number at text, or UINT64_MAX when there is none ("max").
std::uint64_t NumberAt(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return UINT64_MAX;
  std::uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    unsigned digit = static_cast<unsigned>(*text - '0');
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

// What the machine can give the run now without swapping: MemAvailable of
// /proc/meminfo; where that is not given, the physical memory.
std::uint64_t MachineMemory() {
  if (ReadSystemText("/proc/meminfo")) {
    const char* found = std::strstr(systemText, "MemAvailable:");
    if (found != nullptr) {
      std::uint64_t kilobytes = NumberAt(found + std::strlen("MemAvailable:"));
      if (kilobytes < UINT64_MAX / 1024) return kilobytes * 1024;
    }
  }
  // Linux always knows both.
  return static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
         static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The value of key in a file of "key value" lines (memory.stat) held in
// systemText, or 0 where the key is not at the start of a line.
std::uint64_t StatValue(const char* key) {
  std::size_t keyLength = std::strlen(key);
  for (const char* line = systemText; *line != '\0';) {
    if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ' ') {
      std::uint64_t value = NumberAt(line + keyLength);
      return value == UINT64_MAX ? 0 : value;
    }
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) break;
    line = end + 1;
  }
  return 0;
}

// The files of one version of the cgroup memory controller.
struct CgroupFiles {
  const char* limit;        // memory.max, memory.limit_in_bytes
  const char* usage;        // memory.current, memory.usage_in_bytes
  const char* reclaimable;  // the key in memory.stat of the inactive
                            // file cache, which the system takes back first
};

// The longest name of a file in a group folder.
constexpr std::size_t kLongestGroupFile = sizeof "memory.limit_in_bytes" - 1;

// Copies the folder's path, then name, into path, which has room for them.
void GroupFile(char* path, const char* folder, std::size_t folderLength,
               const char* name) {
  std::size_t nameLength = std::strlen(name);
  std::memcpy(path, folder, folderLength);
  path[folderLength] = '/';
  std::memcpy(path + folderLength + 1, name, nameLength + 1);
}

// The least memory limit of a cgroup and of its ancestors up to the root
// of the hierarchy mounted at mount (a limit set higher up binds as well);
// with left, what is left under them instead: at each level with a limit,
// the limit less what the group uses now (its usage less the inactive file
// cache, which the system reclaims before it kills). A folder that is not there
// (a cgroup namespace or a container's own mount shows the hierarchy from a
// point below its root) is passed over; a usage that cannot be read counts as
// none.
std::uint64_t CgroupLimit(const char* mount, const char* cgroup,
                          const CgroupFiles& files, bool left) {
  static char folder[kNameFieldSize + 64];
  static char path[kNameFieldSize + 96];
  static_assert(sizeof path >= sizeof folder + 1 + kLongestGroupFile);
  std::size_t mountLength = std::strlen(mount);
  std::size_t cgroupLength = std::strlen(cgroup);
  // The mounts are short, and the cgroup shorter than kNameFieldSize
  // (CgroupMemory).
  const std::size_t length = mountLength + cgroupLength;
  if (length >= sizeof folder) return UINT64_MAX;  // GCOVR_EXCL_LINE: as said
  std::uint64_t least = UINT64_MAX;
  for (;;) {
    while (cgroupLength > 0 && cgroup[cgroupLength - 1] == '/') --cgroupLength;
    // The folder goes with its length, without a NUL.
    // NOLINTBEGIN(bugprone-not-null-terminated-result)
    std::memcpy(folder, mount, mountLength);
    std::memcpy(folder + mountLength, cgroup, cgroupLength);
    // NOLINTEND(bugprone-not-null-terminated-result)
    std::size_t folderLength = mountLength + cgroupLength;
    std::uint64_t limit = UINT64_MAX;
    GroupFile(path, folder, folderLength, files.limit);
    if (ReadSystemText(path)) limit = NumberAt(systemText);
    if (limit != UINT64_MAX) {
      std::uint64_t used = 0;
      if (left) {
        GroupFile(path, folder, folderLength, files.usage);
        if (ReadSystemText(path)) used = NumberAt(systemText);
        if (used == UINT64_MAX) used = 0;
      }
      if (used > 0) {
        GroupFile(path, folder, folderLength, "memory.stat");
        if (ReadSystemText(path)) {
          std::uint64_t reclaimable = StatValue(files.reclaimable);
          used = used > reclaimable ? used - reclaimable : 0;
        }
      }
      std::uint64_t binding = limit > used ? limit - used : 0;
      if (binding < least) least = binding;
    }
    if (cgroupLength == 0) return least;
    // The cgroup starts with "/" (CgroupMemory), where the walk stops.
    while (cgroup[cgroupLength - 1] != '/') --cgroupLength;
  }
}

// The memory limits of the process's cgroups, or with left what is left
// under them: version 2 (memory.max in the unified hierarchy) and version 1
// (memory.limit_in_bytes in the memory controller's hierarchy), both at
// their usual mounts.
std::uint64_t CgroupMemory(bool left) {
  if (!ReadSystemText("/proc/self/cgroup")) return UINT64_MAX;
  // Lines of "ID:CONTROLLERS:PATH"; the version 2 line has no controllers.
  static char unified[kNameFieldSize];
  static char memory[kNameFieldSize];
  unified[0] = '\0';
  memory[0] = '\0';
  for (char* line = systemText; *line != '\0';) {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    char* controllers = std::strchr(line, ':');
    char* cgroup =
        controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
    // A path read into systemText fits the names below.
    static_assert(sizeof systemText <= kNameFieldSize);
    if (cgroup != nullptr) {
      *cgroup++ = '\0';
      ++controllers;
      bool isMemory = false;
      for (const char* name = controllers; *name != '\0';) {
        std::size_t length = std::strcspn(name, ",");
        if (length == 6 && std::strncmp(name, "memory", 6) == 0) {
          isMemory = true;
        }
        name += length;
        if (*name == ',') ++name;
      }
      if (*controllers == '\0') std::strcpy(unified, cgroup);
      if (isMemory) std::strcpy(memory, cgroup);
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  std::uint64_t least = UINT64_MAX;
  if (unified[0] == '/') {
    std::uint64_t limit =
        CgroupLimit("/sys/fs/cgroup", unified,
                    {"memory.max", "memory.current", "inactive_file"}, left);
    if (limit < least) least = limit;
  }
  if (memory[0] == '/') {
    std::uint64_t limit =
        CgroupLimit("/sys/fs/cgroup/memory", memory,
                    {"memory.limit_in_bytes", "memory.usage_in_bytes",
                     "total_inactive_file"},
                    left);
    if (limit < least) least = limit;
  }
  return least;
}

std::uint64_t ResourceLimit(int resource) {
  // getrlimit fails only for an unknown resource.
  struct rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
  ::getrlimit(resource, &limit);
  if (limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::uint64_t MemoryForTheRun() {
  std::uint64_t least = MachineMemory();
  for (std::uint64_t limit : {CgroupMemory(false), ResourceLimit(RLIMIT_AS),
                              ResourceLimit(RLIMIT_DATA)}) {
    if (limit < least) least = limit;
  }
  return least;
}

std::uint64_t MemoryLeft() {
  std::uint64_t machine = MachineMemory();
  std::uint64_t cgroups = CgroupMemory(true);
  return cgroups < machine ? cgroups : machine;
}

}  // namespace numnorm::platform
