/*
 * Serves the query and counter calls declared in Pdh.h from a link source. A query owns one
 * ILinkSource and a CLinkSum, and each of its counters reads the summed received or sent bytes.
 * Queries and counters sit in fixed global slot arrays, and their handles carry slot index and
 * generation so that stale ones fail the lookup. Opening a query opens the source and takes its
 * first links. Each collect samples, applies the link events to the sum and stores the totals that
 * the value and connection reads hand out.
 */
#include "platform/pdh/Pdh.h"

#include "platform/pdh/LinkRules.h"
#include "platform/pdh/LinkSum.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

// Longer paths are refused as bad names before any parsing.
constexpr std::size_t MAX_COUNTER_PATH = 2048;
// The one object and the two counter names a path may use, each compared whole and without case.
constexpr std::string_view OBJECT_NAME = "RAS insgesamt";
constexpr std::string_view RECEIVED_NAME = "Bytes empfangen";
constexpr std::string_view SENT_NAME = "Bytes gesendet";
// Reported as the type of every formatted value.
constexpr DWORD LARGE_RAWCOUNT_TYPE = 0x00010100;

// All that one open query holds: made by PdhOpenQueryWithRules and freed only by PdhCloseQuery.
struct CQueryData {
    std::unique_ptr<ILinkSource> source;
    CLinkSum sum;
    std::vector<LinkEvent> events; // reused by every sample
    std::vector<LinkCounts> links;
    // The source's BootId, cut by snprintf to 39 characters.
    char bootId[40] = {};
    std::uint64_t netnsCookie = 0;
    // The sum's Connection() at the last successful sample, handed out as the connection's
    // ifindex.
    int connection = 0;
    bool sampled = false;
    bool readable[2] = {false, false}; // by direction, sent first, as the source said at the last sample
    // Totals of the last successful sample, read only once `sampled` is set.
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

// A slot's generation counts from 0, its handles' from 1 (see MakeHandle): the slots start as
// zero bytes, which cost no page of memory until they are used.
struct CQuerySlot {
    std::atomic<std::uint32_t> generation{0};
    std::atomic<CQueryData*> data{nullptr};
};

// `live` marks the slot taken, and `generation` grows with each removal so earlier handles stop
// matching.
struct CCounterSlot {
    std::atomic<std::uint32_t> generation{0};
    std::atomic<bool> live{false};
    // Set before `live`, so a reader that sees it live sees them.
    bool received = false;
    std::uint32_t query = 0; // slot index and generation of the owning query
    std::uint32_t queryGeneration = 0;
};

// Handles are slot index + 1 in the low half and the slot's generation + 1 in the high half, so
// a handle of a closed query or a removed counter never matches a later occupant. The slots
// never move: the sample and the reads check a handle without a lock; only opening, adding,
// removing and closing take it.
constexpr std::size_t MAX_QUERIES = 256;
constexpr std::size_t MAX_COUNTERS = 4096;
// Held for the whole search for a free slot, so two opens or two adds cannot take the same one.
std::mutex g_lock;
std::array<CQuerySlot, MAX_QUERIES> g_queries;
std::array<CCounterSlot, MAX_COUNTERS> g_counters;

// Slot 3 of generation 0 gives 0x0000000100000004. The low half is never 0, so no handle is null.
template <typename Handle> Handle MakeHandle(std::size_t index, std::uint32_t generation) {
    const std::uint32_t shown = generation + 1;
    auto value = (static_cast<std::uint64_t>(shown) << 32) | (static_cast<std::uint64_t>(index) + 1);
    return reinterpret_cast<Handle>(static_cast<std::uintptr_t>(value));
}

// Undoes MakeHandle. It is false only for a low half of 0, such as a null handle, and the caller
// tests the index range.
template <typename Handle> bool SplitHandle(Handle handle, std::size_t& index, std::uint32_t& generation) {
    auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    index = static_cast<std::size_t>((value & 0xFFFFFFFFu) - 1);
    generation = static_cast<std::uint32_t>(value >> 32) - 1;
    return (value & 0xFFFFFFFFu) != 0;
}

// A free slot of the handle's generation holds null data, so it also gives null. The acquire load
// pairs with the release store on open, so the data is seen whole.
CQueryData* FindQuery(std::size_t index, std::uint32_t generation) {
    if (index >= MAX_QUERIES || g_queries[index].generation.load(std::memory_order_acquire) != generation)
        return nullptr;
    return g_queries[index].data.load(std::memory_order_acquire);
}

CQueryData* FindQuery(HQUERY query) {
    std::size_t index;
    std::uint32_t generation;
    return SplitHandle(query, index, generation) ? FindQuery(index, generation) : nullptr;
}

// The counter must be live with the handle's generation, and its query open with the generation it
// recorded. `owner` is written even when the query is gone.
CCounterSlot* FindCounter(HCOUNTER counter, CQueryData** owner) {
    std::size_t index;
    std::uint32_t generation;
    if (!SplitHandle(counter, index, generation) || index >= MAX_COUNTERS)
        return nullptr;
    CCounterSlot& slot = g_counters[index];
    if (!slot.live.load(std::memory_order_acquire) ||
        slot.generation.load(std::memory_order_relaxed) != generation)
        return nullptr;
    *owner = FindQuery(slot.query, slot.queryGeneration);
    return *owner ? &slot : nullptr;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // The size test first, so strncasecmp compares exactly the two views, which need no
    // terminating NUL.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A name is local when it equals the host name without case. Only when the host name cannot be
// had, or is empty, does "localhost" count.
bool IsLocalMachine(std::string_view machine) {
    char host[MAX_PATH] = {};
    // One byte is kept out of gethostname's reach, so `host` stays terminated even when the name
    // is cut.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return EqualNoCase(machine, "localhost");
    return EqualNoCase(machine, host);
}

// Parses "\\MACHINE\object(instance)\counter" (the machine part may be left out) and finds
// the direction it names.
PDH_STATUS ParsePath(std::string_view path, bool& received) {
    // Every path starts with a backslash, and a second one starts the machine part.
    if (path.empty() || path.size() > MAX_COUNTER_PATH || path[0] != '\\')
        return PDH_CSTATUS_BAD_COUNTERNAME;
    std::string_view rest = path.substr(1);
    if (!rest.empty() && rest[0] == '\\') {
        rest.remove_prefix(1);
        std::size_t end = rest.find('\\');
        // An empty machine name, or one that no further backslash ends, is refused.
        if (end == 0 || end == std::string_view::npos)
            return PDH_CSTATUS_BAD_COUNTERNAME;
        if (!IsLocalMachine(rest.substr(0, end)))
            return PDH_CSTATUS_NO_MACHINE;
        rest.remove_prefix(end + 1);
    }

    std::size_t open = rest.find('(');
    std::size_t separator = rest.find('\\');
    std::string_view object;
    bool hasInstance = false;
    // A parenthesis before the first backslash starts an instance, which must close with ')' right
    // before a backslash.
    if (open != std::string_view::npos && open < separator) {
        std::size_t close = rest.find(')', open);
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != '\\')
            return PDH_CSTATUS_BAD_COUNTERNAME;
        object = rest.substr(0, open);
        hasInstance = true;
        separator = close + 1;
    } else {
        if (separator == std::string_view::npos)
            return PDH_CSTATUS_BAD_COUNTERNAME;
        object = rest.substr(0, separator);
    }
    // For "\\host\RAS insgesamt\Bytes gesendet", the object is "RAS insgesamt" and the counter is
    // "Bytes gesendet", which gives received false.
    std::string_view counter = rest.substr(separator + 1);
    if (object.empty() || counter.empty() || counter.find('\\') != std::string_view::npos ||
        object.find_first_of(")") != std::string_view::npos)
        return PDH_CSTATUS_BAD_COUNTERNAME;

    if (!EqualNoCase(object, OBJECT_NAME))
        return PDH_CSTATUS_NO_OBJECT;
    // Any instance, however well formed, is refused once the object matched.
    if (hasInstance)
        return PDH_CSTATUS_NO_INSTANCE;
    if (EqualNoCase(counter, RECEIVED_NAME))
        received = true;
    else if (EqualNoCase(counter, SENT_NAME))
        received = false;
    else
        return PDH_CSTATUS_NO_COUNTER;
    return ERROR_SUCCESS;
}

} // namespace

