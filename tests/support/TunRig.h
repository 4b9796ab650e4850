#pragma once
// A fresh network namespace that the constructing thread enters (threads it starts afterwards
// live in it too), with tun links (point-to-point) and tap links (Ethernet-framed) in it on
// which the kernel counts exact byte amounts: the rig
// writes packets into a link (received bytes) and reads the packets the kernel routes out
// through it (sent bytes). The namespace and its links go away with the rig.

#include <cstdint>
#include <string>
#include <vector>

struct rtnl_link_stats64;

namespace darvik::test {

class CTunRig {
public:
    // Largest packet, and the links' MTU.
    static constexpr std::uint32_t MTU = 65535;
    // Smallest packet: an IPv4 and a UDP header.
    static constexpr std::uint32_t MIN_PACKET = 28;
    // The Ethernet header of a tap link's frames, and its smallest frame.
    static constexpr std::uint32_t ETHERNET_HEADER = 14;
    static constexpr std::uint32_t MIN_FRAME = MIN_PACKET + ETHERNET_HEADER;

    CTunRig();
    // Closes the links, returns the thread to its former namespace and deletes this one.
    ~CTunRig();
    CTunRig(const CTunRig&) = delete;
    CTunRig& operator=(const CTunRig&) = delete;

    // Whether the thread is in the rig's namespace.
    bool Entered() const { return m_entered; }
    // What the last failure was.
    const std::string& Error() const { return m_error; }
    const std::string& Namespace() const { return m_namespace; }

    // Creates a tun link, IPv6 off, with its own point-to-point IPv4 address pair, up. Returns
    // the rig's handle of it, or -1.
    int AddLink(const std::string& name);
    // Creates a tap link: Ethernet-framed, not point-to-point, IPv6 off, with its own IPv4
    // subnet and a fixed neighbour for its peer, up. The kernel counts each frame with its
    // 14-byte Ethernet header: Receive and Send carry exact amounts from MIN_FRAME on.
    int AddTap(const std::string& name);
    // Gives the link another name; it is brought down for it and up again.
    bool Rename(int link, const std::string& name);
    // Closes the link's file, upon which the kernel deletes the link.
    bool RemoveLink(int link);
    // Creates a removed link again under its name and addresses; the kernel gives it a new
    // ifindex.
    bool RecreateLink(int link);
    // Creates persistent tun links prefix0, prefix1, ...: down, without carrier or address.
    bool AddIdleLinks(const std::string& prefix, int count);
    // Creates a persistent tap link: an Ethernet one, not point-to-point.
    bool AddIdleTap(const std::string& name);
    // Brings a link down or up again; the kernel tells of it by a link notice.
    bool SetUp(int link, bool up);

    int Ifindex(int link) const;
    const std::string& Name(int link) const;

    // Makes the kernel count exactly `bytes` received bytes on the link (0 or at least 28, on
    // a tap link 42).
    bool Receive(int link, std::uint64_t bytes);
    // Makes the kernel count exactly `bytes` sent bytes on the link (0 or at least 28, on a
    // tap link 42).
    bool Send(int link, std::uint64_t bytes);

    // Receives UDP datagrams of `bytes` in all, as Receive does, to `port` at `destination` (0
    // for the link's own address) instead of the rig's own socket: for a socket of the
    // caller's, or one sent to many (a broadcast or multicast address).
    bool ReceiveAt(int link, std::uint64_t bytes, std::uint16_t port, std::uint32_t destination = 0);
    // Takes packets of `bytes` in all that a socket of the caller's sent out through the link,
    // upon which the kernel counts them as sent.
    bool TakeSent(int link, std::uint64_t bytes);
    // The link's own address and its peer's, host order.
    std::uint32_t Local(int link) const { return m_links.at(link).local; }
    std::uint32_t Peer(int link) const { return m_links.at(link).peer; }

    // The kernel's own 64-bit counts of a link of the calling thread's namespace.
    static bool KernelCounts(int ifindex, std::uint64_t& received, std::uint64_t& sent);
    // The same link's packet counts.
    static bool KernelPackets(int ifindex, std::uint64_t& received, std::uint64_t& sent);
    // The size of the next packet when `remaining` bytes are left to carry: at most MTU, and
    // never leaving a rest below MIN_PACKET. 0 when `remaining` cannot be carried exactly.
    static std::uint32_t NextPacket(std::uint64_t remaining);
    // The same for pieces of `least` to `most` bytes.
    static std::uint32_t NextPiece(std::uint64_t remaining, std::uint32_t least, std::uint32_t most);

private:
    struct SLink {
        std::string name;
        int fd = -1;
        int socket = -1;
        int ifindex = 0;
        std::uint32_t local = 0; // host order
        std::uint32_t peer = 0;
        bool tap = false;
        unsigned char mac[6] = {}; // a tap link's own address
    };

    static bool KernelStats(int ifindex, ::rtnl_link_stats64& stats);
    int Create(const std::string& name, bool tap);
    bool AddNeighbour(const SLink& link);

    bool Fail(const std::string& what);
    bool Open(SLink& link);
    void Close(SLink& link);
    bool Valid(int link);
    bool WaitReadable(int fd);

    std::string m_namespace;
    std::string m_error;
    int m_formerNs = -1;
    int m_control = -1;
    bool m_added = false;
    bool m_entered = false;
    std::uint16_t m_packetId = 0;
    std::vector<SLink> m_links;
    std::vector<unsigned char> m_packet;
};

} // namespace darvik::test
