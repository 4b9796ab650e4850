// The kernel side of the per-program counts: a cgroup/sock_create program that notes each
// socket's network namespace in the socket's storage, and cgroup_skb programs that add each
// packet of such a socket to its cgroup's row for the link. They never drop or change a
// packet: every path returns 1. Only helpers that Linux 6.1 offers to each program type are
// called.

#include "AppsCounter.h"

#include <linux/bpf.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/in.h>

#include <bpf/bpf_endian.h>
#include <bpf/bpf_helpers.h>

char LICENSE[] SEC("license") = "GPL";

// The loopback link has this index in every namespace; its traffic never reaches a paid link.
#define LOOPBACK_IFINDEX 1

// A socket's cgroup (the one it was made in, which is its creator's) and network namespace.
struct sock_owner {
    __u64 cgroup;
    __u64 netns;
};

struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, APPS_COUNTS_MAX);
    __type(key, struct apps_key);
    __type(value, struct apps_counts);
} counts SEC(".maps");

// Cloned to the sockets a listening socket accepts, which sock_create never sees.
struct {
    __uint(type, BPF_MAP_TYPE_SK_STORAGE);
    __uint(map_flags, BPF_F_NO_PREALLOC | BPF_F_CLONE);
    __type(key, int);
    __type(value, struct sock_owner);
} owners SEC(".maps");

struct {
    __uint(type, BPF_MAP_TYPE_RINGBUF);
    __uint(max_entries, APPS_EVENTS_BYTES);
} events SEC(".maps");

// Inserts that failed because the count table was full.
__u64 overflow = 0;

SEC("cgroup/sock_create")
int darvik_sock_create(struct bpf_sock* sk) {
    struct sock_owner* owner = bpf_sk_storage_get(&owners, sk, 0, BPF_SK_STORAGE_GET_F_CREATE);
    if (owner) {
        owner->cgroup = bpf_get_current_cgroup_id();
        owner->netns = bpf_get_netns_cookie(sk);
    }
    return 1;
}

// The bytes the link counts for the packet: a GSO or GRO packet stands for `segs` packets,
// each with the network and transport headers. Without such a header length it counts as its
// own length, which is what a link without offload sees. Also false for multicast and
// broadcast, which the link carries once whatever number of sockets send or receive them.
static __always_inline int link_bytes(struct __sk_buff* skb, __u64* bytes) {
    __u32 segs = skb->gso_segs;
    __u32 header = 0;
    __u8 copy[40];
    const __u8* ip = copy;
    *bytes = skb->len;
    // The network header is in the packet's linear part as a rule: read there, without a copy.
    const __u8* data = (const __u8*)(long)skb->data;
    const __u8* end = (const __u8*)(long)skb->data_end;
    if (skb->protocol == bpf_htons(ETH_P_IP)) {
        if (data + 20 <= end)
            ip = data;
        else if (bpf_skb_load_bytes(skb, 0, copy, 20))
            return 1;
        if (ip[16] >= 224) // multicast, reserved and 255.255.255.255
            return 0;
        if (segs <= 1)
            return 1;
        header = (ip[0] & 0x0f) * 4;
        if (ip[9] == IPPROTO_TCP) {
            __u8 offset = 0;
            if (bpf_skb_load_bytes(skb, header + 12, &offset, 1))
                return 1;
            header += (offset >> 4) * 4;
        } else if (ip[9] == IPPROTO_UDP) {
            header += 8;
        }
    } else if (skb->protocol == bpf_htons(ETH_P_IPV6)) {
        if (data + 40 <= end)
            ip = data;
        else if (bpf_skb_load_bytes(skb, 0, copy, 40))
            return 1;
        if (ip[24] == 0xff) // multicast
            return 0;
        if (segs <= 1)
            return 1;
        header = 40;
        if (ip[6] == IPPROTO_TCP) {
            __u8 offset = 0;
            if (bpf_skb_load_bytes(skb, 40 + 12, &offset, 1))
                return 1;
            header += (offset >> 4) * 4;
        } else if (ip[6] == IPPROTO_UDP) {
            header += 8;
        }
    }
    if (segs > 1 && header > 0 && header < 256)
        *bytes += (__u64)(segs - 1) * header;
    return 1;
}

static __always_inline void count_packet(struct __sk_buff* skb, int egress) {
    // A packet sent to several hosts or sockets is received once per socket: none is counted.
    if (!egress && skb->pkt_type != PACKET_HOST)
        return;
    if (skb->ifindex == LOOPBACK_IFINDEX)
        return;
    struct bpf_sock* sk = skb->sk;
    if (!sk)
        return;
    // A connection that is still being accepted belongs to its listening socket.
    struct bpf_sock* full = bpf_sk_fullsock(sk);
    if (!full)
        full = bpf_get_listener_sock(sk);
    if (!full)
        return;
    // Sockets made before the programs were attached have no owner and stay uncounted.
    struct sock_owner* owner = bpf_sk_storage_get(&owners, full, 0, 0);
    if (!owner)
        return;
    __u64 bytes = 0;
    if (!link_bytes(skb, &bytes))
        return;
    __u64 segs = skb->gso_segs > 1 ? skb->gso_segs : 1;

    struct apps_key key = {};
    key.cgroup = owner->cgroup;
    key.netns = owner->netns;
    key.ifindex = skb->ifindex;
    struct apps_counts* row = bpf_map_lookup_elem(&counts, &key);
    if (!row) {
        struct apps_counts zero = {};
        long error = bpf_map_update_elem(&counts, &key, &zero, BPF_NOEXIST);
        if (error && error != -17 /* EEXIST: another CPU made it */) {
            __sync_fetch_and_add(&overflow, 1);
            return;
        }
        row = bpf_map_lookup_elem(&counts, &key);
        if (!row)
            return;
        if (!error) {
            struct apps_event event = {key.cgroup};
            bpf_ringbuf_output(&events, &event, sizeof(event), 0);
        }
    }
    if (egress) {
        __sync_fetch_and_add(&row->tx_bytes, bytes);
        __sync_fetch_and_add(&row->tx_packets, segs);
    } else {
        __sync_fetch_and_add(&row->rx_bytes, bytes);
        __sync_fetch_and_add(&row->rx_packets, segs);
    }
}

SEC("cgroup_skb/ingress")
int darvik_ingress(struct __sk_buff* skb) {
    count_packet(skb, 0);
    return 1;
}

SEC("cgroup_skb/egress")
int darvik_egress(struct __sk_buff* skb) {
    count_packet(skb, 1);
    return 1;
}
