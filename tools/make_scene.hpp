// The scene of an observed walk: a routine's call, or main's run.
#pragma once

#include "tools/observation.hpp"
#include "tools/request.hpp"
#include "tools/scene.hpp"

namespace scene {

Scene of_call(const Request &request, const Observation &seen);

Scene of_run(const Request &request, const Observation &seen);

// Where a buffer lay while the call ran, for a pointer to be placed in it:
// the address of its byte 0, and the indices a pointer into it may take.
struct Span {
    std::uintptr_t first = 0;
    std::ptrdiff_t lowest = 0;
    std::ptrdiff_t highest = 0;
};

// The variables as the debug information gave them, each pointer placed in
// the buffer whose span holds it.
std::vector<Variable> variables_of(const std::vector<debug_info::Value> &values,
                                   const std::vector<Span> &spans);

// What both share: the request, how the walk ended, what the call returned,
// and the listing of the functions that made accesses, once accesses are set.
Scene started(const Request &request, const Observation &seen);
Access access_of(const trace::Access &access, const Observation &seen);
void list_source(Scene &scene, const Observation &seen);

}  // namespace scene
