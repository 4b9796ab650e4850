// The line of the plan's warning file: any bytes are read without a crash, and a line that is
// read is written back as one that reads back to the same period, limit and share.

#include "accounting/dayfiles/WarningsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    COleDateTime period;
    double limit = 0.0, share = 0.0;
    if (!ParsePlanWarned(line, period, limit, share))
        return 0;
    if (limit < 1 || share < 1 || share > 100)
        std::abort();
    COleDateTime again;
    double limitAgain = 0.0, shareAgain = 0.0;
    const CString written = FormatPlanWarned(period, limit, share);
    if (!ParsePlanWarned(written.Str(), again, limitAgain, shareAgain) || again != period ||
        limitAgain != limit || shareAgain != share)
        std::abort();
    return 0;
}
