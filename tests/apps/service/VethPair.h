#pragma once
// A veth pair between the calling thread's network namespace and a second one of its own, with
// an address at each end, fixed neighbours (no ARP) and IPv6 off, so the only packets on it
// are a test's. Its offloads are set as a test asks.

#include <cstdint>
#include <string>

namespace darvik::test {

class CVethPair {
public:
    // Segmentation offload off (each packet as the link carries it) or generic segmentation
    // and receive offload on, TCP segmentation offload off (the kernel cuts the packets in
    // software before the link counts them).
    enum class Offload { Off, Generic };

    explicit CVethPair(Offload offload);
    ~CVethPair();
    CVethPair(const CVethPair&) = delete;
    CVethPair& operator=(const CVethPair&) = delete;

    // Empty when the pair is up, else what failed.
    const std::string& Error() const { return m_error; }
    int Ifindex() const { return m_ifindex; }
    // The far end's address (host order) and a descriptor of its namespace, for setns.
    std::uint32_t FarAddress() const;
    int FarNamespace() const { return m_far; }

private:
    std::string m_name;
    std::string m_error;
    int m_ifindex = 0;
    int m_far = -1;
};

} // namespace darvik::test
