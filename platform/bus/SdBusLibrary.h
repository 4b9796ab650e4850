#pragma once
// libsystemd, loaded when the program first calls sd-bus: the program links against the
// forwarding functions of SdBusLibrary.cpp instead of the library, so a program that never
// talks D-Bus (no session bus for the panel icon, no `metered` in the Links key) maps neither
// libsystemd nor what it needs in turn (gcrypt, gpg-error, lz4, lzma, zstd, libcap).

class CSdBusLibrary {
public:
    // The library's function `name`, or null when the library or the function is missing.
    static void* Function(const char* name);
};
