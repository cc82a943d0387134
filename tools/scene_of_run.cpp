// The scene of main's run. trace records main's accesses by address, for its
// buffers are its own: here the bytes it touched become buffers, runs of
// adjacent addresses, each named after the variable of main's that it starts
// in, where the debug information places one there.
#include "tools/make_scene.hpp"

#include "tools/c_literal.hpp"

#include <algorithm>
#include <utility>

namespace scene {

namespace {

using trace::Walk;

// A run of adjacent addresses that accesses touched: its first and last.
struct Region {
    std::uintptr_t first;
    std::uintptr_t last;
};

// The runs of adjacent addresses that accesses touched, in the addresses' order.
std::vector<Region> regions_of(const std::vector<trace::Access> &accesses)
{
    std::vector<std::uintptr_t> addresses;
    addresses.reserve(accesses.size());
    for (const trace::Access &access : accesses) addresses.push_back(access.address);
    std::ranges::sort(addresses);
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    std::vector<Region> regions;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (i == 0 || addresses[i] != addresses[i - 1] + 1)
            regions.push_back({addresses[i], addresses[i]});
        else
            regions.back().last = addresses[i];
    }
    return regions;
}

std::size_t region_of(const std::vector<Region> &regions, std::uintptr_t address)
{
    return static_cast<std::size_t>(std::ranges::upper_bound(regions, address, {}, &Region::first) -
                                    regions.begin()) -
           1;
}

// The accesses to runs of bytes that some one-byte access touched: those of
// strings. The others go to wide.
std::vector<trace::Access> bytewise(const std::vector<trace::Access> &accesses, Wide &wide)
{
    const std::vector<Region> regions = regions_of(accesses);
    std::vector<bool> by_byte(regions.size(), false);
    for (const trace::Access &access : accesses)
        if (access.width == 1) by_byte[region_of(regions, access.address)] = true;
    std::vector<trace::Access> kept;
    for (const trace::Access &access : accesses) {
        if (by_byte[region_of(regions, access.address)]) {
            kept.push_back(access);
            continue;
        }
        ++(access.write ? wide.written : wide.read);
        if (std::ranges::find(wide.widths, access.width) == wide.widths.end())
            wide.widths.push_back(access.width);
        if (std::ranges::find(wide.routines, access.function) == wide.routines.end())
            wide.routines.emplace_back(access.function);
    }
    std::ranges::sort(wide.widths);
    return kept;
}

bool on_stack(const Walk &walk, std::uintptr_t address)
{
    return address >= walk.stack_begin && address < walk.stack_end;
}

// A variable of main's, where this run of main placed it.
struct Home {
    std::string name;
    std::uintptr_t first;
    std::size_t size;
};

std::size_t home_of(const std::vector<Home> &homes, std::uintptr_t address)
{
    for (std::size_t h = 0; h < homes.size(); ++h)
        if (address >= homes[h].first && address < homes[h].first + homes[h].size) return h;
    return homes.size();
}

// The variable's element that holds address, as C names it, or nothing.
std::string owner_of(const std::vector<Home> &homes, std::uintptr_t address)
{
    const std::size_t home = home_of(homes, address);
    if (home == homes.size()) return "";
    return homes[home].name + "[" + std::to_string(address - homes[home].first) + "]";
}

// How well homes fit the bytes touched on the stack (sorted, each once): the
// runs of them that start at a variable's first byte, then the bytes that
// lie in a variable.
std::pair<std::size_t, std::size_t> fit(const std::vector<Home> &homes,
                                        const std::vector<std::uintptr_t> &stacked)
{
    std::pair<std::size_t, std::size_t> fit{0, 0};
    for (std::size_t i = 0; i < stacked.size(); ++i) {
        const bool starts_run = i == 0 || stacked[i] != stacked[i - 1] + 1;
        if (starts_run && std::ranges::find(homes, stacked[i], &Home::first) != homes.end()) ++fit.first;
        if (home_of(homes, stacked[i]) < homes.size()) ++fit.second;
    }
    return fit;
}

// The variables, placed for a frame whose base is at base.
std::vector<Home> placed(const std::vector<debug_info::Variable> &variables, std::uintptr_t base)
{
    std::vector<Home> homes(variables.size());
    std::ranges::transform(variables, homes.begin(), [base](const debug_info::Variable &variable) {
        return Home{variable.name, base + static_cast<std::uintptr_t>(variable.offset), variable.size};
    });
    return homes;
}

// main's variables, placed where the bytes that the run touched on its stack
// fit them best: the debug information gives each one's offset from the
// frame's base, but not the base, which is a register's value at run time.
std::vector<Home> homes_in_main(const Walk &walk,
                                const std::vector<trace::Access> &accesses,
                                const std::vector<debug_info::Variable> &variables)
{
    std::vector<std::uintptr_t> stacked;
    for (const trace::Access &access : accesses)
        if (on_stack(walk, access.address)) stacked.push_back(access.address);
    std::ranges::sort(stacked);
    stacked.erase(std::unique(stacked.begin(), stacked.end()), stacked.end());
    std::vector<Home> best;
    std::pair<std::size_t, std::size_t> best_fit{0, 0};
    for (const std::uintptr_t address : stacked)
        for (const debug_info::Variable &base_of : variables) {
            const std::vector<Home> homes =
                placed(variables, address - static_cast<std::uintptr_t>(base_of.offset));
            const std::pair<std::size_t, std::size_t> fits = fit(homes, stacked);
            if (fits > best_fit) {
                best_fit = fits;
                best = homes;
            }
        }
    return best;
}

// The buffers of main's run, and where each run of adjacent bytes that it
// touched lies in one. A run that starts in one of main's variables is that
// variable, its indices counted from the variable's first byte; the others
// are named A, B, C in the order main first touched them (until
// name_literals names a literal as one). origins holds each buffer's first
// address.
std::vector<Span> make_buffers(Scene &scene,
                               const Observation &seen,
                               const std::vector<trace::Access> &accesses,
                               const std::vector<Home> &homes,
                               std::vector<std::uintptr_t> &origins)
{
    const std::vector<Region> regions = regions_of(accesses);
    std::vector<Span> spans(regions.size());
    std::vector<bool> made(regions.size(), false);
    std::vector<std::size_t> buffer_of_home(homes.size(), regions.size());
    char letter = 'A';
    for (const trace::Access &observed : accesses) {
        const std::size_t r = region_of(regions, observed.address);
        if (made[r]) continue;
        made[r] = true;
        const Region &region = regions[r];
        const std::size_t home = home_of(homes, region.first);
        const bool named = home < homes.size();
        std::size_t b = named ? buffer_of_home[home] : regions.size();
        if (b == regions.size()) {
            b = scene.buffers.size();
            scene.buffers.push_back(
                {.name = named ? homes[home].name : std::string(1, letter++),
                 .declared = named ? homes[home].size : 0,
                 .past_its_end = named ? owner_of(homes, homes[home].first + homes[home].size) : "",
                 .on_stack = on_stack(seen.walk, region.first)});
            origins.push_back(named ? homes[home].first : region.first);
            if (named) buffer_of_home[home] = b;
        }
        spans[r] = {.buffer = b,
                    .first = origins[b],
                    .lowest = static_cast<std::ptrdiff_t>(region.first - origins[b]),
                    .highest = static_cast<std::ptrdiff_t>(region.last - origins[b])};
    }
    return spans;
}

// Each buffer's bytes. Before: what a byte's first read found, or the
// tool's filler where main wrote it first. After: what the last access
// found or left.
void fill_buffers(Scene &scene)
{
    std::vector<std::vector<bool>> seen(scene.buffers.size());
    for (const Access &access : scene.accesses) {
        Buffer &buffer = scene.buffers[access.buffer];
        const auto index = static_cast<std::size_t>(access.index);
        if (buffer.before.size() <= index) {
            buffer.before.resize(index + 1, scene.filler);
            seen[access.buffer].resize(index + 1, false);
        }
        if (!seen[access.buffer][index]) buffer.before[index] = access.write ? scene.filler : access.value;
        seen[access.buffer][index] = true;
    }
    for (Buffer &buffer : scene.buffers) {
        buffer.size = buffer.end = buffer.before.size();
        buffer.after = buffer.before;
    }
    for (const Access &access : scene.accesses)
        scene.buffers[access.buffer].after[static_cast<std::size_t>(access.index)] = access.value;
}

// A run of bytes off main's stack that main only read, holding a string, is
// a string literal of the program's: it is named as one, by its first
// characters ("   key…"), not by a letter.
void name_literals(Scene &scene)
{
    const std::size_t shown = 6;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        Buffer &buffer = scene.buffers[b];
        const auto terminator = std::ranges::find(buffer.before, '\0');
        if (buffer.on_stack || buffer.declared > 0 || terminator == buffer.before.end() ||
            !scene::touched(scene.accesses, b, true).empty())
            continue;
        const std::string text(buffer.before.begin(), terminator);
        const std::string literal = c_literal::string(text.substr(0, shown));
        buffer.name = text.size() <= shown ? literal : literal.substr(0, literal.size() - 1) + "…\"";
        buffer.literal = true;
    }
}

