/*
 * CarryFlow has a child in the flow's cgroup send the flow's bytes as UDP over one link of the tun
 * rig, while the parent delivers the flow's received bytes to the child's port and takes up what
 * it sent. Two pipes set the order: the child binds and writes "r", the parent delivers the
 * received bytes and writes "g", the child sends and writes "s", and the parent takes the sent
 * bytes and then waits for the child. The child's exit codes 10 to 14 name the step that failed.
 */
#include "tests/apps/service/AppsFlow.h"

#include "tests/apps/service/AppsRig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace darvik::test {
namespace {

constexpr std::uint16_t PEER_PORT = 5000;
// An IPv4 and a UDP header.
constexpr std::uint32_t HEADERS = 28;
// This is the largest packet on the link, headers included, so one piece carries at most 1500 − 28
// = 1472 payload bytes.
constexpr std::uint32_t LARGEST = 1500;

// Address and port are given in host order and converted to network order.
sockaddr_in Address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in result = {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

// The child binds to flow.port, which is the port the parent passes to ReceiveAt.
int Child(int ready, int go, std::uint32_t local, std::uint32_t peer, const SFlow& flow) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in own = Address(local, flow.port);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof(own)) != 0)
        return 10;
    if (write(ready, "r", 1) != 1)
        return 11;
    char byte = 0;
    if (read(go, &byte, 1) != 1)
        return 12;
    const sockaddr_in to = Address(peer, PEER_PORT);
    std::vector<char> payload(LARGEST);
    // remaining counts whole packets with their headers, so flow.sent is the number of bytes on
    // the link. A piece of size 0 ends the loop with 13 instead of never shrinking remaining.
    for (std::uint64_t remaining = flow.sent; remaining > 0;) {
        const std::uint32_t size = CTunRig::NextPiece(remaining, HEADERS, LARGEST);
        if (size == 0 || sendto(fd, payload.data(), size - HEADERS, 0, reinterpret_cast<const sockaddr*>(&to),
                                sizeof(to)) != static_cast<ssize_t>(size - HEADERS))
            return 13;
        remaining -= size;
    }
    if (write(ready, "s", 1) != 1)
        return 14;
    close(fd);
    return 0;
}

} // namespace

bool CarryFlow(CTunRig& rig, int link, const SFlow& flow, std::string& error) {
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) {
        error = "pipe";
        return false;
    }
    const std::uint32_t local = rig.Local(link);
    const std::uint32_t peer = rig.Peer(link);
    const pid_t child = RunInCgroup(flow.cgroup, [&] { return Child(ready[1], go[0], local, peer, flow); });
    // Closing the parent's copies of the child's ends lets the reads on ready[0] see end of file
    // once no writer remains.
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    bool ok = read(ready[0], &byte, 1) == 1 && byte == 'r';
    if (!ok)
        error = "the child in " + flow.cgroup + " did not open its socket";
    if (ok && flow.received > 0 && !rig.ReceiveAt(link, flow.received, flow.port)) {
        error = rig.Error();
        ok = false;
    }
    // "g" is written even after a failure so the child is released and can exit before WaitChild.
    if (write(go[1], "g", 1) != 1)
        ok = false;
    if (ok && !(read(ready[0], &byte, 1) == 1 && byte == 's')) {
        error = "the child in " + flow.cgroup + " did not send";
        ok = false;
    }
    if (ok && flow.sent > 0 && !rig.TakeSent(link, flow.sent)) {
        error = rig.Error();
        ok = false;
    }
    close(ready[0]);
    close(go[1]);
    // The child is always waited for. Its status becomes the error only when every step before it
    // went well.
    const int status = WaitChild(child);
    if (ok && status != 0) {
        error = "the child in " + flow.cgroup + " exited with " + std::to_string(status);
        ok = false;
    }
    return ok;
}

} // namespace darvik::test