PDH_STATUS PdhOpenQueryA(const char* dataSource, DWORD_PTR /*userData*/, HQUERY* query) {
    // Only a null data source is served, and userData is not kept.
    if (dataSource != nullptr)
        return PDH_INVALID_ARGUMENT;
    return PdhOpenQueryWithRules(CLinkRules(), query);
}

// On every failure *query stays null and the unique_ptr frees the half-built data. The filter is
// given before Open, so Open already has it.
PDH_STATUS PdhOpenQueryWithRules(const CLinkRules& rules, HQUERY* query) {
    if (query == nullptr)
        return PDH_INVALID_ARGUMENT;
    *query = nullptr;
    auto data = std::make_unique<CQueryData>();
    data->source = CreateLinkSource();
    if (!data->source)
        return PDH_NO_DATA;
    if (rules.filter)
        data->source->SetFilter(rules.filter());
    if (!data->source->Open(data->links))
        return PDH_NO_DATA;
    std::snprintf(data->bootId, sizeof data->bootId, "%s", data->source->BootId().c_str());
    data->netnsCookie = data->source->NetnsCookie();
    // Starting points of an earlier run hold only in the same boot and namespace.
    if (!rules.resumedLinks.empty() && rules.resumedBootId == data->bootId && data->netnsCookie != 0 &&
        rules.resumedNetnsCookie == data->netnsCookie)
        data->sum.Resume(rules.resumedLinks);
    ILinkSource* source = data->source.get();
    // The lambda keeps a raw pointer to the source, which lives as long as `data`.
    data->sum.Open(data->links, [source](int ifindex) { return source->CountsWhole(ifindex); });
    data->readable[0] = data->source->CanRead(false);
    data->readable[1] = data->source->CanRead(true);

    // The lock covers only the slot search. When every slot is taken, `data` is freed on return.
    std::lock_guard lock(g_lock);
    std::size_t index = 0;
    while (index < MAX_QUERIES && g_queries[index].data.load(std::memory_order_relaxed) != nullptr)
        ++index;
    if (index == MAX_QUERIES)
        return PDH_NO_DATA;
    // The release store publishes the data whole. The handle takes the slot's current generation,
    // which the last close moved on.
    g_queries[index].data.store(data.release(), std::memory_order_release);
    *query = MakeHandle<HQUERY>(index, g_queries[index].generation.load(std::memory_order_relaxed));
    return ERROR_SUCCESS;
}

