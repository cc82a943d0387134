// Every byte that 1.cpp's compiled code reads and writes, in order. A copy of
// 1.cpp built with the compiler's kernel-address instrumentation calls, before
// each load and store, a function of trace.cpp with the address; no sanitizer
// runtime is linked, and the code is otherwise the code as compiled.
#pragma once

#include "tools/compiled.hpp"
#include "tools/debug_info.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace trace {

using Bytes = std::vector<char>;

// The bytes on each side of a buffer that the tool lays out: its own, filled
// with a byte it chose. A routine may touch them, and is stopped before it
// touches anything beyond.
constexpr std::ptrdiff_t room = 16;

// A call is stopped at this many accesses, so that a loop that never ends
// does: 4096, or 16 an argument's byte where its bytes are more, so that every
// routine walks a long string to its end.
std::size_t most_accesses(std::size_t bytes);

// And after this much processor time, in milliseconds, so that a loop that
// touches no memory does too: where the tool can tell that the traced code
// itself is running, and not the C library (see stops_on_time()).
constexpr int most_milliseconds = 500;

// Whether this processor's build can stop a call on time.
bool stops_on_time();

// main's stack has this many bytes of the tool's own on each side, filled
// as the stack is: main may touch them, and is stopped beyond them.
constexpr std::ptrdiff_t stack_room = 256;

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
    // instruction, where the debug information says; a pointer as its address.
    std::vector<debug_info::Value> variables{};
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
    bool too_many = false;  // stopped at most_accesses()
    bool too_slow = false;  // stopped at most_milliseconds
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
};

// Lays each buffer out between two rooms of filler, calls call with the
// buffers' first bytes, and records every access that compiled's code makes
// until it returns. An access outside every buffer and its room stops the
// call before it is made.
Walk record(const Compiled &compiled,
            const std::vector<Bytes> &buffers,
            char filler,
            const std::function<void(const std::vector<char *> &)> &call);

// Records call's accesses by address: for main's run, whose buffers are its
// own, on a stack filled with filler. It is confined to that stack and its
// rooms, and to reads of the program's own loaded memory (its literals);
// any other access stops it before it is made, and so does a read of a byte
// of the stack that neither the tool nor main's traced code wrote.
Walk record_all(const Compiled &compiled, char filler, const std::function<void()> &call);

}  // namespace trace
