// The forwarding functions below take the names that curses.h also gives its macros.
#define NCURSES_NOMACROS 1
#include "platform/ui/terminal/CursesLibrary.h"

#include <dlfcn.h>

// The static is initialised once, on the first call. RTLD_NOW resolves the library's own
// references at load, and RTLD_LOCAL keeps its symbols out of the global scope, so they are found
// only through dlsym on this handle. A failed dlopen stays null for the whole process, and every
// lookup then yields null.
void* CCursesLibrary::Symbol(const char* name) {
    // Loaded once, at the first call of the terminal backend, and kept to the end of the
    // process; libtinfo comes with it and its symbols are found through it.
    static void* const library = dlopen("libncursesw.so.6", RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? dlsym(library, name) : nullptr;
}

namespace {

// Returns the address of the library's variable, or of `missing` when it cannot be found, so
// callers always get something to read.
template <typename T> T* Variable(const char* name, T& missing) {
    void* symbol = CCursesLibrary::Symbol(name);
    return symbol != nullptr ? static_cast<T*>(symbol) : &missing;
}

// Returns the function's address cast to the declared type, or null when the library or the symbol
// is absent.
template <typename F> F* Resolve(const char* name) {
    return reinterpret_cast<F*>(CCursesLibrary::Symbol(name));
}

WINDOW* g_noWindow = nullptr;
int g_noSize = 0;
chtype g_noAcsMap[128] = {};
TERMINAL* g_noTerminal = nullptr;

} // namespace

WINDOW*& CCursesLibrary::Stdscr() {
    // Resolved on the first call and kept. The reference lets callers read the library's variable
    // itself rather than a copy.
    static WINDOW** const variable = Variable("stdscr", g_noWindow);
    return *variable;
}

WINDOW*& CCursesLibrary::Curscr() {
    static WINDOW** const variable = Variable("curscr", g_noWindow);
    return *variable;
}

int& CCursesLibrary::Lines() {
    static int* const variable = Variable("LINES", g_noSize);
    return *variable;
}

int& CCursesLibrary::Cols() {
    static int* const variable = Variable("COLS", g_noSize);
    return *variable;
}

// Returns the table's start rather than a reference, since acs_map is an array. Without the
// library it points at a zero-filled table of 128 entries.
chtype* CCursesLibrary::AcsMap() {
    static chtype* const variable = Variable("acs_map", g_noAcsMap[0]);
    return variable;
}

TERMINAL*& CCursesLibrary::CurTerm() {
    static TERMINAL** const variable = Variable("cur_term", g_noTerminal);
    return *variable;
}

// Each function forwards to the library's; without the library, setupterm and newterm fail,
// so the terminal is never used and nothing else is reached.
#define CURSES_FORWARD(result, name, failed, params, args)                                                   \
    extern "C" result name params {                                                                          \
        static auto* const real = Resolve<decltype(name)>(#name);                                            \
        return real != nullptr ? real args : failed;                                                         \
    }
// The same for functions without a result: without the library, the call does nothing.
#define CURSES_FORWARD_VOID(name, params, args)                                                              \
    extern "C" void name params {                                                                            \
        static auto* const real = Resolve<decltype(name)>(#name);                                            \
        if (real != nullptr)                                                                                 \
            real args;                                                                                       \
    }

// Each forwarder resolves its function once, on its first call. decltype takes the type from the
// declaration in curses.h, so a parameter list here that disagrees with it does not compile.
// Without the library, callers see ERR or null.
CURSES_FORWARD(int, clearok, ERR, (WINDOW * window, bool flag), (window, flag))
CURSES_FORWARD_VOID(delscreen, (SCREEN * screen), (screen))
CURSES_FORWARD(int, endwin, ERR, (), ())
CURSES_FORWARD(int, erase, ERR, (), ())
CURSES_FORWARD(int, leaveok, ERR, (WINDOW * window, bool flag), (window, flag))
CURSES_FORWARD(SCREEN*, newterm, nullptr, (const char* type, FILE* out, FILE* in), (type, out, in))
CURSES_FORWARD(int, noecho, ERR, (), ())
CURSES_FORWARD(int, nonl, ERR, (), ())
CURSES_FORWARD(int, refresh, ERR, (), ())
CURSES_FORWARD(int, resize_term, ERR, (int height, int width), (height, width))
CURSES_FORWARD(int, set_escdelay, ERR, (int delay), (delay))
CURSES_FORWARD(SCREEN*, set_term, nullptr, (SCREEN * screen), (screen))
CURSES_FORWARD(int, typeahead, ERR, (int fd), (fd))
CURSES_FORWARD(int, waddch, ERR, (WINDOW * window, const chtype ch), (window, ch))
CURSES_FORWARD(int, waddnwstr, ERR, (WINDOW * window, const wchar_t* text, int count), (window, text, count))
CURSES_FORWARD(int, wattr_set, ERR, (WINDOW * window, attr_t attributes, NCURSES_PAIRS_T pair, void* options),
               (window, attributes, pair, options))
CURSES_FORWARD(int, wget_wch, ERR, (WINDOW * window, wint_t* ch), (window, ch))
CURSES_FORWARD(int, whline, ERR, (WINDOW * window, chtype ch, int count), (window, ch, count))
CURSES_FORWARD(int, wmove, ERR, (WINDOW * window, int row, int column), (window, row, column))
CURSES_FORWARD(int, wvline, ERR, (WINDOW * window, chtype ch, int count), (window, ch, count))
CURSES_FORWARD(int, cbreak, ERR, (), ())
CURSES_FORWARD(int, curs_set, ERR, (int visibility), (visibility))
CURSES_FORWARD(int, del_curterm, ERR, (TERMINAL * terminal), (terminal))
CURSES_FORWARD(int, intrflush, ERR, (WINDOW * window, bool flag), (window, flag))
CURSES_FORWARD(int, keypad, ERR, (WINDOW * window, bool flag), (window, flag))
CURSES_FORWARD(int, nodelay, ERR, (WINDOW * window, bool flag), (window, flag))
CURSES_FORWARD(TERMINAL*, set_curterm, nullptr, (TERMINAL * terminal), (terminal))
CURSES_FORWARD(int, setupterm, ERR, (const char* type, int fd, int* error), (type, fd, error))
CURSES_FORWARD(char*, tigetstr, nullptr, (const char* name), (name))
