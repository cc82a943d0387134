// What the tests and the copy's process (copy_runner.cpp) say to each other.
// The arguments lie in memory both map (a memfd of `regions` regions of one
// size, each argument in the region of its place in the call); requests and
// replies are fixed-size records on two pipes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace copy_protocol {

// The copy's process finds these descriptors open, and no others but 0, 1, 2.
constexpr int requests = 3;
constexpr int replies = 4;
constexpr int memory = 5;

// The most arguments a call takes that point into memory.
constexpr std::size_t regions = 2;

enum class Routine : std::uint8_t { mystrlen, mystrcpy, mystrchr, strip, split };

// A call: the routine, its character argument (mystrchr's, split's
// separator), and where each pointer argument starts in its region.
struct Request {
    std::uint32_t number;
    Routine routine;
    char character;
    std::uint64_t offsets[regions];
};

enum class Answer : std::uint8_t {
    ready,      // the process has mapped the memory and waits for calls
    length,     // value is mystrlen's result
    nothing,    // the routine returns nothing
    null,       // the routine returned nullptr
    in_region,  // the routine returned a pointer into region `region`, value bytes from its start
    outside,    // the routine returned a pointer into no region
    // The call reached a limit of the process, which then waits to be ended:
    refused,          // an allocation was refused; value is the bytes asked for, 0 when not known
    stack_overflowed  // the stack grew past its limit
};

// The answer to request `number`; the ready reply has number 0.
struct Reply {
    std::uint32_t number;
    Answer answer;
    std::uint32_t region;
    std::int64_t value;
};

}  // namespace copy_protocol
