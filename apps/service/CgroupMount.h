#pragma once
// Where the cgroup-v2 hierarchy is mounted: /sys/fs/cgroup on a unified system,
// /sys/fs/cgroup/unified on a hybrid one.

#include <string>
#include <string_view>

// The mount point of the first "cgroup2" file system in the text of /proc/self/mountinfo,
// with the kernel's octal escapes ("\040" for a blank) undone; "" when there is none.
std::string CgroupMountFrom(std::string_view mountinfo);

// The same, read from /proc/self/mountinfo.
std::string CgroupMount();
