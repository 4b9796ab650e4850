#pragma once
// The names of the cgroups the counter has seen: a cgroup is found by its id (the inode number
// of its directory in the cgroup-v2 file system) when its first packet is counted, and named
// from its path then, so its name outlives it.

#include "apps/service/CgroupRowName.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CCgroupNames {
public:
    // The cgroup-v2 mount and the directory below it whose tree is counted.
    CCgroupNames(std::string mount, std::string root);

    // Names the ids not named yet, by one walk of the tree. An id the walk does not find (its
    // cgroup went before it was named) is named "unnamed".
    void Learn(const std::unordered_set<std::uint64_t>& ids);
    bool Knows(std::uint64_t id) const;
    // Whether the id is of a cgroup whose directory was there when last looked at.
    bool IsLive(std::uint64_t id) const { return m_live.contains(id); }
    // The name of a cgroup seen alive, or of one gone not long ago; nullptr for an id never
    // named.
    const CCgroupRowName* Find(std::uint64_t id) const;
    // The cgroups whose directory has gone since they were named. Their names are kept for
    // the last few hundred, for a socket that outlives its cgroup.
    std::vector<std::uint64_t> TakeGone();

    std::size_t LiveCount() const { return m_live.size(); }

private:
    struct SNamed {
        std::string dir;
        CCgroupRowName name;
    };

    void Walk(const std::string& dir, const std::string& relative, int depth,
              std::unordered_set<std::uint64_t>& wanted);
    void KeepGone(std::uint64_t id, CCgroupRowName name);

    std::string m_mount;
    std::string m_root;
    std::unordered_map<std::uint64_t, SNamed> m_live;
    std::unordered_map<std::uint64_t, CCgroupRowName> m_gone;
    std::deque<std::uint64_t> m_goneOrder;
};