PDH_STATUS PdhConnectMachineA(const char* machineName) {
    // A null or empty name means the local machine.
    if (machineName == nullptr || *machineName == '\0')
        return ERROR_SUCCESS;
    return IsLocalMachine(machineName) ? ERROR_SUCCESS : PDH_CSTATUS_NO_MACHINE;
}

PDH_STATUS PdhAddCounterA(HQUERY query, const char* fullPath, DWORD_PTR /*userData*/, HCOUNTER* counter) {
    if (fullPath == nullptr || counter == nullptr)
        return PDH_INVALID_ARGUMENT;
    bool received = false;
    // The path is parsed before the lock; the query is checked under it, so it cannot close before
    // the slot is filled.
    PDH_STATUS status = ParsePath(fullPath, received);
    if (status != ERROR_SUCCESS)
        return status;

    std::lock_guard lock(g_lock);
    std::size_t queryIndex;
    std::uint32_t queryGeneration;
    if (!SplitHandle(query, queryIndex, queryGeneration) || !FindQuery(queryIndex, queryGeneration))
        return PDH_INVALID_HANDLE;
    std::size_t index = 0;
    while (index < MAX_COUNTERS && g_counters[index].live.load(std::memory_order_relaxed))
        ++index;
    if (index == MAX_COUNTERS)
        return PDH_NO_DATA;
    CCounterSlot& slot = g_counters[index];
    // Filled before the release store of `live`, as the slot's comment requires.
    slot.received = received;
    slot.query = static_cast<std::uint32_t>(queryIndex);
    slot.queryGeneration = queryGeneration;
    slot.live.store(true, std::memory_order_release);
    *counter = MakeHandle<HCOUNTER>(index, slot.generation.load(std::memory_order_relaxed));
    return ERROR_SUCCESS;
}

// Runs without g_lock, trusting the handle check.
PDH_STATUS PdhCollectQueryData(HQUERY query) {
    CQueryData* data = FindQuery(query);
    if (data == nullptr)
        return PDH_INVALID_HANDLE;
    data->events.clear();
    bool read = data->source->Sample(data->events, data->links);
    // Events are applied even when the sample failed, so link changes reach the sum. The totals,
    // connection and readable flags then stay as at the last success.
    for (const LinkEvent& event : data->events)
        data->sum.Apply(event);
    if (!read)
        return PDH_NO_DATA;
    data->sum.Sum(data->links, data->received, data->sent);
    data->connection = data->sum.Connection();
    data->sampled = true;
    data->readable[0] = data->source->CanRead(false);
    data->readable[1] = data->source->CanRead(true);
    return ERROR_SUCCESS;
}

