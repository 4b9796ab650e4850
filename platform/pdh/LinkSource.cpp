/*
 * Holds the process-wide factory that makes link sources. SetLinkSourceFactory replaces it under a
 * mutex. CreateLinkSource copies it under that mutex and calls the copy, falling back to the
 * netlink source when none is set.
 */
#include "platform/pdh/LinkSource.h"

#include "platform/pdh/NetlinkLinkSource.h"

#include <mutex>

namespace {

struct SFactory {
    std::mutex mutex;
    LinkSourceFactory make;
};

SFactory& Factory() {
    // A function-local static is built on first use, and its initialisation is thread-safe.
    static SFactory factory;
    return factory;
}

} // namespace

void SetLinkSourceFactory(LinkSourceFactory factory) {
    SFactory& global = Factory();
    const std::lock_guard lock(global.mutex);
    global.make = std::move(factory);
}

std::unique_ptr<ILinkSource> CreateLinkSource() {
    LinkSourceFactory make;
    {
        SFactory& global = Factory();
        const std::lock_guard lock(global.mutex);
        make = global.make;
    }
    // Called outside the lock: a factory may itself set the factory.
    if (make)
        return make();
    // No factory set: the kernel's rtnetlink source.
    return std::make_unique<CNetlinkLinkSource>();
}
