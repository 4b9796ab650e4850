#pragma once
// A fresh directory that is the working directory while it lives; removed with its content.

#include <string>

namespace darvik::test {

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Removes the directory while it is still the working directory: nothing can be created
    // in it any more, whoever asks, root included.
    void RemoveNow();

private:
    std::string m_path;
    std::string m_previous;
};

} // namespace darvik::test
