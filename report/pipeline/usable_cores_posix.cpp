#include <sched.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "report/pipeline/usable_cores.h"

namespace {

// The whole of a small file, or "" when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int AffinityCores() {
  // A set for as many CPUs as the kernel may have; the usual one holds only 1024.
  for (int size = 1024; size <= 1 << 16; size *= 4) {
    cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(size));
    const size_t bytes = CPU_ALLOC_SIZE(static_cast<size_t>(size));
    const bool got = sched_getaffinity(0, bytes, set) == 0;
    const int cores = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got) {
      return cores;
    }
  }
  return 0;
}

// The directory of a cgroup and those above it, up to the mount, the nearest first. Inside a
// container the mount is the container's own cgroup, under a name that may not be there.
std::vector<std::string> CgroupDirectories(const std::string& mount, std::string path) {
  std::vector<std::string> directories;
  while (!path.empty() && path != "/") {
    directories.push_back(mount + path);
    path.erase(path.find_last_of('/'));
  }
  directories.push_back(mount);
  return directories;
}

// The CPUs that the quotas of the cgroups of this process allow, from /proc/self/cgroup
// ("ID:CONTROLLERS:PATH" lines); nullopt for no quota.
std::optional<int> QuotaCores() {
  std::optional<int> least;
  const auto Take = [&](std::optional<int> cores) {
    if (cores && (!least || *cores < *least)) {
      least = cores;
    }
  };
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {  // the second version's one hierarchy
      for (const std::string& dir : CgroupDirectories("/sys/fs/cgroup", path)) {
        Take(CoresOfCpuMax(ReadSmallFile(dir + "/cpu.max")));
      }
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name != "cpu") {
        continue;
      }
      for (const std::string& dir : CgroupDirectories("/sys/fs/cgroup/" + controllers, path)) {
        Take(CoresOfCfsQuota(ReadSmallFile(dir + "/cpu.cfs_quota_us"),
                             ReadSmallFile(dir + "/cpu.cfs_period_us")));
      }
    }
  }
  return least;
}

}  // namespace

int UsableCores() {
  int cores = AffinityCores();
  if (const std::optional<int> quota = QuotaCores(); quota && (cores == 0 || *quota < cores)) {
    cores = *quota;
  }
  return std::max(cores, 1);
}
