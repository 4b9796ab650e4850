// The day's per-program file: any bytes are read without a crash, and a file that is read is
// written back as one that reads back to the same text.

#include "apps/AppsDay.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CAppsDay day;
    if (!day.Parse(text))
        return 0;
    const std::string written = day.Format();
    CAppsDay again;
    if (!again.Parse(written) || again.Format() != written)
        std::abort();
    return 0;
}
