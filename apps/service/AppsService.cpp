/*
 * Wires the BPF counter, the cgroup names, the per-name totals and the socket server into one
 * epoll loop. Open checks the cgroup root against the cgroup-v2 mount, routes SIGTERM and SIGINT
 * to a signalfd, attaches the counter, then listens and adds the signal and ring descriptors; Run
 * must follow an Open that succeeded. Run hands ring events to OnEvents and every other ready
 * descriptor to the server, whose callback calls Answer. Each Refresh reads the whole count table,
 * names cgroups not yet known and folds the rows of gone cgroups into the totals.
 */
#include "apps/service/AppsService.h"

#include "apps/protocol/AppsAnswer.h"
#include "apps/service/CgroupMount.h"
#include "text/Printable.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_set>

namespace {

// Eight random bytes as sixteen lowercase hex digits, made once per Open so that clients can tell
// one start of the service from the next.
std::string NewEpoch() {
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    while (got < sizeof(bytes)) {
        // getrandom may return fewer bytes than asked or be interrupted; the loop retries on EINTR
        // and gives up on any other error.
        const ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break;
    }
    // Without randomness, the time still tells one start from the next.
    if (got < sizeof(bytes)) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        // Seconds, nanoseconds and the process id are mixed into eight bytes that overwrite the
        // partial random ones.
        const std::uint64_t mixed =
            static_cast<std::uint64_t>(now.tv_sec) * 1000000007u ^ now.tv_nsec ^ getpid();
        std::memcpy(bytes, &mixed, sizeof(bytes));
    }
    static const char digits[] = "0123456789abcdef";
    std::string epoch;
    for (unsigned char byte : bytes) {
        epoch += digits[byte >> 4];
        epoch += digits[byte & 15];
    }
    return epoch;
}

} // namespace

CAppsService::CAppsService() : m_server([this](std::uint32_t uid) { return Answer(uid); }) {}

CAppsService::~CAppsService() {
    if (m_signals >= 0)
        close(m_signals);
    if (m_epoll >= 0)
        close(m_epoll);
}

bool CAppsService::Open(const CAppsOptions& options) {
    const std::string mount = CgroupMount();
    if (mount.empty()) {
        m_error = "no cgroup-v2 file system is mounted";
        return false;
    }
    // An empty option counts the whole mount; trailing slashes are trimmed, but a lone "/" is
    // kept, so "/sys/fs/cgroup/system.slice/" compares as its plain form.
    std::string root = options.cgroup.empty() ? mount : options.cgroup;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // The root must be the mount or lie below it: with mount /sys/fs/cgroup, /sys/fs/cgroup/x
    // passes while /sys/fs/cgroupx fails, since the prefix test includes the slash.
    if (root != mount && root.compare(0, mount.size() + 1, mount + "/") != 0) {
        m_error = Printable(root) + " is not under the cgroup-v2 mount " + Printable(mount);
        return false;
    }
    m_names = std::make_unique<CCgroupNames>(mount, root);

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // The signals are blocked before the signalfd is made, so they arrive through it instead of
    // ending the process.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    m_signals = signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_signals < 0 || m_epoll < 0) {
        m_error = std::string("cannot wait for events: ") + std::strerror(errno);
        return false;
    }
    if (!m_counter.Open(root)) {
        m_error = m_counter.Error();
        return false;
    }
    m_epoch = NewEpoch();
    m_started = static_cast<std::int64_t>(std::time(nullptr));
    if (!m_server.Listen(options.socket, m_epoll)) {
        m_error = m_server.Error();
        return false;
    }
    // Listen already added the server's descriptors; each event carries its descriptor so Run can
    // tell the signal, the ring and the server apart.
    for (int fd : {m_signals, m_counter.EventFd()}) {
        epoll_event event = {};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }
    std::fprintf(stderr, "darvik-apps: counting under %s, answering on %s\n", Printable(root).c_str(),
                 Printable(options.socket).c_str());
    return true;
}

int CAppsService::Run() {
    epoll_event events[16];
    for (;;) {
        const int count = epoll_wait(m_epoll, events, static_cast<int>(std::size(events)), -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "darvik-apps: epoll_wait: %s\n", std::strerror(errno));
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            // A stop signal ends Run at once, leaving any other events of the same wait unhandled.
            if (fd == m_signals) {
                std::fprintf(stderr, "darvik-apps: stopping\n");
                return 0;
            }
            if (fd == m_counter.EventFd())
                OnEvents();
            else
                m_server.Handle(fd, events[i].events);
        }
    }
}

// The set removes duplicate ids before one walk names them, and the refresh folds gone cgroups
// without waiting for a client.
void CAppsService::OnEvents() {
    std::unordered_set<std::uint64_t> ids;
    m_counter.TakeEvents([&ids](std::uint64_t id) { ids.insert(id); });
    m_names->Learn(ids);
    Refresh();
}

std::vector<CAppsCounts> CAppsService::Refresh() {
    const std::vector<CBpfCounter::SEntry> entries = m_counter.Entries();
    // Rows whose event was lost to a full ring are named here.
    std::unordered_set<std::uint64_t> unknown;
    for (const CBpfCounter::SEntry& entry : entries) {
        if (!m_names->Knows(entry.key.cgroup))
            unknown.insert(entry.key.cgroup);
    }
    // Learn names every unknown id, as "unnamed" if the walk misses it; TakeGone then moves
    // cgroups whose directory vanished out of the live set, so IsLive below decides each row.
    m_names->Learn(unknown);
    m_names->TakeGone();

    std::vector<CAppsCounts> live;
    for (const CBpfCounter::SEntry& entry : entries) {
        const CCgroupRowName* name = m_names->Find(entry.key.cgroup);
        // An id Find cannot name falls back to an unnamed unit row with no uid, which every client
        // sees.
        const CAppsCounts counts{name ? *name : CCgroupRowName{AppsRowKind::Unit, "unnamed", std::nullopt},
                                 entry.key.netns,
                                 entry.key.ifindex,
                                 entry.counts.rx_bytes,
                                 entry.counts.tx_bytes,
                                 entry.counts.rx_packets,
                                 entry.counts.tx_packets};
        if (m_names->IsLive(entry.key.cgroup)) {
            live.push_back(counts);
        } else {
            // Gone: the counts move to the name's totals and the row leaves the table.
            m_counter.Remove(entry.key);
            m_totals.Fold(counts);
        }
    }
    SayOverflow();
    return live;
}

std::string CAppsService::Answer(std::uint32_t uid) {
    const std::vector<CAppsCounts> live = Refresh();
    CAppsAnswer answer;
    answer.epoch = m_epoch;
    answer.started = m_started;
    // The overflow reported is the sum of table inserts that failed and folds that found the names
    // full.
    answer.overflow = m_counter.Overflow() + m_totals.Overflow();
    answer.rows = m_totals.Rows(live, uid);
    return WriteAppsAnswer(answer);
}

void CAppsService::SayOverflow() {
    // The log line is written once per service life, the first time either overflow count is
    // non-zero.
    if (m_saidOverflow || m_counter.Overflow() + m_totals.Overflow() == 0)
        return;
    m_saidOverflow = true;
    std::fprintf(stderr,
                 "darvik-apps: the count table is full (%d rows, %zu names): the traffic of further "
                 "programs goes uncounted; the answers say how often\n",
                 APPS_COUNTS_MAX, CAppsTotals::NAMES_MAX);
}
