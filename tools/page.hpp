// The walk as a page to step through in a browser: one file, its style,
// script and walk inline.
#pragma once

#include <stdexcept>
#include <string>

// A page that could not be written; what() names the file and why.
struct PageNotWritten : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the page of the walk that json describes to path, and returns a
// line that says where it is and how to open it; throws PageNotWritten when
// it cannot.
std::string write_page(const std::string &path, const std::string &json);
