// The walk as a page to step through in a browser: one file, its style,
// script and walk inline.
#pragma once

#include <string>

// Writes the page of the walk that json describes to path; throws Refused
// when it cannot.
void write_page(const std::string &path, const std::string &json);
