// The floors the program's CPU time is set beside, one process each, each waking every 500 ms
// until a signal ends it:
//
//   bench_floor read     the bare kernel read of a collection pass (the links of the namespace
//                        it starts in)
//   bench_floor idle     a loop that only waits, as the main thread without a terminal would
//                        with nothing to do
//   bench_floor curses   an ncurses window on the terminal that draws two lines of the
//                        program's kind every 500 ms

#include "bench/BareRead.h"

#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace {

constexpr int PERIOD_MS = 500;

void ReadLoop() {
    CBareRead bare(CBareRead::CurrentLinks());
    const timespec period{0, PERIOD_MS * 1000000L};
    for (;;) {
        bare.Read();
        nanosleep(&period, nullptr);
    }
}

void IdleLoop() {
    for (;;)
        poll(nullptr, 0, PERIOD_MS);
}

void CursesLoop() {
    newterm(nullptr, stdout, stdin);
    cbreak();
    noecho();
    nodelay(stdscr, TRUE);
    curs_set(0);
    unsigned long ticks = 0;
    char text[96];
    for (;;) {
        ++ticks;
        std::snprintf(text, sizeof text, "%.1f MB (R:%.2f S:%.2f - tod:%.2f)", ticks * 0.1, ticks * 0.05,
                      ticks * 0.05, ticks * 0.01);
        mvaddstr(1, 1, text);
        std::snprintf(text, sizeof text, "%.3f / %.3f (%.2f / %.2f)", ticks * 1.5, ticks * 0.5, 3.5, 0.25);
        mvaddstr(2, 1, text);
        refresh();
        pollfd input{0, POLLIN, 0};
        if (poll(&input, 1, PERIOD_MS) > 0)
            while (getch() != ERR) {
            }
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* kind = argc == 2 ? argv[1] : "";
    if (std::strcmp(kind, "read") == 0)
        ReadLoop();
    else if (std::strcmp(kind, "idle") == 0)
        IdleLoop();
    else if (std::strcmp(kind, "curses") == 0)
        CursesLoop();
    std::fprintf(stderr, "usage: bench_floor read|idle|curses\n");
    return 1;
}
