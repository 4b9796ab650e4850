/*
 * Builds a network of its own for tests: the constructor creates a namespace with ip netns and
 * moves the calling thread into it, and each link is then a tun or tap interface there with its
 * own /30, a UDP socket bound to its local address, and for tap a fixed neighbour entry for the
 * peer. ReceiveAt writes hand-built IPv4/UDP packets into the tun file as traffic from the peer;
 * Send sends datagrams from the socket and reads each back; TakeSent drains what other code sent.
 * KernelCounts and KernelPackets read the kernel's counters over rtnetlink. Errors go to m_error
 * through Fail.
 */
#include "tests/support/TunRig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

extern char** environ;

namespace darvik::test {
namespace {

// Port of every link's bound socket and the default destination of Receive's datagrams; PEER_PORT
// is their source port and the destination of Send's.
constexpr std::uint16_t LOCAL_PORT = 4000;
constexpr std::uint16_t PEER_PORT = 4001;
// How long WaitReadable waits, in milliseconds, for a tun file to have a packet before a read
// fails.
constexpr int WAIT_MS = 5000;
// Link k has 10.200.0.0 + 4k + 1 and its peer + 2: a /30 of its own.
constexpr std::uint32_t ADDRESS_BASE = (10u << 24) | (200u << 16);
// Hardware address of every tap link's peer: the source of the frames ReceiveAt writes, and what
// AddNeighbour fixes for the peer's address.
constexpr unsigned char PEER_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// Reads errno when called, so it must come before anything that could change it.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Runs `ip netns <verb> <name>`, found through PATH, and waits for it, retrying the wait when a
// signal interrupts it; true only when it exits with status 0, false too when it cannot be spawned
// or dies by a signal.
bool RunIp(const char* verb, const std::string& name) {
    const char* argv[] = {"ip", "netns", verb, name.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "ip", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A missing file counts as success; a short write counts as failure.
bool WriteFile(const std::string& path, const char* text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT; // a kernel without IPv6 has nothing to switch off
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
    close(fd);
    return written;
}

sockaddr_in Address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

// Applies one address ioctl (address, netmask or point-to-point destination) to the named
// interface through the control socket.
bool SetAddress(int control, const std::string& name, unsigned long request, std::uint32_t address) {
    ifreq ifr = {};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const sockaddr_in in = Address(address, 0);
    std::memcpy(&ifr.ifr_addr, &in, sizeof(in));
    return ioctl(control, request, &ifr) == 0;
}

// Creates or attaches to the tun or tap interface; IFF_NO_PI makes reads and writes carry the bare
// packet or frame with no prefix. On failure it closes the file but restores the ioctl's errno for
// the caller's Errno.
int OpenTun(const std::string& name, int flags, short kind = IFF_TUN) {
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | flags);
    if (fd < 0)
        return -1;
    ifreq ifr = {};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    ifr.ifr_flags = static_cast<short>(kind | IFF_NO_PI);
    if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Ones'-complement sum of the ten 16-bit words of a 20-byte IPv4 header, carries folded back in,
// then inverted; the checksum field must be zero while it runs.
std::uint16_t HeaderChecksum(const unsigned char* header) {
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += static_cast<std::uint32_t>(header[i] << 8 | header[i + 1]);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Big-endian store; only the low 16 bits of value are kept.
void Put16(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

void Put32(unsigned char* at, std::uint32_t value) {
    Put16(at, value >> 16);
    Put16(at + 2, value);
}

} // namespace

// The name joins the process id and a per-process counter, so rigs in one process never share a
// namespace.
CTunRig::CTunRig() : m_packet(MTU) {
    static std::atomic<int> serial{0};
    m_namespace = "darvik-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    // The thread's current namespace is held open so the destructor can return to it.
    m_formerNs = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_formerNs < 0) {
        Fail(Errno("open own network namespace"));
        return;
    }
    // The name is this process's: one that stands already was left by a killed process whose
    // id this one has now.
    if (access(("/run/netns/" + m_namespace).c_str(), F_OK) == 0)
        RunIp("del", m_namespace);
    // m_added and m_entered record how far setup got, so the destructor undoes only that.
    m_added = RunIp("add", m_namespace);
    if (!m_added) {
        Fail("ip netns add " + m_namespace + " failed");
        return;
    }
    const int ns = open(("/run/netns/" + m_namespace).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) {
        Fail(Errno("open /run/netns/" + m_namespace));
        return;
    }
    // setns moves only the calling thread, so interfaces and sockets land in the new namespace
    // only when made from this thread.
    m_entered = setns(ns, CLONE_NEWNET) == 0;
    close(ns);
    if (!m_entered) {
        Fail(Errno("setns"));
        return;
    }
    // Interfaces created from now on start with IPv6 off.
    WriteFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
    // Made inside the namespace, so its interface ioctls act on the rig's interfaces.
    m_control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_control < 0)
        Fail(Errno("control socket"));
}

// Links close while still in the namespace; only after the thread has gone back does ip netns del
// run.
CTunRig::~CTunRig() {
    for (SLink& link : m_links)
        Close(link);
    if (m_control >= 0)
        close(m_control);
    if (m_entered)
        setns(m_formerNs, CLONE_NEWNET);
    if (m_formerNs >= 0)
        close(m_formerNs);
    if (m_added)
        RunIp("del", m_namespace);
}

int CTunRig::AddLink(const std::string& name) {
    return Create(name, false);
}

int CTunRig::AddTap(const std::string& name) {
    return Create(name, true);
}

int CTunRig::Create(const std::string& name, bool tap) {
    if (!m_entered || m_control < 0) {
        Fail("no namespace");
        return -1;
    }
    SLink link;
    link.name = name;
    link.tap = tap;
    const auto k = static_cast<std::uint32_t>(m_links.size());
    link.local = ADDRESS_BASE + 4 * k + 1;
    link.peer = link.local + 1;
    // A link that fails to open is closed and not kept, so its index and addresses go to the next
    // one.
    if (!Open(link)) {
        Close(link);
        return -1;
    }
    m_links.push_back(link);
    return static_cast<int>(k);
}

// Closing the tun file of a non-persistent interface removes it; the entry stays, so the index
// still works and RecreateLink can reopen it.
bool CTunRig::RemoveLink(int link) {
    if (!Valid(link))
        return false;
    Close(m_links[link]);
    return true;
}

// Only a removed link can be recreated; it keeps its name and addresses, while ifindex, socket and
// tap hardware address are taken afresh.
bool CTunRig::RecreateLink(int link) {
    if (!Valid(link))
        return false;
    if (m_links[link].fd >= 0)
        return Fail(m_links[link].name + " still exists");
    if (Open(m_links[link]))
        return true;
    Close(m_links[link]);
    return false;
}

// Makes persistent tun interfaces prefix0, prefix1 and on, which outlive their closed file; they
// are not in m_links, and the rig neither addresses nor brings them up.
bool CTunRig::AddIdleLinks(const std::string& prefix, int count) {
    if (!m_entered)
        return Fail("no namespace");
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        const int fd = OpenTun(name, 0);
        if (fd < 0)
            return Fail(Errno("create " + name));
        const bool persistent = ioctl(fd, TUNSETPERSIST, 1) == 0;
        close(fd);
        if (!persistent)
            return Fail(Errno("make " + name + " persistent"));
    }
    return true;
}

bool CTunRig::AddIdleTap(const std::string& name) {
    if (!m_entered)
        return Fail("no namespace");
    const int fd = OpenTun(name, 0, IFF_TAP);
    if (fd < 0)
        return Fail(Errno("create " + name));
    const bool persistent = ioctl(fd, TUNSETPERSIST, 1) == 0;
    close(fd);
    // Fail always returns false, so this yields whether the interface was made persistent.
    return persistent || Fail(Errno("make " + name + " persistent"));
}

// Reads the flags and writes them back with only IFF_UP changed.
bool CTunRig::SetUp(int link, bool up) {
    if (!Valid(link))
        return false;
    ifreq ifr = {};
    std::strncpy(ifr.ifr_name, m_links[link].name.c_str(), IFNAMSIZ - 1);
    if (ioctl(m_control, SIOCGIFFLAGS, &ifr) != 0)
        return Fail(Errno("flags of " + m_links[link].name));
    ifr.ifr_flags = static_cast<short>(up ? ifr.ifr_flags | IFF_UP : ifr.ifr_flags & ~IFF_UP);
    if (ioctl(m_control, SIOCSIFFLAGS, &ifr) != 0)
        return Fail(Errno("set flags of " + m_links[link].name));
    return true;
}

// at throws std::out_of_range for an unknown link instead of reporting through Fail.
int CTunRig::Ifindex(int link) const {
    return m_links.at(link).ifindex;
}

const std::string& CTunRig::Name(int link) const {
    return m_links.at(link).name;
}

// Size of the next tun packet when remaining bytes are split into packets of MIN_PACKET to MTU
// bytes.
std::uint32_t CTunRig::NextPacket(std::uint64_t remaining) {
    return NextPiece(remaining, MIN_PACKET, MTU);
}

// Every piece lies within least and most; 0 when remaining cannot make even one. With, say, least
// 28 and most 1500: 3000 gives 1500 then 1500; 1510 gives 1482 then 28, not 1500 then 10.
std::uint32_t CTunRig::NextPiece(std::uint64_t remaining, std::uint32_t least, std::uint32_t most) {
    if (remaining < least)
        return 0;
    if (remaining <= most)
        return static_cast<std::uint32_t>(remaining);
    if (remaining - most >= least)
        return most;
    // A full piece would leave too little for a last one: this one leaves exactly the least.
    return static_cast<std::uint32_t>(remaining - least);
}

// SIOCSIFNAME needs the interface down, so it goes down, is renamed and comes up; the tun file,
// socket and index stay.
bool CTunRig::Rename(int link, const std::string& name) {
    if (!Valid(link))
        return false;
    SLink& l = m_links[link];
    if (!SetUp(link, false))
        return false;
    ifreq ifr = {};
    std::strncpy(ifr.ifr_name, l.name.c_str(), IFNAMSIZ - 1);
    std::strncpy(ifr.ifr_newname, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(m_control, SIOCSIFNAME, &ifr) != 0)
        return Fail(Errno("rename " + l.name));
    l.name = name;
    // Going down took the neighbour away with it.
    return SetUp(link, true) && (!l.tap || AddNeighbour(l));
}

// To LOCAL_PORT, so the link's own socket takes the datagrams.
bool CTunRig::Receive(int link, std::uint64_t bytes) {
    return ReceiveAt(link, bytes, LOCAL_PORT);
}

// Writes bytes worth of UDP packets from the peer into the tun file, as if they arrived over the
// link; bytes counts what is written, the Ethernet header included on tap, and destination 0 means
// the link's own address.
bool CTunRig::ReceiveAt(int link, std::uint64_t bytes, std::uint16_t port, std::uint32_t destination) {
    if (!Valid(link))
        return false;
    const SLink& l = m_links[link];
    if (l.fd < 0)
        return Fail(l.name + " is removed");
    // A tap link takes Ethernet frames: to its own address, from the peer's.
    const std::uint32_t header = l.tap ? ETHERNET_HEADER : 0;
    unsigned char* const frame = m_packet.data();
    if (l.tap) {
        std::memcpy(frame, l.mac, 6);
        std::memcpy(frame + 6, PEER_MAC, 6);
        Put16(frame + 12, ETH_P_IP);
    }
    unsigned char* ip = frame + header;
    // The headers are built once; each packet changes only total length, id, checksum and UDP
    // length, and its payload is whatever m_packet holds.
    std::memset(ip, 0, MIN_PACKET);
    ip[0] = 0x45; // IPv4, header of 20 bytes
    ip[8] = 64;   // TTL
    ip[9] = IPPROTO_UDP;
    Put32(ip + 12, l.peer);
    Put32(ip + 16, destination != 0 ? destination : l.local);
    Put16(ip + 20, PEER_PORT);
    Put16(ip + 22, port);
    for (std::uint64_t remaining = bytes; remaining > 0;) {
        // The size includes any Ethernet header, so the IP packet is never below MIN_PACKET.
        const std::uint32_t size = NextPiece(remaining, MIN_PACKET + header, MTU);
        if (size == 0)
            return Fail(std::to_string(remaining) + " bytes are less than a packet");
        const std::uint32_t packet = size - header;
        Put16(ip + 2, packet);
        Put16(ip + 4, m_packetId++);
        // The old checksum must be zero before the new sum is taken over the header.
        Put16(ip + 10, 0);
        Put16(ip + 10, HeaderChecksum(ip));
        Put16(ip + 24, packet - 20); // UDP length; checksum 0: none
        if (write(l.fd, frame, size) != static_cast<ssize_t>(size))
            return Fail(Errno("write to " + l.name));
        // The kernel delivers the datagram while write runs; taking it keeps the socket's
        // buffer free. MSG_TRUNC spares copying it.
        char byte;
        // The loop ends at the first error, EAGAIN once nothing is left.
        while (recv(l.socket, &byte, 1, MSG_DONTWAIT | MSG_TRUNC) >= 0) {
        }
        remaining -= size;
    }
    return true;
}

// Each datagram's payload is chosen so that its IP packet, plus the Ethernet header on tap, has
// the size NextPiece picks; each is read back from the tun file before the next goes.
bool CTunRig::Send(int link, std::uint64_t bytes) {
    if (!Valid(link))
        return false;
    const SLink& l = m_links[link];
    if (l.fd < 0)
        return Fail(l.name + " is removed");
    const sockaddr_in peer = Address(l.peer, PEER_PORT);
    const std::uint32_t header = l.tap ? ETHERNET_HEADER : 0;
    for (std::uint64_t remaining = bytes; remaining > 0;) {
        const std::uint32_t size = NextPiece(remaining, MIN_PACKET + header, MTU);
        if (size == 0)
            return Fail(std::to_string(remaining) + " bytes are less than a packet");
        const std::size_t payload = size - MIN_PACKET - header;
        if (sendto(l.socket, m_packet.data(), payload, 0, reinterpret_cast<const sockaddr*>(&peer),
                   sizeof(peer)) != static_cast<ssize_t>(payload))
            return Fail(Errno("send through " + l.name));
        // The kernel counts the packet as sent when it is read from the tun file. Reading each
        // before the next is sent keeps the link's queue from dropping any.
        ssize_t got;
        // The tun file is non-blocking: EAGAIN waits up to WAIT_MS for the packet, any other error
        // or a timeout fails.
        while ((got = read(l.fd, m_packet.data(), m_packet.size())) < 0) {
            if (errno != EAGAIN || !WaitReadable(l.fd))
                return Fail(Errno("read from " + l.name));
        }
        // Another size means the kernel put something else on the link.
        if (static_cast<std::uint32_t>(got) != size)
            return Fail(l.name + " carried a packet of " + std::to_string(got) + " bytes, not " +
                        std::to_string(size));
        remaining -= size;
    }
    return true;
}

// Reads packets (frames on tap) sent by other code until exactly bytes are taken; going past bytes
// fails, as does WAIT_MS with nothing to read. Zero bytes returns at once.
bool CTunRig::TakeSent(int link, std::uint64_t bytes) {
    if (!Valid(link))
        return false;
    const SLink& l = m_links[link];
    if (l.fd < 0)
        return Fail(l.name + " is removed");
    for (std::uint64_t taken = 0; taken < bytes;) {
        ssize_t got;
        while ((got = read(l.fd, m_packet.data(), m_packet.size())) < 0) {
            if (errno != EAGAIN || !WaitReadable(l.fd))
                return Fail(Errno("read from " + l.name) + " after " + std::to_string(taken) + " bytes");
        }
        taken += static_cast<std::uint64_t>(got);
        if (taken > bytes)
            return Fail(l.name + " carried " + std::to_string(taken) + " bytes, more than " +
                        std::to_string(bytes));
    }
    return true;
}

// Counters of any interface in the thread's current namespace, by ifindex.
bool CTunRig::KernelCounts(int ifindex, std::uint64_t& received, std::uint64_t& sent) {
    rtnl_link_stats64 stats;
    if (!KernelStats(ifindex, stats))
        return false;
    received = stats.rx_bytes;
    sent = stats.tx_bytes;
    return true;
}

bool CTunRig::KernelPackets(int ifindex, std::uint64_t& received, std::uint64_t& sent) {
    rtnl_link_stats64 stats;
    if (!KernelStats(ifindex, stats))
        return false;
    received = stats.rx_packets;
    sent = stats.tx_packets;
    return true;
}

// Asks rtnetlink for one link and takes IFLA_STATS64 from the single reply; false when socket,
// send or receive fails, the reply is not RTM_NEWLINK, or no stats attribute is found.
bool CTunRig::KernelStats(int ifindex, rtnl_link_stats64& stats) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        ifinfomsg body;
    } request = {};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.ifi_index = ifindex;
    alignas(nlmsghdr) char reply[16384];
    const bool asked = send(fd, &request, sizeof(request), 0) == static_cast<ssize_t>(sizeof(request));
    const ssize_t size = asked ? recv(fd, reply, sizeof(reply), 0) : -1;
    close(fd);
    const auto* message = reinterpret_cast<const nlmsghdr*>(reply);
    // The reply must hold at least the header and ifinfomsg, and may not claim more than was
    // received.
    if (size < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(ifinfomsg))) || message->nlmsg_type != RTM_NEWLINK ||
        message->nlmsg_len > static_cast<std::size_t>(size))
        return false;
    // Attributes follow ifinfomsg; each must lie within the message before it is read, and the
    // next starts at its length rounded up to 4 bytes.
    std::size_t offset = NLMSG_LENGTH(sizeof(ifinfomsg));
    while (offset + sizeof(rtattr) <= message->nlmsg_len) {
        const auto* attribute = reinterpret_cast<const rtattr*>(reply + offset);
        if (attribute->rta_len < sizeof(rtattr) || offset + attribute->rta_len > message->nlmsg_len)
            return false;
        if (attribute->rta_type == IFLA_STATS64 &&
            attribute->rta_len >= RTA_LENGTH(sizeof(rtnl_link_stats64))) {
            std::memcpy(&stats, RTA_DATA(attribute), sizeof(stats));
            return true;
        }
        offset += RTA_ALIGN(attribute->rta_len);
    }
    return false;
}

