#pragma once
// A selection parsed from a Links value that the test expects to be well formed.

#include "links/LinkSelection.h"

#include <gtest/gtest.h>

#include <string>

inline CLinkSelection ParsedSelection(const char* text) {
    CLinkSelection selection;
    std::string error;
    EXPECT_TRUE(selection.Parse(text, error)) << text << ": " << error;
    return selection;
}
