// The day file's count lines: any bytes are either two exact counts or unreadable, and two
// counts read back are the ones a save writes for them.

#include "accounting/dayfiles/DayFileFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    double count = -1;
    if (ParseDayCount(text, count) && !(count >= 0 && count <= 9007199254740992.0 &&
                                        count == static_cast<double>(static_cast<std::uint64_t>(count))))
        std::abort();
    double received = -1, sent = -1;
    if (!ParseDayText(text, received, sent))
        return 0;
    char written[64];
    std::snprintf(written, sizeof written, "%.0f\r\n%.0f\r\n", received, sent);
    double again = -1, againSent = -1;
    if (!ParseDayText(written, again, againSent) || again != received || againSent != sent)
        std::abort();
    return 0;
}