// Keeps only the latest error and always returns false, so a caller can report failure in one
// step.
bool CTunRig::Fail(const std::string& what) {
    m_error = what;
    return false;
}

// Creates the interface, switches IPv6 off, addresses it, sets the MTU, brings it up, reads its
// ifindex, for tap reads its MAC and adds the peer neighbour, then binds the socket. On failure
// whatever was opened stays in link for the caller to Close.
bool CTunRig::Open(SLink& link) {
    link.fd = OpenTun(link.name, O_NONBLOCK, link.tap ? IFF_TAP : IFF_TUN);
    if (link.fd < 0)
        return Fail(Errno("create " + link.name));
    // Without IPv6 the kernel sends nothing of its own over the link.
    if (!WriteFile("/proc/sys/net/ipv6/conf/" + link.name + "/disable_ipv6", "1"))
        return Fail(Errno("switch IPv6 off on " + link.name));
    ifreq ifr = {};
    std::strncpy(ifr.ifr_name, link.name.c_str(), IFNAMSIZ - 1);
    // A tap link has a subnet of the two addresses; a tun link the peer's address.
    if (!SetAddress(m_control, link.name, SIOCSIFADDR, link.local) ||
        !(link.tap ? SetAddress(m_control, link.name, SIOCSIFNETMASK, 0xFFFFFFFCu)
                   : SetAddress(m_control, link.name, SIOCSIFDSTADDR, link.peer)))
        return Fail(Errno("address " + link.name));
    // A frame holds the packet and the Ethernet header.
    ifr.ifr_mtu = static_cast<int>(link.tap ? MTU - ETHERNET_HEADER : MTU);
    if (ioctl(m_control, SIOCSIFMTU, &ifr) != 0)
        return Fail(Errno("set MTU of " + link.name));
    if (ioctl(m_control, SIOCGIFFLAGS, &ifr) != 0)
        return Fail(Errno("flags of " + link.name));
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    if (ioctl(m_control, SIOCSIFFLAGS, &ifr) != 0)
        return Fail(Errno("bring up " + link.name));
    if (ioctl(m_control, SIOCGIFINDEX, &ifr) != 0)
        return Fail(Errno("ifindex of " + link.name));
    link.ifindex = ifr.ifr_ifindex;
    if (link.tap) {
        if (ioctl(m_control, SIOCGIFHWADDR, &ifr) != 0)
            return Fail(Errno("hardware address of " + link.name));
        std::memcpy(link.mac, ifr.ifr_hwaddr.sa_data, 6);
        if (!AddNeighbour(link))
            return false;
    }
    // Bound to the local address at LOCAL_PORT; the peer is in the link's subnet or is its
    // point-to-point destination, so traffic to it goes over this link.
    link.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = Address(link.local, LOCAL_PORT);
    if (link.socket < 0 || bind(link.socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
        return Fail(Errno("bind a socket to " + link.name));
    return true;
}

bool CTunRig::AddNeighbour(const SLink& link) {
    // The peer's fixed address: the kernel never asks for it, so it sends nothing else.
    arpreq entry = {};
    const sockaddr_in peer = Address(link.peer, 0);
    std::memcpy(&entry.arp_pa, &peer, sizeof(peer));
    entry.arp_ha.sa_family = ARPHRD_ETHER;
    std::memcpy(entry.arp_ha.sa_data, PEER_MAC, 6);
    // ATF_PERM keeps the entry from expiring; ATF_COM marks it complete with PEER_MAC.
    entry.arp_flags = ATF_PERM | ATF_COM;
    std::strncpy(entry.arp_dev, link.name.c_str(), sizeof(entry.arp_dev) - 1);
    if (ioctl(m_control, SIOCSARP, &entry) != 0)
        return Fail(Errno("neighbour of " + link.name));
    return true;
}

// Both end at -1, so a second Close does nothing and fd < 0 marks a removed link.
void CTunRig::Close(SLink& link) {
    if (link.socket >= 0)
        close(link.socket);
    if (link.fd >= 0)
        close(link.fd);
    link.socket = -1;
    link.fd = -1;
}

// Every index Create returned stays valid, removed links included.
bool CTunRig::Valid(int link) {
    if (link < 0 || static_cast<std::size_t>(link) >= m_links.size())
        return Fail("no link " + std::to_string(link));
    return true;
}

// True only when fd becomes readable within WAIT_MS; a timeout or poll error gives false.
bool CTunRig::WaitReadable(int fd) {
    pollfd entry = {fd, POLLIN, 0};
    return poll(&entry, 1, WAIT_MS) == 1;
}

} // namespace darvik::test
