// What the debug information of this program says of an address in the code
// of a traced copy of 1.cpp: the line of source that made it and, in an
// optimised copy, the function it was inlined from. Read with elfutils'
// libdw; a build without it knows no lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace debug_info {

struct Line {
    std::string file;  // as the debug information names it
    int number = 0;
    std::string text;          // the line, without its indentation; empty when the file cannot be read
    std::string function;      // whose source it is: an inlined function's own name
    std::string inlined_into;  // the function it was inlined into, or empty
};

// Whether this build of explore reads debug information at all.
bool available();

// The line whose code holds the address, when the debug information says.
std::optional<Line> line_at(std::uintptr_t code);

// A local variable that lives in its function's frame, at a fixed offset
// from the frame's base, as the debug information places it.
struct Variable {
    std::string name;
    std::ptrdiff_t offset = 0;  // from the frame's base
    std::size_t size = 0;       // in bytes, as declared
};

// The variables of the function whose code starts at function that the
// debug information places in its frame; none when it does not say.
std::vector<Variable> variables_of(std::uintptr_t function);

}  // namespace debug_info
