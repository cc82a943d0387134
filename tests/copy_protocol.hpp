// What the tests and the copy's process (copy_runner.cpp) say to each other.
// The arguments lie in memory both map (a memfd of `regions` regions of one
// size, each argument in the region of its place in the call, then a table
// of the calls); requests and replies are fixed-size records on two pipes.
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

// The most calls one request makes.
constexpr std::size_t most_calls = 256;

enum class Routine : std::uint8_t { mystrlen, mystrcpy, mystrchr, strip, split };

// A call's arguments: where each pointer argument starts in its region, and
// its character argument (mystrchr's, split's separator).
struct Call {
    std::uint64_t offsets[regions];
    char character;
};

// The memory after the regions. The tests write there the calls of a
// request; the process copies them before it makes the first, and writes
// there the number of each call before it makes it, for the tests to read
// which call it was in if it ends or is stopped there.
struct Table {
    std::uint32_t making;
    Call calls[most_calls];
};

// Calls of one routine, `count` of them, on the arguments of the table's
// first entries in turn, numbered from `number` on.
struct Request {
    std::uint32_t number;
    Routine routine;
    std::uint16_t count;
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

// The answer to call `number`; the ready reply has number 0. The replies to
// a request's calls come together, once the last has returned.
struct Reply {
    std::uint32_t number;
    Answer answer;
    std::uint32_t region;
    std::int64_t value;
};

}  // namespace copy_protocol
