#pragma once
// The layout the BPF programs and the service share: a count table's key and value, and the
// event that tells of a new key. Plain C, included by both sides.

#include <linux/types.h>

// The count table's size; an insert beyond it fails, is counted, and the packet is not.
#define APPS_COUNTS_MAX 16384
// The event ring's size in bytes (a power of two, whole pages): 16 bytes an event.
#define APPS_EVENTS_BYTES (16 * 4096)

// One row of the count table: a cgroup on a link, the link being the network namespace (its
// cookie) and the interface index there.
struct apps_key {
    __u64 cgroup;
    __u64 netns;
    __u32 ifindex;
    __u32 pad;
};

struct apps_counts {
    __u64 rx_bytes;
    __u64 tx_bytes;
    __u64 rx_packets;
    __u64 tx_packets;
};

// Written to the ring when a packet makes a new row, so that the service names the cgroup
// while it still exists.
struct apps_event {
    __u64 cgroup;
};
