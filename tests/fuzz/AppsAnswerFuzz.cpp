// The reading of the per-program service's answer, over any bytes a socket may deliver: no
// crash, and an answer that is read is written back as one that reads back the same.

#include "apps/protocol/AppsAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CAppsAnswer answer;
    std::string reason;
    if (ReadAppsAnswer(text, answer, reason) != AppsReply::Counts)
        return 0;
    CAppsAnswer again;
    if (ReadAppsAnswer(WriteAppsAnswer(answer), again, reason) != AppsReply::Counts || again != answer)
        std::abort();
    return 0;
}
