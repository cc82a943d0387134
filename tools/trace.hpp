// Records every byte that 1.cpp's compiled code reads and writes, in order,
// as a Walk (walk.hpp). A copy of 1.cpp built with a sanitizer's
// instrumentation calls, before each load and store, a function of trace's
// with the address; no sanitizer runtime is linked, and the code is otherwise
// the code as compiled.
#pragma once

#include "tools/compiled.hpp"
#include "tools/walk.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace trace {

// The limits that every walk is recorded within, and its room on each side
// of a buffer.
constexpr Limits limits{};
constexpr std::ptrdiff_t room = limits.room;

// A call is stopped at this many accesses, so that a loop that never ends
// does: 4096, or 16 an argument's byte where its bytes are more, so that every
// routine walks a long string to its end.
std::size_t most_accesses(std::size_t bytes);

// Whether this processor's build can stop a call on time (limits.most_milliseconds).
bool stops_on_time();

// Where a function's variables lie in its frame, its arguments left out,
// given where the trace's call on entry to it returns to and the sight
// there: the debug information's to say (debug_info::locals_at), for trace
// reads none. Empty where nothing says.
using LocalsAt =
    std::function<std::vector<debug_info::Local>(std::uintptr_t return_address, const Sight &sight)>;

// Lays each buffer out between two rooms of filler, calls call with the
// buffers' first bytes on a stack filled with filler too, and records every
// access that compiled's code makes until it returns. On entry to each
// function, the bytes that locals_at gives are filled with filler again, so
// that a variable the code has not set holds it, whatever ran there before.
// An access outside every buffer and its room stops the call before it is
// made.
Walk record(const Compiled &compiled,
            const std::vector<Bytes> &buffers,
            char filler,
            const std::function<void(const std::vector<char *> &)> &call,
            const LocalsAt &locals_at = {});

// Records call's accesses by address: for main's run, whose buffers are its
// own, on a stack filled with filler. It is confined to that stack and its
// rooms, and to reads of the program's own loaded memory (its literals);
// any other access stops it before it is made, and so does a read of a byte
// of the stack that neither the tool nor main's traced code wrote. Each
// function's variables are filled on entry as record fills them.
Walk record_all(const Compiled &compiled,
                char filler,
                const std::function<void()> &call,
                const LocalsAt &locals_at = {});

}  // namespace trace
