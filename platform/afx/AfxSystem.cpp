#include "platform/afx/AfxSystem.h"

#include <climits>
#include <cstdio>
#include <mutex>

BOOL AfxSocketInit(WSADATA* /*data*/) {
    static std::once_flag started;
    static BOOL result = FALSE;
    std::call_once(started, [] { result = TRUE; });
    return result;
}

DWORD GetModuleFileNameA(HMODULE /*module*/, char* fileName, DWORD size) {
    if (fileName == nullptr || size == 0)
        return 0;
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0) {
        fileName[0] = '\0';
        return 0;
    }
    auto n = static_cast<DWORD>(length) < size ? static_cast<DWORD>(length) : size - 1;
    for (DWORD i = 0; i < n; ++i)
        fileName[i] = path[i];
    fileName[n] = '\0';
    return n;
}

std::string GetBootId() {
    static const std::string bootId = [] {
        // C stdio, not a stream: a stream would set up the C++ locale, its code and tables,
        // for the one word.
        char id[64] = {};
        if (std::FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
            if (std::fscanf(file, "%63s", id) != 1)
                id[0] = '\0';
            std::fclose(file);
        }
        return std::string(id);
    }();
    return bootId;
}
