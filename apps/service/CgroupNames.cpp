/*
 * Maps cgroup ids, the inode numbers of their directories, to row names. Learn walks the tree
 * under the root once for all unknown ids, records each id it finds as live with its directory,
 * and keeps ids it misses as gone and unnamed. TakeGone stats each live directory again and moves
 * any that are missing or replaced into the gone map, which holds only the newest GONE_KEPT ids.
 */
#include "apps/service/CgroupNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

// The names of this many gone cgroups stay known.
constexpr std::size_t GONE_KEPT = 512;
// systemd's trees are a handful of levels deep; a deeper one is not walked further.
constexpr int WALK_DEPTH = 32;

} // namespace

CCgroupNames::CCgroupNames(std::string mount, std::string root)
    : m_mount(std::move(mount)), m_root(std::move(root)) {}

void CCgroupNames::Learn(const std::unordered_set<std::uint64_t>& ids) {
    std::unordered_set<std::uint64_t> wanted;
    for (std::uint64_t id : ids) {
        if (!Knows(id))
            wanted.insert(id);
    }
    if (wanted.empty())
        return;
    // Rows are named by path below the mount, so a root of mount/system.slice starts with
    // "system.slice", and the mount itself starts with "".
    std::string relative = m_root.size() > m_mount.size() ? m_root.substr(m_mount.size() + 1) : "";
    Walk(m_root, relative, 0, wanted);
    for (std::uint64_t id : wanted)
        KeepGone(id, {AppsRowKind::Unit, "unnamed", std::nullopt});
}

bool CCgroupNames::Knows(std::uint64_t id) const {
    return m_live.contains(id) || m_gone.contains(id);
}

const CCgroupRowName* CCgroupNames::Find(std::uint64_t id) const {
    if (auto live = m_live.find(id); live != m_live.end())
        return &live->second.name;
    if (auto gone = m_gone.find(id); gone != m_gone.end())
        return &gone->second;
    return nullptr;
}

std::vector<std::uint64_t> CCgroupNames::TakeGone() {
    std::vector<std::uint64_t> gone;
    for (auto it = m_live.begin(); it != m_live.end();) {
        struct stat info = {};
        // A different inode at the same path means a new directory has replaced the named cgroup,
        // so that cgroup counts as gone.
        if (stat(it->second.dir.c_str(), &info) == 0 && info.st_ino == it->first) {
            ++it;
            continue;
        }
        gone.push_back(it->first);
        KeepGone(it->first, std::move(it->second.name));
        it = m_live.erase(it);
    }
    return gone;
}

void CCgroupNames::Walk(const std::string& dir, const std::string& relative, int depth,
                        std::unordered_set<std::uint64_t>& wanted) {
    struct stat info = {};
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    // Each directory found is taken out of wanted, and the walk stops as soon as none are left.
    if (wanted.erase(info.st_ino) > 0)
        m_live[info.st_ino] = {dir, CgroupRowName(relative)};
    if (wanted.empty() || depth >= WALK_DEPTH)
        return;
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(opendir(dir.c_str()), closedir);
    if (!entries)
        return;
    while (const dirent* entry = readdir(entries.get())) {
        // Only subdirectories are followed, skipping "." and ".." and any hidden name; an entry
        // whose d_type the file system leaves unknown is skipped too.
        if (entry->d_type != DT_DIR || entry->d_name[0] == '.')
            continue;
        const std::string name = entry->d_name;
        Walk(dir + "/" + name, relative.empty() ? name : relative + "/" + name, depth + 1, wanted);
        if (wanted.empty())
            return;
    }
}

void CCgroupNames::KeepGone(std::uint64_t id, CCgroupRowName name) {
    // An id that is already gone keeps its first name and place; beyond GONE_KEPT, the oldest ids
    // are dropped.
    if (m_gone.emplace(id, std::move(name)).second)
        m_goneOrder.push_back(id);
    while (m_goneOrder.size() > GONE_KEPT) {
        m_gone.erase(m_goneOrder.front());
        m_goneOrder.pop_front();
    }
}
