/*
 * Checks which backend CreateTerminalBackend returns for each mix of terminal or non-terminal
 * standard input and output and TERM value. A helper object swaps standard input and output for a
 * pseudo-terminal or /dev/null and sets TERM for as long as it lives. The test builds the backend
 * inside that scope and checks the result only after everything is restored, so the test's own
 * output reaches the original stream.
 */
#include "platform/ui/terminal/CursesBackend.h"
#include "platform/ui/terminal/StreamBackend.h"
#include "platform/ui/terminal/TerminalBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

// Standard input and output as a row gives them, and TERM, while the factory chooses.
class CStandardStreams {
public:
    CStandardStreams(bool inputTty, bool outputTty, const char* term) {
        m_savedIn = dup(STDIN_FILENO);
        m_savedOut = dup(STDOUT_FILENO);
        const char* former = std::getenv("TERM");
        m_hadTerm = former != nullptr;
        if (m_hadTerm)
            m_term = former;
        int master = -1;
        int slave = -1;
        // A pseudo-terminal's slave end counts as a terminal while /dev/null does not; m_ok
        // records whether the pair could be opened.
        m_ok = openpty(&master, &slave, nullptr, nullptr, nullptr) == 0;
        m_master = master;
        const int null = open("/dev/null", O_RDWR);
        // Pending output goes to the real standard output before that descriptor is replaced.
        std::fflush(stdout);
        dup2(inputTty ? slave : null, STDIN_FILENO);
        dup2(outputTty ? slave : null, STDOUT_FILENO);
        close(null);
        // The duplicates on descriptors 0 and 1 keep the slave open, so this copy is no longer
        // needed; the master stays open in m_master until destruction.
        if (slave >= 0)
            close(slave);
        if (term != nullptr)
            setenv("TERM", term, 1);
        else
            unsetenv("TERM");
    }
    ~CStandardStreams() {
        dup2(m_savedIn, STDIN_FILENO);
        dup2(m_savedOut, STDOUT_FILENO);
        close(m_savedIn);
        close(m_savedOut);
        if (m_master >= 0)
            close(m_master);
        if (m_hadTerm)
            setenv("TERM", m_term.c_str(), 1);
        else
            unsetenv("TERM");
    }
    bool Ok() const { return m_ok; }

private:
    int m_savedIn, m_savedOut, m_master = -1;
    bool m_ok = false;
    bool m_hadTerm = false;
    std::string m_term;
};

TEST(CreateTerminalBackend, DrawsOnlyOnATerminalOfAKnownTypeWithCursorAddressing) {
    struct Row {
        bool inputTty, outputTty;
        const char* term;
        bool curses;
    } rows[] = {
        {true, true, "screen", true},   {true, true, "xterm", true},
        {true, true, "dumb", false},    {true, true, "no-such-terminal", false},
        {true, true, "", false},        {true, true, nullptr, false},
        {false, true, "screen", false}, {true, false, "screen", false},
    };
    for (const Row& row : rows) {
        std::unique_ptr<IWindowBackend> backend;
        bool ok;
        {
            CStandardStreams streams(row.inputTty, row.outputTty, row.term);
            ok = streams.Ok();
            backend = CreateTerminalBackend();
        }
        // Checked only after the scope has closed, so a failure message reaches the restored
        // standard output.
        ASSERT_TRUE(ok) << "openpty";
        const std::string what = std::string(row.term ? row.term : "(unset)") + (row.inputTty ? " in" : "") +
                                 (row.outputTty ? " out" : "");
        ASSERT_NE(backend, nullptr) << what;
        // Each row expects either the curses backend or the stream backend, never both.
        EXPECT_EQ(dynamic_cast<CCursesBackend*>(backend.get()) != nullptr, row.curses) << what;
        EXPECT_EQ(dynamic_cast<CStreamBackend*>(backend.get()) != nullptr, !row.curses) << what;
    }
}

} // namespace
