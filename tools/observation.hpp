// What one run of a traced copy of 1.cpp did: the walk that trace recorded,
// what the call returned or printed, and what the copy's debug information
// says of it. It is made once, by observe(), and nothing changes it
// afterwards: a scene is made from it alone.
#pragma once

#include "tools/compiled.hpp"
#include "tools/debug_info.hpp"
#include "tools/request.hpp"
#include "tools/walk.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct Observation {
    // The bytes of each buffer the tool laid out for the call, before it, in
    // the order the call takes them; none for main's run.
    std::vector<trace::Bytes> given{};
    char filler = '\x7f';  // the tool's own byte, which no argument of the call holds
    trace::Walk walk{};
    // What the call returned, when the walk says it returned:
    std::int32_t length = 0;  // mystrlen's
    std::optional<std::ptrdiff_t>
        pointer{};          // the others': an index from the first buffer's first byte, or none for nullptr
    int status = -1;        // main's
    std::string printed{};  // what main printed on standard output
    // Read from the debug information while observing: the line of 1.cpp
    // behind each instruction that made an access, where it says; the lines
    // of each file those name, as the file is now (none where it cannot be
    // read); and for main's run, main's variables that live in its frame.
    std::map<std::uintptr_t, debug_info::Line> lines{};
    std::map<std::string, std::vector<std::string>> files{};
    std::vector<debug_info::Variable> frame{};
};

// A run that could not be observed, for want of something of the machine's
// (a file to catch main's output in); what() says what.
struct NotObserved : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs the request's call in compiled, recording its walk; throws
// NotObserved when it cannot.
Observation observe(const Request &request, const Compiled &compiled);
