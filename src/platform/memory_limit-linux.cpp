// The memory that the run may have, as Linux tells it: /proc/meminfo, the
// process's cgroups (/proc/self/cgroup, the hierarchies' mounts in
// /proc/self/mountinfo and the limit files in the group folders) and its
// resource limits. Every file is read through systemCalls, so that a test
// can show it files of its own making: MemAvailable in /proc/meminfo (the
// physical memory where it is not given) and, for the process's cgroups
// and each ancestor with a memory limit (version 2 memory.max, version 1
// memory.limit_in_bytes), that limit less what the group uses
// (memory.current, memory.usage_in_bytes, less the inactive file cache of
// memory.stat).
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/os.h"
#include "platform/system_calls-posix.h"

namespace numnorm::platform {

namespace {

// The files of the system (/proc, /sys) are read a line at a time through
// this buffer; a line that does not fit in it with its line end is passed
// over. It and the folders below are static: a small stack limit
// must not be spent at start, before the run's files are looked at.
char systemText[8192];

// Calls take(line) for each line of the file at path, the line
// NUL-terminated in systemText in place of its line end; false when the
// file cannot be opened. A failed read ends the file, its unended line
// passed over.
template <typename Take>
bool ForEachLine(const char* path, Take take) {
  int fd;
  do {
    fd = systemCalls.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::size_t held = 0;   // the bytes of a line not yet ended
  bool passOver = false;  // the line that they begin does not fit
  for (;;) {
    std::uint32_t got = 0;
    if (Read(fd, systemText + held,
             static_cast<std::uint32_t>(sizeof systemText - held), &got) != 0)
      held = 0;
    if (got == 0) break;
    char* line = systemText;
    char* end = systemText + held + got;
    for (char* lineEnd; (lineEnd = static_cast<char*>(std::memchr(
                             line, '\n', std::size_t(end - line)))) != nullptr;
         line = lineEnd + 1) {
      *lineEnd = '\0';
      if (!passOver) take(line);
      passOver = false;
    }
    held = std::size_t(end - line);
    std::memmove(systemText, line, held);
    if (held == sizeof systemText) {
      passOver = true;
      held = 0;
    }
  }
  systemCalls.close(fd);
  if (held > 0 && !passOver) {
    systemText[held] = '\0';
    take(systemText);
  }
  return true;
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

// The number after key at the start of one of the file's lines ("key
// value", "Key: value"), or UINT64_MAX where there is none.
std::uint64_t FileValue(const char* path, const char* key) {
  std::uint64_t value = UINT64_MAX;
  std::size_t keyLength = std::strlen(key);
  ForEachLine(path, [&](const char* line) {
    if (std::strncmp(line, key, keyLength) == 0) {
      value = NumberAt(line + keyLength);
    }
  });
  return value;
}

// What the machine can give the run now without swapping: MemAvailable of
// /proc/meminfo; where that is not given, the physical memory.
std::uint64_t MachineMemory() {
  std::uint64_t kilobytes = FileValue("/proc/meminfo", "MemAvailable:");
  if (kilobytes < UINT64_MAX / 1024) return kilobytes * 1024;
  // Linux always knows both.
  return static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
         static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Whether the comma-separated list holds name.
bool ListHolds(const char* list, const char* name) {
  std::size_t nameLength = std::strlen(name);
  for (;; ++list) {
    std::size_t length = std::strcspn(list, ",");
    if (length == nameLength && std::strncmp(list, name, length) == 0)
      return true;
    list += length;
    if (*list == '\0') return false;
  }
}

// The longest name of a file in a group folder.
constexpr std::size_t kLongestGroupFile = sizeof "memory.limit_in_bytes" - 1;

// The process's cgroup in one version of the memory controller, as
// FindCgroups found it, and the files of that version.
struct Cgroup {
  const char* limit;        // memory.max, memory.limit_in_bytes
  const char* usage;        // memory.current, memory.usage_in_bytes
  const char* reclaimable;  // the key in memory.stat of the inactive
                            // file cache, which the system takes back first
  // The group's folder, from the hierarchy's mount point (mount bytes) on;
  // until the mount is found, the group's path in the hierarchy.
  char folder[sizeof systemText];
  std::size_t length;
  std::size_t mount;  // 0: not found, no limit
};

Cgroup unified = {"memory.max", "memory.current", "inactive_file ", {}, 0, 0};
Cgroup memory = {"memory.limit_in_bytes",
                 "memory.usage_in_bytes",
                 "total_inactive_file ",
                 {},
                 0,
                 0};

// Turns the octal escapes of a field of /proc/self/mountinfo (\040 for a
// space) back into their bytes, in place; gives the field's new length.
std::size_t Unescape(char* field) {
  char* to = field;
  for (const char* from = field; *from != '\0'; ++to) {
    if (from[0] == '\\' && std::strspn(from + 1, "01234567") >= 3) {
      *to = static_cast<char>((from[1] - '0') << 6 | (from[2] - '0') << 3 |
                              (from[3] - '0'));
      from += 4;
    } else {
      *to = *from++;
    }
  }
  *to = '\0';
  return std::size_t(to - field);
}

// The field at `at`, NUL-terminated in place of the space after it; `at`
// moves on to the next field.
char* Field(char*& at) {
  char* field = at;
  at += std::strcspn(at, " ");
  if (*at == ' ') *at++ = '\0';
  return field;
}

// Finds the process's cgroups of version 2 and of version 1's memory
// controller: their paths in /proc/self/cgroup (lines of
// "ID:CONTROLLERS:PATH", version 2's without controllers) and where each
// hierarchy is mounted, in /proc/self/mountinfo ("ID PARENT DEVICE ROOT
// MOUNT_POINT OPTIONS ... - TYPE SOURCE SUPER_OPTIONS"). The group's folder
// is the mount point and the path below the mount's root.
void FindCgroups() {
  for (Cgroup* cgroup : {&unified, &memory}) cgroup->length = cgroup->mount = 0;
  ForEachLine("/proc/self/cgroup", [](char* line) {
    char* controllers = std::strchr(line, ':');
    char* path =
        controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
    if (path == nullptr || path[1] != '/') return;
    *path++ = '\0';
    ++controllers;
    for (Cgroup* cgroup : {&unified, &memory}) {
      if (cgroup == &unified ? *controllers == '\0'
                             : ListHolds(controllers, "memory")) {
        cgroup->length = std::strlen(path);
        std::memcpy(cgroup->folder, path, cgroup->length + 1);
      }
    }
  });
  ForEachLine("/proc/self/mountinfo", [](char* line) {
    char* dash = std::strstr(line, " - ");
    if (dash == nullptr) return;
    *dash = '\0';
    char* at = line;
    for (int skipped = 0; skipped < 3; ++skipped) Field(at);
    char* root = Field(at);
    char* mountPoint = Field(at);
    at = dash + 3;
    const char* type = Field(at);
    Field(at);
    const char* options = Field(at);
    Cgroup* cgroup =
        std::strcmp(type, "cgroup2") == 0 ? &unified
        : std::strcmp(type, "cgroup") == 0 && ListHolds(options, "memory")
            ? &memory
            : nullptr;
    if (cgroup == nullptr || cgroup->length == 0 || cgroup->mount != 0) return;
    // The group lies below the mount's root ("/" where the whole
    // hierarchy is mounted), or the mount does not show it.
    std::size_t rootLength = Unescape(root);
    if (rootLength == 1) rootLength = 0;
    if (std::strncmp(cgroup->folder, root, rootLength) != 0 ||
        (cgroup->folder[rootLength] != '/' &&
         cgroup->folder[rootLength] != '\0'))
      return;
    std::size_t mountLength = Unescape(mountPoint);
    std::size_t below = cgroup->length - rootLength;
    // Each of the group's files must fit a path for the system.
    if (mountLength + below + 1 + kLongestGroupFile >= PATH_MAX) return;
    std::memmove(cgroup->folder + mountLength, cgroup->folder + rootLength,
                 below);
    std::memcpy(cgroup->folder, mountPoint, mountLength);
    cgroup->length = mountLength + below;
    cgroup->mount = mountLength;
  });
}

// The least memory limit of the cgroup and of its ancestors up to the
// root of its mount (a limit set higher up binds as well); with left, what
// is left under them instead: at each level with a limit, the limit less
// what the group uses now (its usage less the inactive file cache, which
// the system reclaims before it kills). A folder that is not there (a
// cgroup namespace shows the hierarchy from a point below its root) is
// passed over; a usage that cannot be read counts as none.
std::uint64_t CgroupLimit(const Cgroup& cgroup, bool left) {
  static char path[PATH_MAX];
  std::uint64_t least = UINT64_MAX;
  if (cgroup.mount == 0) return least;
  for (std::size_t length = cgroup.length;;) {
    while (length > cgroup.mount && cgroup.folder[length - 1] == '/') --length;
    // The file name after the folder, which FindCgroups gave room for.
    auto file = [&](const char* name) {
      std::memcpy(path, cgroup.folder, length);
      path[length] = '/';
      std::strcpy(path + length + 1, name);
      return path;
    };
    std::uint64_t limit = FileValue(file(cgroup.limit), "");
    if (limit != UINT64_MAX) {
      std::uint64_t used = left ? FileValue(file(cgroup.usage), "") : 0;
      if (used == UINT64_MAX) used = 0;
      if (used > 0) {
        std::uint64_t reclaimable =
            FileValue(file("memory.stat"), cgroup.reclaimable);
        if (reclaimable != UINT64_MAX)
          used = used > reclaimable ? used - reclaimable : 0;
      }
      std::uint64_t binding = limit > used ? limit - used : 0;
      if (binding < least) least = binding;
    }
    if (length <= cgroup.mount) return least;
    while (cgroup.folder[length - 1] != '/') --length;
  }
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
  FindCgroups();
  std::uint64_t least = MachineMemory();
  for (std::uint64_t limit :
       {CgroupLimit(unified, false), CgroupLimit(memory, false),
        ResourceLimit(RLIMIT_AS), ResourceLimit(RLIMIT_DATA)}) {
    if (limit < least) least = limit;
  }
  return least;
}

std::uint64_t MemoryLeft() {
  std::uint64_t least = MachineMemory();
  for (std::uint64_t limit :
       {CgroupLimit(unified, true), CgroupLimit(memory, true)}) {
    if (limit < least) least = limit;
  }
  return least;
}

}  // namespace numnorm::platform
