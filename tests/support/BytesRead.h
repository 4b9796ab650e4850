#pragma once
// What this process has read so far, as the kernel counts it: a test of a bounded read reads a
// large file and compares.

#include <cstdint>

namespace darvik::test {

// The bytes this process has read so far ("rchar" of /proc/self/io); 0 when unknown.
std::uint64_t BytesRead();

} // namespace darvik::test
