// The scene of a routine's call: the buffers the tool laid out, each with
// its room, and each access placed in one.
#include "tools/make_scene.hpp"

#include <algorithm>

namespace scene {

namespace {

// A buffer's bytes as the tool laid them out: between two rooms of filler.
Bytes laid_out(const Bytes &bytes, std::ptrdiff_t room, char filler)
{
    Bytes arena(bytes.size() + 2 * static_cast<std::size_t>(room), filler);
    std::ranges::copy(bytes, arena.begin() + room);
    return arena;
}

// The span of each buffer the tool laid out: its bytes, its rooms, and past
// bytes more after them.
std::vector<Span> spans_of(const Observation &seen, std::ptrdiff_t past)
{
    const std::ptrdiff_t room = seen.walk.limits.room;
    std::vector<Span> spans;
    for (std::size_t b = 0; b < seen.walk.firsts.size(); ++b)
        spans.push_back({.buffer = b,
                         .first = seen.walk.firsts[b],
                         .lowest = -room,
                         .highest = static_cast<std::ptrdiff_t>(seen.given[b].size()) + room - 1 + past});
    return spans;
}

}  // namespace

Scene of_call(const Request &request, const Observation &seen)
{
    Scene scene = started(request, seen);
    const routines::Entry &routine = routines::of(request.routine);
    const std::ptrdiff_t room = seen.walk.limits.room;
    for (std::size_t b = 0; b < seen.given.size(); ++b) {
        const Bytes &bytes = seen.given[b];
        const bool destination = routine.destination && b == 1;
        scene.buffers.push_back(
            {.name = std::string(routine.buffers[b]),
             .size = bytes.size(),
             .end = destination ? bytes.size()
                                : static_cast<std::size_t>(std::ranges::find(bytes, '\0') - bytes.begin()),
             .destination = destination,
             .first = -room,
             .before = laid_out(bytes, room, seen.filler),
             .after = seen.walk.after[b]});
    }
    // An access lies in a buffer or its room; a pointer may point one past them.
    const std::vector<Span> accessed = spans_of(seen, 0);
    const std::vector<Span> pointed = spans_of(seen, 1);
    for (const trace::Access &observed : seen.walk.accesses) {
        Access access = access_of(observed, placed(observed.address, accessed).value(), seen);
        access.variables = variables_of(observed.variables, pointed, seen.filler);
        scene.accesses.push_back(access);
    }
    if (const std::optional<trace::Access> &refused = seen.walk.refused) {
        const Place place = nearest(refused->address, accessed);
        scene.refusal = Refusal{.routine = std::string(refused->function),
                                .write = refused->write,
                                .outside = Outside::room,
                                .buffer = place.buffer,
                                .index = place.index,
                                .room = room};
    }
    list_source(scene, seen);
    return scene;
}

}  // namespace scene
