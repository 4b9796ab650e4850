#pragma once
// Profile (ini) files: sections in square brackets with key=value lines below them. Section and
// key names are compared without regard to case; lines the functions do not change stay as they
// are. A file named without a directory lives in the user's configuration directory
// ($XDG_CONFIG_HOME, else ~/.config).

#include "platform/afx/WinTypes.h"

#include <string>

// The leading integer of the key's value (white space, an optional sign, digits; a value
// without digits gives 0); `defaultValue` when the file, the section or the key is missing.
UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* fileName);

// Copies the key's value, without the white space around it, into `buffer` (at most `size` - 1
// characters and a terminating NUL), else `defaultValue`; gives the number of characters copied.
// A null section or key copies nothing. Reads the file only.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* fileName);

// Sets the key to `value`, creating the file, the section and the key as needed; a null value
// removes the key, a null key the whole section. The file is replaced atomically (a temporary
// file beside it, fsync, rename), so a crash never leaves half a profile.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

// Where a profile file of this name lives.
std::string AfxProfilePath(const char* fileName);
