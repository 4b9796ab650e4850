// The profile parser over any file content: reading never fails, and a key written is read
// back with the value written, wherever the file's lines put it.

#include "platform/afx/AfxProfile.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A configuration directory of the fuzzer's own, in memory where the system has one.
const std::string& ConfigDirectory() {
    static const std::string directory = [] {
        std::string pattern =
            (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/darvik-fuzz-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        return pattern;
    }();
    return directory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ConfigDirectory() + "/darvik.ini";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    (void)GetPrivateProfileIntA("Init", "FirstDay", 1, "darvik.ini");
    (void)GetPrivateProfileIntA("", "", 7, "darvik.ini");
    if (!WritePrivateProfileStringA("Init", "FirstDay", "15", "darvik.ini") ||
        GetPrivateProfileIntA("Init", "FirstDay", 1, "darvik.ini") != 15)
        std::abort();
    return 0;
}
