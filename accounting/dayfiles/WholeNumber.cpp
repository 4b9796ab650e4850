#include "accounting/dayfiles/WholeNumber.h"

#include <algorithm>
#include <charconv>

bool ParseWholeNumber(std::string_view text, std::uint64_t largest, std::uint64_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    // Leading zeros are skipped here, so from_chars sees at most the digits that matter and
    // reports any overflow of 64 bits itself.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    const char* begin = text.data() + first;
    const char* end = text.data() + text.size();
    std::uint64_t read = 0;
    const auto [stop, error] = std::from_chars(begin, end, read);
    if (error != std::errc() || stop != end || read > largest)
        return false;
    value = read;
    return true;
}

bool ParseWholeNumber(std::string_view text, int largest, int& value) {
    std::uint64_t read = 0;
    if (largest < 0 || !ParseWholeNumber(text, static_cast<std::uint64_t>(largest), read))
        return false;
    value = static_cast<int>(read);
    return true;
}
