/*
 * Owns the loaded BPF skeleton, the open cgroup directory and the ring reader, which the
 * destructor frees in reverse order. Open must succeed before the other calls do anything; until
 * then they return empty, zero or -1. TakeEvents passes the ring's records to the caller's
 * function through the static OnEvent, which reaches it through a pointer set only while the ring
 * is consumed. Entries reads the count map in batches, Remove deletes from it, and Overflow reads
 * a counter that the programs keep.
 */
#include "apps/service/BpfCounter.h"

#include "apps/service/AppsCounter.skel.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// libbpf's warnings go to standard error; its chatter does not.
int PrintWarnings(enum libbpf_print_level level, const char* format, va_list args) {
    if (level == LIBBPF_DEBUG || level == LIBBPF_INFO)
        return 0;
    return std::vfprintf(stderr, format, args);
}

// Count entries read per system call.
constexpr std::uint32_t BATCH = 1024;

} // namespace

CBpfCounter::~CBpfCounter() {
    if (m_ring)
        ring_buffer__free(m_ring);
    if (m_skel)
        apps_counter__destroy(m_skel);
    if (m_cgroup >= 0)
        close(m_cgroup);
}

bool CBpfCounter::Open(const std::string& cgroupDir) {
    libbpf_set_print(PrintWarnings);
    m_cgroup = open(cgroupDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_cgroup < 0)
        return Fail("cannot open the cgroup directory " + cgroupDir, errno);
    m_skel = apps_counter__open();
    if (!m_skel)
        return Fail("cannot open the BPF programs", errno);
    // apps_counter__load returns a negative error code, which is negated for strerror.
    if (const int error = apps_counter__load(m_skel))
        return Fail("cannot load the BPF programs", -error);
    struct bpf_program* programs[] = {m_skel->progs.darvik_sock_create, m_skel->progs.darvik_ingress,
                                      m_skel->progs.darvik_egress};
    bpf_link** links[] = {&m_skel->links.darvik_sock_create, &m_skel->links.darvik_ingress,
                          &m_skel->links.darvik_egress};
    for (std::size_t i = 0; i < std::size(programs); ++i) {
        *links[i] = bpf_program__attach_cgroup(programs[i], m_cgroup);
        if (!*links[i]) {
            // errno is saved right after the failed attach, before anything else can change it.
            const int error = errno;
            *links[i] = nullptr;
            return Fail("cannot attach the BPF programs at " + cgroupDir, error);
        }
    }
    m_ring = ring_buffer__new(bpf_map__fd(m_skel->maps.events), OnEvent, this, nullptr);
    if (!m_ring)
        return Fail("cannot read the BPF event ring", errno);
    return true;
}

int CBpfCounter::EventFd() const {
    return m_ring ? ring_buffer__epoll_fd(m_ring) : -1;
}

void CBpfCounter::TakeEvents(const std::function<void(std::uint64_t)>& onCgroup) {
    if (!m_ring)
        return;
    // The callback can be reached from OnEvent only during the consume, and it is cleared
    // afterwards so a later call finds nothing.
    m_onCgroup = &onCgroup;
    ring_buffer__consume(m_ring);
    m_onCgroup = nullptr;
}

int CBpfCounter::OnEvent(void* context, void* data, std::size_t size) {
    auto* self = static_cast<CBpfCounter*>(context);
    apps_event event = {};
    // Records shorter than apps_event are skipped; returning 0 lets the consume go on to the next
    // record.
    if (size >= sizeof(event) && self->m_onCgroup) {
        std::memcpy(&event, data, sizeof(event));
        (*self->m_onCgroup)(event.cgroup);
    }
    return 0;
}

std::vector<CBpfCounter::SEntry> CBpfCounter::Entries() const {
    std::vector<SEntry> entries;
    if (!m_skel)
        return entries;
    const int fd = bpf_map__fd(m_skel->maps.counts);
    std::vector<apps_key> keys(BATCH);
    std::vector<apps_counts> values(BATCH);
    apps_key batch = {};
    bool first = true;
    for (;;) {
        std::uint32_t count = BATCH;
        apps_key next = {};
        // The first call passes no input cursor and later ones the cursor returned in next; count
        // comes back as the number of entries read, which can be non-zero even when the call
        // fails.
        const int result = bpf_map_lookup_batch(fd, first ? nullptr : &batch, &next, keys.data(),
                                                values.data(), &count, nullptr);
        const int error = result < 0 ? errno : 0;
        for (std::uint32_t i = 0; i < count; ++i)
            entries.push_back({keys[i], values[i]});
        if (result < 0 && error != ENOENT && error != 0) {
            // The batch call missing (an old kernel): one key at a time.
            if (first && count == 0)
                break;
        }
        // ENOENT marks the end of the table; any other error after the first batch also ends the
        // read with what was gathered.
        if (result < 0)
            return entries;
        batch = next;
        first = false;
    }
    apps_key key = {};
    const apps_key* previous = nullptr;
    // The fallback walks the keys one by one from the first; a key deleted between the two calls
    // is skipped.
    while (bpf_map_get_next_key(fd, previous, &key) == 0) {
        apps_counts counts = {};
        if (bpf_map_lookup_elem(fd, &key, &counts) == 0)
            entries.push_back({key, counts});
        previous = &key;
    }
    return entries;
}

void CBpfCounter::Remove(const apps_key& key) {
    if (m_skel)
        bpf_map_delete_elem(bpf_map__fd(m_skel->maps.counts), &key);
}

std::uint64_t CBpfCounter::Overflow() const {
    // The programs count failed inserts in their bss, and a relaxed atomic load reads it while
    // they keep adding.
    return m_skel && m_skel->bss ? __atomic_load_n(&m_skel->bss->overflow, __ATOMIC_RELAXED) : 0;
}

bool CBpfCounter::Fail(const std::string& what, int error) {
    m_error = what + ": " + std::strerror(error);
    // Permission errors get a hint naming the capabilities needed.
    if (error == EPERM || error == EACCES)
        m_error += " (it needs CAP_BPF and CAP_NET_ADMIN)";
    return false;
}
