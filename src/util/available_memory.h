// How much more memory this process can take before an allocation fails or the kernel's
// out-of-memory killer steps in.
#pragma once

namespace kestrine {

// The smallest of: the room left under the memory limit of the process's cgroup and of each
// of its ancestors, the kernel's estimate of the memory it can hand out (MemAvailable), the room
// left under the address-space limit (`ulimit -v`), and physical memory. Sources that cannot be
// read are skipped. Reads /proc and /sys on every call.
double available_memory();

}  // namespace kestrine
