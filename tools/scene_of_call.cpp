// The scene of a routine's call: the buffers the tool laid out, each with
// its room, and the accesses as trace placed them.
#include "tools/make_scene.hpp"

#include <algorithm>

namespace scene {

namespace {

// A buffer's bytes as the tool laid them out: between two rooms of filler.
Bytes laid_out(const Bytes &bytes, char filler)
{
    Bytes arena(bytes.size() + 2 * trace::room, filler);
    std::ranges::copy(bytes, arena.begin() + trace::room);
    return arena;
}

std::vector<std::string> names_of(Routine routine)
{
    if (routine == Routine::mystrcpy) return {"src", "dst"};
    return {"s"};
}

}  // namespace

Scene of_call(const Request &request, const Observation &seen)
{
    Scene scene = started(request, seen);
    const std::vector<std::string> names = names_of(request.routine);
    for (std::size_t b = 0; b < seen.given.size(); ++b) {
        const Bytes &bytes = seen.given[b];
        const bool destination = request.routine == Routine::mystrcpy && b == 1;
        scene.buffers.push_back(
            {.name = names[b],
             .size = bytes.size(),
             .end = destination ? bytes.size()
                                : static_cast<std::size_t>(std::ranges::find(bytes, '\0') - bytes.begin()),
             .destination = destination,
             .first = -trace::room,
             .before = laid_out(bytes, seen.filler),
             .after = seen.walk.after[b]});
    }
    std::vector<Span> spans;
    for (std::size_t b = 0; b < seen.walk.firsts.size(); ++b)
        spans.push_back({.first = seen.walk.firsts[b],
                         .lowest = -trace::room,
                         .highest = static_cast<std::ptrdiff_t>(seen.given[b].size()) + trace::room});
    for (const trace::Access &observed : seen.walk.accesses) {
        Access access = access_of(observed, seen);
        access.variables = variables_of(observed.variables, spans);
        scene.accesses.push_back(access);
    }
    if (const std::optional<trace::Access> &refused = seen.walk.refused)
        scene.refusal = Refusal{.routine = std::string(refused->function),
                                .write = refused->write,
                                .outside = Outside::room,
                                .buffer = refused->buffer,
                                .index = refused->index};
    list_source(scene, seen);
    return scene;
}

}  // namespace scene
