// A walk as data to draw: the buffers, each access with the line of 1.cpp
// that made it, and how the call ended, as values. Made from an observation
// alone (make_scene.hpp); the rows, the sentences and the JSON are all made
// from it, and nothing changes it.
#pragma once

#include "tools/request.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scene {

using Bytes = std::vector<char>;

struct Buffer {
    std::string name{};
    std::size_t size = 0;  // its own bytes: indices 0 to size - 1
    // Its string's first terminator; size for a buffer that holds no string
    // of the call's, a destination or one of main's.
    std::size_t end = 0;
    bool destination = false;  // holds the tool's filler before the call
    std::ptrdiff_t first = 0;  // the index of before[0] and after[0]: -room where the tool laid out room
    Bytes before{};            // the bytes from first on, before the call and after it
    Bytes after{};
    std::size_t declared = 0;    // one of main's variables: its size as declared; else 0
    std::string past_its_end{};  // then the element of another that holds the byte past its end, or empty
    bool on_stack = false;       // one of main's buffers: whether it lies on main's stack
    bool literal = false;        // one of main's: a string literal of the program's, which main only read
};

// One of the variables of the function that made an access, an argument or
// a local, as it stood at that access's instruction.
struct Variable {
    enum class Kind {
        pointer,        // into a buffer: at buffer's byte index
        null,           // a null pointer
        outside,        // a pointer outside every buffer and its room
        integer,        // number
        character,      // number, the char's value
        optimised_out,  // the optimiser kept it nowhere there
        not_known,      // kept where the trace's call hides it
        not_set,        // every byte of it still the tool's filler: the code has not set it
    };
    std::string name{};
    Kind kind = Kind::not_known;
    std::size_t buffer = 0;
    std::ptrdiff_t index = 0;
    std::int64_t number = 0;
};

// The line of 1.cpp whose code made an access.
struct Line {
    int number = 0;
    std::string text{};      // without its indentation; empty when the file could not be read
    std::string function{};  // whose source it is: an inlined function's own name
    // The functions it was inlined into, innermost first: strip, then main,
    // for mystrlen inlined into strip, itself inlined into main; or none.
    std::vector<std::string> inlined_into{};
};

struct Access {
    bool write = false;
    std::size_t buffer = 0;
    std::ptrdiff_t index = 0;
    char value = '\0';
    std::string routine{};       // the function of 1.cpp whose compiled code made it
    std::string function{};      // the one whose source made it: in the Release build, the one inlined there
    std::optional<Line> line{};  // none where the debug information does not say
    std::uintptr_t code = 0;     // the instruction that made it: its accesses are one loop's turns
    std::size_t call = 0;        // main's run: which of main's calls made it, from 1; 0 for main's own code
    std::vector<Variable> variables{};  // none where explore reads no debug information
};

enum class Ending { returned, too_many_accesses, too_slow, refused };

// Where a refused access lay: a call's, beyond the room of a buffer; main's,
// on the bytes of its stack that the machine keeps, beyond its rooms, or
// outside its stack.
enum class Outside { room, unwritten_stack, above_stack_room, below_stack_room, off_stack };

struct Refusal {
    std::string routine{};
    bool write = false;
    Outside outside = Outside::room;
    // The element it would have been: a call's nearest buffer's; main's,
    // that of the run of bytes it would have extended, if any.
    std::optional<std::size_t> buffer{};
    std::ptrdiff_t index = 0;
    // The bytes of the room it lay beyond, as the tool laid it out: the
    // buffer's, or that of main's stack.
    std::ptrdiff_t room = 0;
};

// Accesses wider than a byte to bytes that no byte-wide access touched, such
// as the pointer stdout: no part of a string, and not drawn.
struct Wide {
    std::size_t read = 0;  // bytes
    std::size_t written = 0;
    std::vector<std::size_t> widths{};    // the accesses' widths in bytes, ascending
    std::vector<std::string> routines{};  // whose code made them
};

struct SourceLine {
    int number = 0;
    std::string text{};
};

struct Scene {
    Routine routine = Routine::run;
    char c = '\0';  // mystrchr's
    bool release = false;
    char filler = '\x7f';
    std::vector<Buffer> buffers{};
    std::vector<Access> accesses{};
    Ending ending = Ending::returned;
    int most_milliseconds = 0;      // the processor time after which the tool stops a call
    std::size_t accesses_made = 0;  // drawn or not
    std::optional<Refusal> refusal{};
    // What it returned, when it returned: see Observation.
    std::int32_t length = 0;
    std::optional<std::ptrdiff_t> pointer{};
    int status = -1;
    std::string printed{};
    Wide wide{};
    // main's run: the functions that main called, in order, where the build
    // keeps its calls; an access's call counts them from 1.
    std::vector<std::string> calls{};
    // The file of 1.cpp that the debug information names, and the lines of
    // the functions that made the accesses.
    std::string source_file{};
    std::vector<SourceLine> source{};
};

// Byte index of a buffer, before or after the call (bytes is its before or
// after), if the tool laid it out.
std::optional<char> byte_at(const Buffer &buffer, const Bytes &bytes, std::ptrdiff_t index);

// The index of the first terminator among a buffer's own bytes, before or
// after the call (bytes), or its size where they hold none: the bytes from
// there to its end are past its string.
std::size_t string_end(const Buffer &buffer, const Bytes &bytes);

// The bytes of buffer b that accesses read, or wrote: sorted, each once.
std::vector<std::ptrdiff_t> touched(const std::vector<Access> &accesses, std::size_t b, bool write);

}  // namespace scene
