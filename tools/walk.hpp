// A walk as trace records it (trace.hpp), plain data: every byte that the
// traced code read and wrote, how the call ended, the limits it ran within,
// and what the trace saw of the machine at each access, from which the
// function's variables are read once the walk is recorded (observe.cpp).
#pragma once

#include "tools/debug_info.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trace {

using Bytes = std::vector<char>;

// How far the tool lets a call go. trace records every walk within these.
struct Limits {
    // The bytes on each side of a buffer that the tool lays out: its own,
    // filled with a byte it chose. A routine may touch them, and is stopped
    // before it touches anything beyond.
    std::ptrdiff_t room = 16;
    // main's stack has this many bytes of the tool's own on each side,
    // filled as the stack is: main may touch them, and is stopped beyond them.
    std::ptrdiff_t stack_room = 256;
    // The processor time, in milliseconds, after which a call is stopped, so
    // that a loop that touches no memory is too: where the tool can tell
    // that the traced code itself is running, and not the C library.
    int most_milliseconds = 500;
};

// What the trace saw of the machine inside its callback for an access: the
// registers, and the bytes of the stack from the stack pointer to the
// stack's end, which hold the frames that lead out to the traced function's
// and that frame itself, where its variables live. Kept on x86-64 alone, the
// one processor whose registers explore reads.
struct Sight {
    std::vector<std::uint64_t> registers{};  // as the processor's context lists them (gregs)
    std::uintptr_t stack_first = 0;          // the address of stack[0]
    Bytes stack{};
};

struct Access {
    bool write = false;
    std::uintptr_t address = 0;
    char value = '\0';          // the byte read, or written
    std::size_t width = 1;      // the bytes of the load or store it is one of
    std::string_view function;  // the function of 1.cpp whose code made it
    std::uintptr_t code = 0;    // an address inside the instruction that made it
    // Which call of the outermost traced function made it, counting from 1;
    // 0 for that function's own code, and for a build that keeps no calls.
    std::size_t call = 0;
    // The variables of the function that made it, as they stood at its
    // instruction, where the debug information says; a pointer as its
    // address. Read from its sight once the walk is recorded.
    std::vector<debug_info::Value> variables{};
    // What the trace saw when it was made: an index of the walk's sights.
    std::optional<std::size_t> sight{};
};

struct Walk {
    std::vector<Access> accesses;
    // Each buffer after the call with its room: byte i of buffer b is after[b][room + i].
    std::vector<Bytes> after;
    // The address of each buffer's first byte, as the call was given it.
    std::vector<std::uintptr_t> firsts;
    // The access that the call was stopped before, never made; its value is
    // unknown.
    std::optional<Access> refused;
    bool too_many = false;  // stopped at its most accesses
    bool too_slow = false;  // stopped at limits.most_milliseconds
    // main's run only: the refused access was a read of a byte of its stack
    // that neither the tool nor main's traced code wrote (a return address,
    // a saved register), which differs from run to run.
    bool unwritten = false;
    // The functions that the outermost traced function called, in order,
    // where the build keeps its calls (the unoptimised one does).
    std::vector<std::string_view> calls;
    // The stack the call ran on, the tool's own, filled with filler before,
    // without its rooms.
    std::uintptr_t stack_begin = 0;
    std::uintptr_t stack_end = 0;
    Limits limits{};
    std::vector<Sight> sights{};
};

}  // namespace trace
