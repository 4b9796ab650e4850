#pragma once
// Process-wide services: socket start-up and the program's own file name. The local host name
// comes from libc's gethostname, which has the same form as the sockets function.

#include "platform/afx/WinTypes.h"

#include <string>
#include <unistd.h>

struct WSADATA;
using HMODULE = void*;

// Starts the sockets layer once per process; later calls only report the first result.
// Linux sockets need no start-up, so this always succeeds.
BOOL AfxSocketInit(WSADATA* data = nullptr);

// Writes the full path of the module (null: the program itself) into `fileName`, cut to
// `size` - 1 characters and always terminated. Returns the length written, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);

// The kernel's identity of this boot (a UUID, read once); empty where the kernel has none.
std::string GetBootId();
