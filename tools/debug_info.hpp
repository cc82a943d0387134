// What the debug information of this program says of an address in the code
// of a traced copy of 1.cpp: the line of source that made it and, in an
// optimised copy, the function it was inlined from; and the variables of the
// function that runs there, as they stand. Read with elfutils' libdw; a build
// without it knows no lines and no variables.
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
    std::string function;  // whose source it is: an inlined function's own name
    // The functions it was inlined into, innermost first: strip, then main,
    // for mystrlen inlined into strip, itself inlined into main; or none.
    std::vector<std::string> inlined_into;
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

// A scalar variable of the function whose code made an access, an argument
// or a local, as it stood at that instruction.
struct Value {
    enum class Kind {
        pointer,
        integer,
        character,
        optimised_out,  // the optimiser kept it nowhere at this instruction
        not_known,      // kept where the frame, seen from the trace's call, no longer shows it
    };
    std::string name;
    Kind kind = Kind::not_known;
    std::uintptr_t address = 0;  // a pointer's
    std::int64_t number = 0;     // an integer's or a character's
};

// Whether this build can read a traced function's variables from its frame.
bool reads_variables();

// The variables in scope at the instruction that calls the trace and returns
// to return_address, read from that frame of the running thread's stack,
// which lies in stack: arguments first, as the debug information lists them.
// Each is read from the frame's registers and from stack alone. A variable
// declared on a later line of its function than the instruction's is not yet
// in the code's sight, and is left out.
std::vector<Value>
values_at(std::uintptr_t return_address, std::uintptr_t stack_first, std::uintptr_t stack_last);

}  // namespace debug_info
