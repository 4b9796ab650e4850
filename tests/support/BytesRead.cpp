/*
 * Scans the key and value pairs of /proc/self/io for rchar, giving 0 when the file or key is
 * absent.
 */
#include "tests/support/BytesRead.h"

#include <fstream>
#include <string>

namespace darvik::test {

std::uint64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

} // namespace darvik::test