PDH_STATUS PdhGetFormattedCounterValue(HCOUNTER counter, DWORD format, DWORD* type,
                                       PDH_FMT_COUNTERVALUE* value) {
    if (value == nullptr)
        return PDH_INVALID_ARGUMENT;
    CQueryData* data = nullptr;
    CCounterSlot* slot = FindCounter(counter, &data);
    if (slot == nullptr)
        return PDH_INVALID_HANDLE;
    // Indexed by direction: received true reads entry 1 and sent reads entry 0. An unreadable
    // direction fails even before any sample.
    if (!data->readable[slot->received]) {
        value->CStatus = static_cast<DWORD>(PDH_INVALID_DATA);
        return PDH_INVALID_DATA;
    }
    // No sample yet (the kernel could not be read so far) reads as no link: 0. A counter
    // must not be dropped for good because the first reads came too early.
    std::uint64_t count = !data->sampled ? 0 : slot->received ? data->received : data->sent;
    // Format bits are tried in the order large, long, double. Long keeps the low 32 bits, so 2^32
    // + 5 reads 5. A format with none of them fails and leaves CStatus unset.
    if (format & PDH_FMT_LARGE)
        value->largeValue = static_cast<LONGLONG>(count);
    else if (format & PDH_FMT_LONG)
        value->longValue = static_cast<LONG>(static_cast<std::uint32_t>(count));
    else if (format & PDH_FMT_DOUBLE)
        value->doubleValue = static_cast<double>(count);
    else
        return PDH_INVALID_ARGUMENT;
    value->CStatus = ERROR_SUCCESS;
    if (type != nullptr)
        *type = LARGE_RAWCOUNT_TYPE;
    return ERROR_SUCCESS;
}

PDH_STATUS PdhGetConnectionInfo(HCOUNTER counter, PDH_CONNECTION_INFO* info) {
    if (info == nullptr)
        return PDH_INVALID_ARGUMENT;
    CQueryData* data = nullptr;
    if (FindCounter(counter, &data) == nullptr)
        return PDH_INVALID_HANDLE;
    // Connection data exists only after a successful sample.
    if (!data->sampled)
        return PDH_INVALID_DATA;
    std::memcpy(info->bootId, data->bootId, sizeof info->bootId);
    info->netnsCookie = data->netnsCookie;
    info->ifindex = data->connection;
    // At most PDH_MAX_CONNECTION_LINKS links are written, and linkCount says how many.
    info->linkCount = data->sum.Shown(data->links, info->links, PDH_MAX_CONNECTION_LINKS);
    return ERROR_SUCCESS;
}

PDH_STATUS PdhGetEventHandle(HQUERY query, int* fd) {
    if (fd == nullptr)
        return PDH_INVALID_ARGUMENT;
    CQueryData* data = FindQuery(query);
    if (data == nullptr)
        return PDH_INVALID_HANDLE;
    *fd = data->source->EventFd();
    return ERROR_SUCCESS;
}

PDH_STATUS PdhProcessEvents(HQUERY query) {
    CQueryData* data = FindQuery(query);
    if (data == nullptr)
        return PDH_INVALID_HANDLE;
    // Takes the waiting link notices into the source now, so a later sample need not.
    data->source->Drain();
    return ERROR_SUCCESS;
}

PDH_STATUS PdhRemoveCounter(HCOUNTER counter) {
    // Under the lock, so a remove cannot run against an add or close of the same slots.
    std::lock_guard lock(g_lock);
    CQueryData* data = nullptr;
    CCounterSlot* slot = FindCounter(counter, &data);
    if (slot == nullptr)
        return PDH_INVALID_HANDLE;
    // The slot is free for the next add, and the generation bump makes this handle stale.
    slot->live.store(false, std::memory_order_release);
    slot->generation.fetch_add(1, std::memory_order_relaxed);
    return ERROR_SUCCESS;
}

PDH_STATUS PdhCloseQuery(HQUERY query) {
    std::unique_ptr<CQueryData> closed;
    {
        std::lock_guard lock(g_lock);
        std::size_t index;
        std::uint32_t generation;
        if (!SplitHandle(query, index, generation) || !FindQuery(index, generation))
            return PDH_INVALID_HANDLE;
        // The query's counters go with it: their slots become free and their handles stale.
        for (CCounterSlot& slot : g_counters) {
            if (slot.live.load(std::memory_order_relaxed) && slot.query == index &&
                slot.queryGeneration == generation) {
                slot.live.store(false, std::memory_order_release);
                slot.generation.fetch_add(1, std::memory_order_relaxed);
            }
        }
        // Every handle of the query becomes stale, and null data frees the slot for the next open.
        g_queries[index].generation.fetch_add(1, std::memory_order_acq_rel);
        closed.reset(g_queries[index].data.exchange(nullptr, std::memory_order_acq_rel));
    }
    return ERROR_SUCCESS; // the source closes its sockets outside the lock
}
