// Where the memory of a process ends.
//
// Physical memory is the wrong measure: on a shared machine most of it belongs to others, in a
// container the cgroup's limit ends the process long before, and `ulimit -v` makes malloc fail
// at a fixed address-space size. Each of these is read where the kernel publishes it, and the
// tightest one wins:
// - cgroup memory controller (v2 or v1, whichever manages memory): the limit minus the usage,
//   of the process's own cgroup and of every ancestor up to the root of the mount, since a
//   parent's limit binds its children too. Usage includes the page cache; its inactive file
//   pages are reclaimed before the limit is enforced, so they count as free.
// - /proc/meminfo MemAvailable: the kernel's estimate of what it can hand out without swapping.
// - RLIMIT_AS minus the address space the process already occupies (/proc/self/statm).
// The cgroup's mount point and the process's place in it come from /proc/self/mountinfo and
// /proc/self/cgroup, so hybrid layouts and cgroup namespaces are followed as the kernel shows them.
#include "util/available_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine {
namespace {

constexpr double kUnbounded = std::numeric_limits<double>::infinity();
constexpr double kKibibyte = 1024.0;

// The files of one cgroup version's memory controller.
struct MemoryController {
  std::string_view filesystem;  // the mount's filesystem type
  std::string_view controller;  // its name in /proc/self/cgroup ("" for the unified hierarchy)
  std::string_view limit_file;
  std::string_view usage_file;
  std::string_view inactive_file_key;  // the reclaimable page cache in memory.stat
};

constexpr MemoryController kCgroupV2{"cgroup2", "", "memory.max", "memory.current",
                                     "inactive_file"};
constexpr MemoryController kCgroupV1{"cgroup", "memory", "memory.limit_in_bytes",
                                     "memory.usage_in_bytes", "total_inactive_file"};

struct Mount {
  std::string root;   // the cgroup shown at the mount point
  std::string point;
};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool lists(std::string_view comma_list, std::string_view item) {
  const auto items = split(comma_list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

// A decimal count, or nothing for anything else ("max" among them).
std::optional<double> count_of(std::string_view token) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return static_cast<double>(value);
}

std::optional<double> file_count(const std::string& path) {
  std::ifstream file(path);
  std::string token;
  if (!(file >> token)) return std::nullopt;
  return count_of(token);
}

// The count after `key` on the line of `path` that starts with it, as in "MemAvailable: 12 kB"
// or "inactive_file 4096".
std::optional<double> keyed_count(const std::string& path, std::string_view key) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string name, value;
    if (fields >> name >> value && name == key) return count_of(value);
  }
  return std::nullopt;
}

std::optional<Mount> controller_mount(const MemoryController& c) {
  std::ifstream file("/proc/self/mountinfo");
  std::string line;
  while (std::getline(file, line)) {
    // "id parent dev root point options [optional...] - type source super-options"
    const auto fields = split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash - fields.begin() < 5 || fields.end() - dash < 4) continue;
    if (dash[1] != c.filesystem) continue;
    if (!c.controller.empty() && !lists(dash[3], c.controller)) continue;
    return Mount{std::string(fields[3]), std::string(fields[4])};
  }
  return std::nullopt;
}

// The process's cgroup path in the hierarchy of `c`, from lines "id:controllers:path".
std::optional<std::string> process_cgroup(const MemoryController& c) {
  std::ifstream file("/proc/self/cgroup");
  std::string line;
  while (std::getline(file, line)) {
    const auto fields = split(line, ':');
    if (fields.size() == 3 && lists(fields[1], c.controller)) return std::string(fields[2]);
  }
  return std::nullopt;
}

// The process's cgroup directory under the mount; the mount point itself when the mount shows
// a cgroup that does not contain the process's path (a namespace boundary).
std::string cgroup_directory(const Mount& mount, std::string_view path) {
  std::string_view below = path;
  if (mount.root != "/") below = path.starts_with(mount.root) ? path.substr(mount.root.size()) : "";
  std::string directory = mount.point + std::string(below);
  while (directory.size() > mount.point.size() && directory.back() == '/') directory.pop_back();
  return directory;
}

double room_in_cgroup(const std::string& directory, const MemoryController& c) {
  const auto limit = file_count(directory + "/" + std::string(c.limit_file));
  const auto usage = file_count(directory + "/" + std::string(c.usage_file));
  if (!limit || !usage) return kUnbounded;
  const double reclaimable =
      keyed_count(directory + "/memory.stat", c.inactive_file_key).value_or(0.0);
  return *limit - (*usage - std::min(reclaimable, *usage));
}

double room_under_cgroups(const MemoryController& c) {
  const auto mount = controller_mount(c);
  const auto path = process_cgroup(c);
  if (!mount || !path) return kUnbounded;
  double least = kUnbounded;
  for (std::string directory = cgroup_directory(*mount, *path);;
       directory.erase(directory.rfind('/'))) {
    least = std::min(least, room_in_cgroup(directory, c));
    if (directory.size() <= mount->point.size()) return least;
  }
}

double kernel_available() {
  const auto kib = keyed_count("/proc/meminfo", "MemAvailable:");
  return kib ? *kib * kKibibyte : kUnbounded;
}

double page_bytes() { return static_cast<double>(sysconf(_SC_PAGE_SIZE)); }

double room_in_address_space() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnbounded;
  // The first field of statm is the size of the address space in pages.
  const double used_pages = file_count("/proc/self/statm").value_or(0.0);
  return static_cast<double>(limit.rlim_cur) - used_pages * page_bytes();
}

double physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  return pages > 0 ? static_cast<double>(pages) * page_bytes() : kUnbounded;
}

}  // namespace

double available_memory() {
  const double least = std::min({room_under_cgroups(kCgroupV2), room_under_cgroups(kCgroupV1),
                                 kernel_available(), room_in_address_space(), physical_memory()});
  return std::max(least, 0.0);
}

}  // namespace kestrine
