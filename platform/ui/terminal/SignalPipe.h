#pragma once
// Signals as data: the handler of each signal of a set writes the signal's number into a pipe
// that a loop polls, so the signal is dealt with in the loop's thread, outside the handler. The
// former dispositions come back when the object goes.

#include <csignal>
#include <vector>

class CSignalPipe {
public:
    explicit CSignalPipe(std::vector<int> signals);
    ~CSignalPipe();
    CSignalPipe(const CSignalPipe&) = delete;
    CSignalPipe& operator=(const CSignalPipe&) = delete;

    // The end to poll for reading; -1 when the pipe could not be made.
    int Fd() const { return m_read; }
    // The signals that arrived since the last call, in their order.
    std::vector<int> Take();

private:
    int m_read = -1;
    int m_write = -1;
    int m_outerWrite = -1; // the pipe of an object made before this one, served again after it
    std::vector<int> m_signals;
    std::vector<struct sigaction> m_former;
};
