// explore runs one routine of 1.cpp on a string given on its command line and
// draws the buffer before and after, one column a byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Drawing {
    std::string out;  // empty when the arguments are refused
    std::string err;  // one line saying why they were, and the usage
    int status = 0;   // 0, or 2 for refused arguments
};

// The arguments after the tool's own name.
Drawing explore(const std::vector<std::string_view> &arguments);
