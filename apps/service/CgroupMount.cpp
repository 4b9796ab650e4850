/*
 * Finds the cgroup-v2 mount point by splitting each mountinfo line on blanks, skipping the
 * optional fields up to the lone "-", and reading the file system type that follows it. The mount
 * point field keeps the kernel's octal escapes until Unescape turns them back into bytes.
 */
#include "apps/service/CgroupMount.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// A field ends at every single blank, so two blanks in a row yield an empty field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find(' ', start);
        fields.push_back(
            line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return fields;
}

std::string Unescape(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash is decoded only when three octal digits follow, the first at most 3: "\040"
        // gives 0*64 + 4*8 + 0 = 32, a blank; anything else is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits[0] >= '0' && digits[0] <= '3' && digits[1] >= '0' &&
                digits[1] <= '7' && digits[2] >= '0' && digits[2] <= '7') {
                text += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

} // namespace

std::string CgroupMountFrom(std::string_view mountinfo) {
    std::size_t start = 0;
    while (start < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', start);
        if (end == std::string_view::npos)
            end = mountinfo.size();
        const std::vector<std::string_view> fields = Fields(mountinfo.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional fields...] - type source ...
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 5 || dash + 1 >= fields.size())
            continue;
        if (fields[dash + 1] == "cgroup2")
            return Unescape(fields[4]);
    }
    return "";
}

std::string CgroupMount() {
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    return CgroupMountFrom(text.str());
}
