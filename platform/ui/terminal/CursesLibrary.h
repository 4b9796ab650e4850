#pragma once
// ncurses, loaded when the terminal backend first calls it: the program links against the
// forwarding functions of CursesLibrary.cpp instead of the library, so the window and the
// program without a terminal map neither libncursesw nor libtinfo (about 250 KB resident).
// The library's variables (stdscr, LINES, ...) are read where the library keeps them.

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

class CCursesLibrary {
public:
    // The library's symbol `name`, or null when the library or the symbol is missing.
    static void* Symbol(const char* name);

    // ncurses' variables; without the library, variables of this class's own that stay
    // empty (no call that would set them reaches a library).
    static WINDOW*& Stdscr();
    static WINDOW*& Curscr();
    static int& Lines();
    static int& Cols();
    static chtype* AcsMap();
    static TERMINAL*& CurTerm();
};
