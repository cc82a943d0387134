// The routines of 1.cpp that explore runs, and main's run, each once: the
// command line takes from here their names and arguments, observe() how to
// call them, the scene their buffers' names, the sentences their titles, and
// trace the names of the functions whose code it records.
#pragma once

#include "tools/compiled.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

enum class Routine { mystrlen, mystrcpy, mystrchr, strip, split, run };

namespace routines {

// An argument on the command line: a STRING, or a CHAR.
enum class Argument { string, character };

// What a call gave back: mystrlen's length, the pointer that mystrchr, strip
// and split return, main's status.
struct Returned {
    std::int32_t length = 0;
    const char *pointer = nullptr;
    int status = -1;
};

struct Entry {
    Routine routine;
    std::string_view name;            // as the command line names it
    std::string_view function;        // the function of 1.cpp it runs
    std::vector<Argument> arguments;  // in their order on the command line
    std::string_view takes;           // the arguments, as a refusal says them
    std::string_view example;         // what the usage shows beside it
    std::string_view title;           // the call as C writes it
    // The buffers the tool lays out for the call, named as the call's
    // parameters, in the order it takes them: the string, then for mystrcpy
    // a destination as long as the string and its terminator.
    std::vector<std::string_view> buffers;
    bool destination;
    std::uintptr_t (*code)(const Compiled &compiled);  // where its function starts
    // Calls it in compiled on the buffers laid out, with the CHAR c.
    Returned (*call)(const Compiled &compiled, const std::vector<char *> &buffers, char c);
};

// Every routine, in the order the usage lists them.
const std::vector<Entry> &all();

const Entry &of(Routine routine);

// Whether the routine takes a CHAR, c, beside its STRING.
bool takes_character(Routine routine);

// A function of 1.cpp in a traced copy: where its code starts, and its name.
struct Function {
    std::uintptr_t start;
    std::string_view name;
};

// Every function of 1.cpp that a traced copy holds: the routines', main's,
// and output_status's, which main calls.
std::vector<Function> functions_of(const Compiled &compiled);

}  // namespace routines
