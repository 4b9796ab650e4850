#pragma once
// A test on real kernel links: a tun rig of its own, in a namespace of its own, made once the
// test may run (it needs root; under CI a missing precondition fails).

#include "platform/afx/WinTypes.h"
#include "tests/support/Requirements.h"
#include "tests/support/TunRig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <unistd.h>

// The full path of the counter `counter` of the links' object on this machine.
inline std::string CounterPath(const char* counter) {
    char host[MAX_PATH] = {};
    gethostname(host, sizeof host - 1);
    return std::string("\\\\") + host + "\\RAS insgesamt\\" + counter;
}

class RigTest : public ::testing::Test {
protected:
    void SetUp() override {
        DARVIK_REQUIRE(darvik::test::RootMissing());
        m_rig = std::make_unique<darvik::test::CTunRig>();
        ASSERT_TRUE(m_rig->Entered()) << m_rig->Error();
    }

    int Add(const std::string& name) {
        const int link = m_rig->AddLink(name);
        EXPECT_GE(link, 0) << m_rig->Error();
        return link;
    }
    // Makes the kernel count exactly these bytes on the link.
    void Carry(int link, std::uint64_t received, std::uint64_t sent) {
        ASSERT_TRUE(m_rig->Receive(link, received)) << m_rig->Error();
        ASSERT_TRUE(m_rig->Send(link, sent)) << m_rig->Error();
    }

    std::unique_ptr<darvik::test::CTunRig> m_rig;
};
