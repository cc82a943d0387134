// explore runs a routine of 1.cpp, or its main, on a string given on its
// command line, and draws every byte the compiled code reads and writes, one
// column a byte.
#pragma once

#include "tools/compiled.hpp"

#include <string>
#include <string_view>
#include <vector>

struct Drawing {
    std::string out;  // empty when the arguments are refused
    std::string err;  // one line saying why they were, and the usage
    int status = 0;   // 0, or 2 for refused arguments
};

// The arguments after the tool's own name, run on copy.
Drawing explore(const std::vector<std::string_view> &arguments, const Traced &copy);
