#include "tests/support/TempDir.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace darvik::test {

CTempDir::CTempDir() {
    char cwd[PATH_MAX] = {};
    if (getcwd(cwd, sizeof cwd) != nullptr)
        m_previous = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "darvik-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
    if (!m_path.empty() && chdir(m_path.c_str()) != 0)
        m_path.clear();
}

CTempDir::~CTempDir() {
    // Out of the folder about to be removed, back where the test was, or to "/" should that be gone.
    if (!m_previous.empty() && chdir(m_previous.c_str()) != 0 && chdir("/") != 0)
        std::perror("chdir /");
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

void CTempDir::RemoveNow() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace darvik::test
