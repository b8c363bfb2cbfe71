#pragma once

#include <optional>
#include <string_view>

// How many of the machine's CPUs this process may use: the report sizes its threads by it, not
// by the CPUs that the machine has, since a CI runner's container or a taskset may give it 2 of
// many. Implemented by the platforms (usable_cores_posix.cpp, usable_cores_win32.cpp).

// The CPUs of the process's affinity, less what a CPU quota allows (Linux: the cgroup's cpu.max,
// or cpu.cfs_quota_us and cpu.cfs_period_us of the first version, of its cgroup and every one
// above it). At least 1, whatever fails.
int UsableCores();

// A quota's CPUs: quota over period, rounded up; nullopt for none ("max", a quota of -1) or for
// text that is no quota.

// cpu.max of a cgroup (version 2): "QUOTA PERIOD" or "max PERIOD", microseconds.
std::optional<int> CoresOfCpuMax(std::string_view text);
// cpu.cfs_quota_us and cpu.cfs_period_us of a cgroup (version 1): microseconds, -1 for none.
std::optional<int> CoresOfCfsQuota(std::string_view quota, std::string_view period);
