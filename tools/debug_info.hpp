// What the debug information of this program says of an address in the code
// of a traced copy of 1.cpp: the line of source that made it and, in an
// optimised copy, the function it was inlined from; and the variables of the
// function that ran there, as they stood when the trace saw it. Read with
// elfutils' libdw; a build without it knows no lines and no variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
    std::size_t size = 0;        // its bytes, as its type declares; 0 where no value was read
};

// Whether this build can read a traced function's variables from its frame.
bool reads_variables();

// The variables in scope at the instruction that called the trace and
// returns to return_address, read from what the trace saw there: the
// registers that it took inside its callback (context, as the processor's
// context lists them), and the bytes of the stack from there on (stack,
// which stack_first held), through which its frame is unwound out to the
// traced one. Arguments first, as the debug information lists them; each
// read from that frame's registers and from stack alone. A variable declared
// on a later line of its function than the instruction's is not yet in the
// code's sight, and is left out.
std::vector<Value> values_at(std::uintptr_t return_address,
                             std::span<const std::uint64_t> context,
                             std::uintptr_t stack_first,
                             std::span<const char> stack);

// A variable's bytes on the stack, where its frame holds them.
struct Local {
    std::string name;
    std::uintptr_t address = 0;
    std::size_t size = 0;
};

// Where the variables of the function that the trace's call returns to at
// return_address lie in its frame, at a fixed offset from the frame's base,
// its arguments left out: read from what the trace saw there, as values_at
// reads their values. On entry to the function none of them is set yet.
std::vector<Local> locals_at(std::uintptr_t return_address,
                             std::span<const std::uint64_t> context,
                             std::uintptr_t stack_first,
                             std::span<const char> stack);

}  // namespace debug_info
