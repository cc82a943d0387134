// explore's command line: its options, then a routine and its arguments,
// each STRING and CHAR written as inside a C literal.
#pragma once

#include "tools/request.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Arguments that cannot be run; what() says why.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace command_line {

// What explore takes, and examples of it.
std::string usage();

// The request that the arguments make, or nothing when they ask for help.
// Throws Refused for arguments that cannot be run.
std::optional<Request> read(const std::vector<std::string_view> &arguments);

}  // namespace command_line
