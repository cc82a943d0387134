// The scene of an observed walk, a routine's call or main's run, made from
// the observation alone; and what the two are both made with.
#pragma once

#include "tools/observation.hpp"
#include "tools/request.hpp"
#include "tools/scene.hpp"

namespace scene {

Scene of_call(const Request &request, const Observation &seen);

Scene of_run(const Request &request, const Observation &seen);

// Where a buffer, or a part of one, lay while the call ran, for an address
// to be placed in it: the address of the buffer's byte 0, and the lowest and
// highest index of the span.
struct Span {
    std::size_t buffer = 0;
    std::uintptr_t first = 0;
    std::ptrdiff_t lowest = 0;
    std::ptrdiff_t highest = 0;
};

// An address as a byte of a buffer.
struct Place {
    std::size_t buffer = 0;
    std::ptrdiff_t index = 0;
};

// The place of address in the first of spans that holds it, if one does.
// Every access, and every pointer, is placed so.
std::optional<Place> placed(std::uintptr_t address, const std::vector<Span> &spans);

// The place of address in the buffer of spans whose byte 0 is nearest it.
Place nearest(std::uintptr_t address, const std::vector<Span> &spans);

// The variables as the debug information gave them, each pointer placed in
// the buffer whose span holds it, and each that still holds the tool's
// filler in every byte not set.
std::vector<Variable>
variables_of(const std::vector<debug_info::Value> &values, const std::vector<Span> &spans, char filler);

// What both share: the request, how the walk ended, what the call returned,
// and the listing of the functions that made accesses, once accesses are set.
Scene started(const Request &request, const Observation &seen);
Access access_of(const trace::Access &access, Place place, const Observation &seen);
void list_source(Scene &scene, const Observation &seen);

}  // namespace scene