// Where main's refused access lay, and the element of the buffer whose run
// of bytes it would have extended, if any.
Refusal refusal_of(const Scene &scene, const Walk &walk, const std::vector<std::uintptr_t> &origins)
{
    const trace::Access &access = *walk.refused;
    Refusal refusal{
        .routine = std::string(access.function), .write = access.write, .room = walk.limits.stack_room};
    const auto stack_room = static_cast<std::uintptr_t>(walk.limits.stack_room);
    refusal.outside = walk.unwritten                                   ? Outside::unwritten_stack
                      : access.address >= walk.stack_end + stack_room  ? Outside::above_stack_room
                      : access.address + stack_room < walk.stack_begin ? Outside::below_stack_room
                                                                       : Outside::off_stack;
    std::vector<Span> extended;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b)
        extended.push_back({.buffer = b,
                            .first = origins[b],
                            .lowest = -1,
                            .highest = static_cast<std::ptrdiff_t>(scene.buffers[b].size)});
    if (const std::optional<Place> place = placed(access.address, extended)) {
        refusal.buffer = place->buffer;
        refusal.index = place->index;
    }
    return refusal;
}

// The variables of each access, a pointer placed in the buffer it points
// into, from its first byte to one past its end, as declared or touched.
void place_variables(Scene &scene,
                     const std::vector<trace::Access> &accesses,
                     const std::vector<std::uintptr_t> &origins)
{
    std::vector<Span> spans;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b)
        spans.push_back({.buffer = b,
                         .first = origins[b],
                         .lowest = 0,
                         .highest = static_cast<std::ptrdiff_t>(
                             std::max(scene.buffers[b].size, scene.buffers[b].declared))});
    for (std::size_t a = 0; a < accesses.size(); ++a)
        scene.accesses[a].variables = variables_of(accesses[a].variables, spans, scene.filler);
}

}  // namespace

Scene of_run(const Request &request, const Observation &seen)
{
    Scene scene = started(request, seen);
    scene.calls.assign(seen.walk.calls.begin(), seen.walk.calls.end());
    const std::vector<trace::Access> accesses = bytewise(seen.walk.accesses, scene.wide);
    std::vector<std::uintptr_t> origins;
    const std::vector<Span> spans =
        make_buffers(scene, seen, accesses, homes_in_main(seen.walk, accesses, seen.frame), origins);
    for (const trace::Access &observed : accesses)
        scene.accesses.push_back(access_of(observed, placed(observed.address, spans).value(), seen));
    fill_buffers(scene);
    name_literals(scene);
    place_variables(scene, accesses, origins);
    if (seen.walk.refused) scene.refusal = refusal_of(scene, seen.walk, origins);
    list_source(scene, seen);
    return scene;
}

}  // namespace scene
