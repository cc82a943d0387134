// A drawing as text for a terminal: its heading, its rows, one column a
// byte, its sentences and its legend. Calls and main's run alike.
#pragma once

#include "tools/rows.hpp"

#include <string>
#include <vector>

struct Picture {
    std::string heading{};
    std::vector<rows::Row> rows{};
    std::string sentences{};  // lines, each ended by '\n'
    std::string legend{};
};

std::string render(const Picture &picture);
