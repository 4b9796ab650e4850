// The BPF object's programs call only helpers that Linux 6.1 (Debian 12's kernel) offers to
// their program types. The lists follow 6.1's func_proto functions: cg_skb_func_proto,
// sk_filter_func_proto and sock_filter_func_proto in net/core/filter.c, and the part of
// bpf_base_func_proto in kernel/bpf/helpers.c that every program type gets; numbers as in
// enum bpf_func_id.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// bpf_base_func_proto, before its checks for CAP_BPF and CAP_PERFMON.
const std::set<int> BASE = {
    1,   // map_lookup_elem
    2,   // map_update_elem
    3,   // map_delete_elem
    5,   // ktime_get_ns
    7,   // get_prandom_u32
    8,   // get_smp_processor_id
    12,  // tail_call
    42,  // get_numa_node_id
    87,  // map_push_elem
    88,  // map_pop_elem
    89,  // map_peek_elem
    125, // ktime_get_boot_ns
    130, // ringbuf_output
    131, // ringbuf_reserve
    132, // ringbuf_submit
    133, // ringbuf_discard
    134, // ringbuf_query
    164, // for_each_map_elem
};

// cg_skb_func_proto and sk_filter_func_proto, which it falls back to.
const std::set<int> CGROUP_SKB = {
    25,  // perf_event_output
    26,  // skb_load_bytes
    46,  // get_socket_cookie
    47,  // get_socket_uid
    68,  // skb_load_bytes_relative
    79,  // skb_cgroup_id
    81,  // get_local_storage
    83,  // skb_ancestor_cgroup_id
    84,  // sk_lookup_tcp
    85,  // sk_lookup_udp
    86,  // sk_release
    95,  // sk_fullsock
    96,  // tcp_sock
    97,  // skb_ecn_set_ce
    98,  // get_listener_sock
    99,  // skc_lookup_tcp
    107, // sk_storage_get
    108, // sk_storage_delete
    128, // sk_cgroup_id
    129, // sk_ancestor_cgroup_id
};

// sock_filter_func_proto, for cgroup/sock_create.
const std::set<int> CGROUP_SOCK = {
    14,  // get_current_pid_tgid
    15,  // get_current_uid_gid
    16,  // get_current_comm
    17,  // get_cgroup_classid
    25,  // perf_event_output
    46,  // get_socket_cookie
    80,  // get_current_cgroup_id
    81,  // get_local_storage
    107, // sk_storage_get
    122, // get_netns_cookie
    123, // get_current_ancestor_cgroup_id
    160, // ktime_get_coarse_ns
};

// The helper calls of each program, by its section, from the object's disassembly.
std::map<std::string, std::set<int>> CallsBySection(const std::string& object) {
    std::map<std::string, std::set<int>> calls;
    const std::string command = std::string(DARVIK_LLVM_OBJDUMP) + " -d --no-show-raw-insn " + object;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return calls;
    std::string section;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe.get())) {
        const std::string text = line;
        const std::string heading = "Disassembly of section ";
        if (text.rfind(heading, 0) == 0) {
            section = text.substr(heading.size(), text.find(':', heading.size()) - heading.size());
            calls[section];
            continue;
        }
        const std::size_t call = text.find("\tcall ");
        if (call != std::string::npos)
            calls[section].insert(std::stoi(text.substr(call + 6)));
    }
    return calls;
}

} // namespace

TEST(BpfHelpers, EachProgramCallsOnlyWhatLinux61OffersItsType) {
    const std::map<std::string, std::set<int>> calls = CallsBySection(DARVIK_APPS_BPF_OBJECT);
    const std::map<std::string, const std::set<int>*> offered = {
        {"cgroup_skb/ingress", &CGROUP_SKB},
        {"cgroup_skb/egress", &CGROUP_SKB},
        {"cgroup/sock_create", &CGROUP_SOCK},
    };
    for (const auto& [section, types] : offered) {
        ASSERT_TRUE(calls.contains(section)) << "no program in " << section;
        EXPECT_FALSE(calls.at(section).empty()) << section;
        for (int helper : calls.at(section))
            EXPECT_TRUE(types->contains(helper) || BASE.contains(helper))
                << section << " calls helper " << helper << ", which 6.1 does not offer it";
    }
    // Every section with code is a program checked above.
    for (const auto& [section, helpers] : calls) {
        if (section.find('/') != std::string::npos) {
            EXPECT_TRUE(offered.contains(section)) << section;
        }
    }
    // The namespace comes from sock_create: 6.1 has no get_netns_cookie for cgroup_skb.
    EXPECT_FALSE(CGROUP_SKB.contains(122));
    EXPECT_TRUE(calls.at("cgroup/sock_create").contains(122));
}
