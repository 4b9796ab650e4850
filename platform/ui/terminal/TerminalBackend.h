#pragma once
// The window backend for a machine without a display: on a terminal (standard input and output
// are terminals and TERM names a known type with cursor addressing) the ncurses one, else the
// one that draws nothing and writes message boxes to standard error.

#include "platform/afx/WindowBackend.h"

#include <memory>

std::unique_ptr<IWindowBackend> CreateTerminalBackend();
