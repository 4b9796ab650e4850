#include "platform/afx/AfxSystem.h"

#include <climits>
#include <fstream>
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
        std::string id;
        std::ifstream("/proc/sys/kernel/random/boot_id") >> id;
        return id;
    }();
    return bootId;
}
