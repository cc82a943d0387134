// explore runs a routine of 1.cpp, or its main, on a string given on its
// command line, and draws every byte the compiled code reads and writes, one
// column a byte.
#pragma once

#include "tools/compiled.hpp"

#include <string>
#include <string_view>
#include <vector>

// What explore printed: its drawing, or one line on standard error that says
// why it drew nothing, after which the usage for arguments it refused.
struct Drawing {
    std::string out;  // empty when explore refused or failed
    std::string err;  // why, or where a page was written
    // 0; 1 when it could not draw: the traced 1.cpp has changed, main's output
    // could not be caught, or a page was not written; 2 when refused.
    int status = 0;
};

// The arguments after the tool's own name, run on copy.
Drawing explore(const std::vector<std::string_view> &arguments, const Traced &copy);
