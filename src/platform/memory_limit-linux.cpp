// The memory that the run may have, as Linux tells it: /proc/meminfo, the
// process's cgroups and its resource limits. Every file is read through
// systemCalls, so that a test can show it files of its own making.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"
#include "platform/system_calls-posix.h"

namespace numnorm::platform {

namespace {

// The files of the system (/proc, /sys) are read a line at a time through
// this buffer; a line that does not fit in it with its line end is passed
// over, and so is a line without one (the system ends every line: one that
// a failed read cut). It and the folders below are static: a small stack
// limit must not be spent at start, before the run's files are looked at.
char systemText[8192];

// Calls take(line) for each line of the file at path, NUL-terminated in
// systemText in place of its line end; false where it cannot be opened.
template <typename Take>
bool ForEachLine(const char* path, Take take) {
  int fd;
  do {
    fd = systemCalls.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::size_t held = 0;  // the start of a line not yet ended
  bool fits = true;      // whether it fits (a full buffer has no line end)
  for (std::uint32_t got;
       Read(fd, systemText + held,
            static_cast<std::uint32_t>(sizeof systemText - held), &got) == 0 &&
       got > 0;) {
    char* line = systemText;
    char* end = systemText + held + got;
    for (char* lineEnd; (lineEnd = static_cast<char*>(std::memchr(
                             line, '\n', std::size_t(end - line)))) != nullptr;
         line = lineEnd + 1) {
      *lineEnd = '\0';
      if (fits) take(line);
      fits = true;
    }
    held = std::size_t(end - line);
    std::memmove(systemText, line, held);
    fits = fits && held < sizeof systemText;
    held %= sizeof systemText;
  }
  systemCalls.close(fd);
  return true;
}

// The decimal number after key at the start of one of the file's lines
// ("key value", "Key: value"), or otherwise where there is none ("max")
// or it is too large for 64 bits.
std::uint64_t FileValue(const char* path, const char* key,
                        std::uint64_t otherwise) {
  std::uint64_t value = UINT64_MAX;
  std::size_t keyLength = std::strlen(key);
  ForEachLine(path, [&](const char* line) {
    if (std::strncmp(line, key, keyLength) != 0) return;
    line += keyLength + std::strspn(line + keyLength, " \t");
    if (*line >= '0' && *line <= '9') value = std::strtoull(line, nullptr, 10);
  });
  return value == UINT64_MAX ? otherwise : value;
}

// What the machine can give the run now without swapping: MemAvailable of
// /proc/meminfo; where that is not given, the physical memory.
std::uint64_t MachineMemory() {
  std::uint64_t kilobytes =
      FileValue("/proc/meminfo", "MemAvailable:", UINT64_MAX);
  if (kilobytes < UINT64_MAX / 1024) return kilobytes * 1024;
  // Linux always knows both.
  return static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
         static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Whether the comma-separated list holds name.
bool ListHolds(const char* list, const char* name) {
  std::size_t length = std::strlen(name);
  for (const char* item = list;; ++item) {
    if (std::strncmp(item, name, length) == 0 &&
        (item[length] == ',' || item[length] == '\0'))
      return true;
    if ((item = std::strchr(item, ',')) == nullptr) return false;
  }
}

// The process's cgroup in one version of the memory controller, as
// FindCgroups found it, and the files of that version.
struct Cgroup {
  const char* usualMount;   // /sys/fs/cgroup, /sys/fs/cgroup/memory
  const char* limit;        // memory.max, memory.limit_in_bytes
  const char* usage;        // memory.current, memory.usage_in_bytes
  const char* reclaimable;  // the key in memory.stat of the inactive
                            // file cache, which the system takes back first
  char path[sizeof systemText] = {};        // in the hierarchy; "" where none
  char folder[2 * sizeof systemText] = {};  // a mount point and a path
  std::size_t length = 0;
  std::size_t mount = 0;  // the mount point's length; 0: not found
};

Cgroup unified = {"/sys/fs/cgroup", "memory.max", "memory.current",
                  "inactive_file "};
Cgroup memory = {"/sys/fs/cgroup/memory", "memory.limit_in_bytes",
                 "memory.usage_in_bytes", "total_inactive_file "};

// The file name in the cgroup's folder cut to length bytes.
const char* GroupFile(const Cgroup& cgroup, std::size_t length,
                      const char* name) {
  // The folder, a slash and the longest name of a file in it.
  static char path[sizeof cgroup.folder + sizeof "/memory.limit_in_bytes"];
  std::memcpy(path, cgroup.folder, length);
  path[length] = '/';
  std::strcpy(path + length + 1, name);
  return path;
}

// Places the cgroup's folder at a mount of its hierarchy that shows it from
// root ("/" where it is mounted whole), if the cgroup lies below that root.
void Place(Cgroup& cgroup, const char* mountPoint, const char* root) {
  std::size_t rootLength = std::strcmp(root, "/") == 0 ? 0 : std::strlen(root);
  if (std::strncmp(cgroup.path, root, rootLength) != 0 ||
      (cgroup.path[rootLength] != '/' && cgroup.path[rootLength] != '\0'))
    return;
  cgroup.mount = std::strlen(std::strcpy(cgroup.folder, mountPoint));
  cgroup.length =
      std::strlen(std::strcat(cgroup.folder, cgroup.path + rootLength));
}

// The field of /proc/self/mountinfo at `at`, its octal escapes (\040 for a
// space) turned back into their bytes and NUL-terminated in place; `at`
// moves on to the next field.
char* Field(char*& at) {
  char* field = at;
  char* to = at;
  for (; *at != ' ' && *at != '\0'; ++to) {
    bool escape = *at == '\\' && std::strspn(at + 1, "01234567") >= 3;
    *to = escape ? static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 +
                                     at[3] - '0')
                 : *at;
    at += escape ? 4 : 1;
  }
  if (*at == ' ') ++at;
  *to = '\0';
  return field;
}

// Finds the process's cgroups (version 2, version 1's memory controller):
// their paths in /proc/self/cgroup ("ID:CONTROLLERS:PATH", version 2's
// without controllers) and their folders, at the usual mount where the
// group's limit file is there, else where /proc/self/mountinfo shows it.
void FindCgroups() {
  unified.path[0] = memory.path[0] = '\0';
  ForEachLine("/proc/self/cgroup", [](char* line) {
    char* controllers = std::strchr(line, ':');
    char* path =
        controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
    if (path == nullptr) return;
    *path++ = '\0';
    Cgroup* cgroup = controllers[1] == '\0'                 ? &unified
                     : ListHolds(controllers + 1, "memory") ? &memory
                                                            : nullptr;
    if (cgroup != nullptr) std::strcpy(cgroup->path, path);
  });
  // A controller is in one hierarchy only: where version 1 has the memory
  // controller, version 2 has none.
  if (memory.path[0] != '\0') unified.path[0] = '\0';
  bool placed = true;
  for (Cgroup* cgroup : {&unified, &memory}) {
    cgroup->mount = 0;
    if (cgroup->path[0] == '\0') continue;
    Place(*cgroup, cgroup->usualMount, "/");
    if (ForEachLine(GroupFile(*cgroup, cgroup->length, cgroup->limit),
                    [](char*) {}))
      continue;
    cgroup->mount = 0;
    placed = false;
  }
  if (placed) return;
  ForEachLine("/proc/self/mountinfo", [](char* line) {
    char* at = line;
    char* mount[5];  // ID PARENT DEVICE ROOT MOUNT_POINT
    for (char*& field : mount) field = Field(at);
    // OPTIONS and the optional fields up to "-".
    while (*at != '\0' && std::strcmp(Field(at), "-") != 0) continue;
    char* filesystem[3];  // TYPE SOURCE SUPER_OPTIONS
    for (char*& field : filesystem) field = Field(at);
    Cgroup* cgroup = std::strcmp(filesystem[0], "cgroup2") == 0 ? &unified
                     : std::strcmp(filesystem[0], "cgroup") == 0 &&
                             ListHolds(filesystem[2], "memory")
                         ? &memory
                         : nullptr;
    if (cgroup != nullptr && cgroup->path[0] != '\0' && cgroup->mount == 0)
      Place(*cgroup, mount[4], mount[3]);
  });
}

// The least memory limit of the cgroup and of its ancestors up to the
// root of its mount (a limit set higher up binds as well); with left, what
// is left under them instead: at each level with a limit, the limit less
// what the group uses now (its usage less the inactive file cache, which
// the system reclaims before it kills). A folder that is not there is
// passed over; a usage that cannot be read counts as none.
std::uint64_t CgroupLimit(const Cgroup& cgroup, bool left) {
  std::uint64_t least = UINT64_MAX;
  if (cgroup.mount == 0) return least;
  for (std::size_t length = cgroup.length;;) {
    while (length > cgroup.mount && cgroup.folder[length - 1] == '/') --length;
    auto file = [&](const char* name) {
      return GroupFile(cgroup, length, name);
    };
    std::uint64_t limit = FileValue(file(cgroup.limit), "", UINT64_MAX);
    if (limit != UINT64_MAX) {
      std::uint64_t used = left ? FileValue(file(cgroup.usage), "", 0) : 0;
      if (used > 0)
        used -= std::min(used,
                         FileValue(file("memory.stat"), cgroup.reclaimable, 0));
      least = std::min(least, limit - std::min(limit, used));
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
  return std::min({MachineMemory(), CgroupLimit(unified, false),
                   CgroupLimit(memory, false), ResourceLimit(RLIMIT_AS),
                   ResourceLimit(RLIMIT_DATA)});
}

std::uint64_t MemoryLeft() {
  return std::min(
      {MachineMemory(), CgroupLimit(unified, true), CgroupLimit(memory, true)});
}

}  // namespace numnorm::platform
