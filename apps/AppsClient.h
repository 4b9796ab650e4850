#pragma once
// The client of the per-program service: one connection per question over its Unix socket
// ($DARVIK_APPS_SOCKET, else /run/darvik-apps/socket), the request written and the answer read
// within a bounded time and size, so the main loop that asks never stalls on it. No retries:
// the next save asks again.

#include "apps/AppsSource.h"

#include <cstddef>
#include <string>

class CAppsClient : public IAppsSource {
public:
    static constexpr int TIMEOUT_MS = 200; // connecting, writing and reading together

    // The socket's path from the environment, read once here.
    CAppsClient();
    explicit CAppsClient(std::string path) : m_path(std::move(path)) {}

    Result Ask(CAppsAnswer& answer) override;
    std::uint64_t NetnsCookie() override;

    const std::string& Path() const { return m_path; }
    // Why the last FAILED came, in a few words.
    const std::string& LastError() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
    bool m_cookieRead = false;
    std::uint64_t m_cookie = 0;
};

// The cookie of the calling thread's network namespace, from a socket of its own; 0 on a kernel
// that does not tell it.
std::uint64_t OwnNetnsCookie();
