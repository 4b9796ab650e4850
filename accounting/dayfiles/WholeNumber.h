#pragma once
// The one reading of whole numbers in the files the programs keep and on their command lines:
// decimal digits only (no sign, blank, point or base prefix), at least one of them, and a value
// no larger than the caller's `largest`, which each caller states where it reads. Leading
// zeros are read, however many there are. On false, `value` is left alone.

#include <cstdint>
#include <string_view>

bool ParseWholeNumber(std::string_view text, std::uint64_t largest, std::uint64_t& value);
bool ParseWholeNumber(std::string_view text, int largest, int& value);
