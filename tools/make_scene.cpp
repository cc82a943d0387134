// What the scenes of a call and of main's run are both made with: each
// access with its line and its variables placed in the buffers, how the walk
// ended, and the lines of 1.cpp that made the accesses.
#include "tools/make_scene.hpp"

#include <algorithm>
#include <limits>

namespace scene {

namespace {

std::ptrdiff_t index_in(const Span &span, std::uintptr_t address)
{
    return static_cast<std::intptr_t>(address) - static_cast<std::intptr_t>(span.first);
}

}  // namespace

std::optional<Place> placed(std::uintptr_t address, const std::vector<Span> &spans)
{
    for (const Span &span : spans) {
        const std::ptrdiff_t index = index_in(span, address);
        if (index >= span.lowest && index <= span.highest) return Place{span.buffer, index};
    }
    return std::nullopt;
}

Place nearest(std::uintptr_t address, const std::vector<Span> &spans)
{
    Place place;
    std::ptrdiff_t distance = std::numeric_limits<std::ptrdiff_t>::max();
    for (const Span &span : spans) {
        const std::ptrdiff_t index = index_in(span, address);
        if ((index < 0 ? -index : index) >= distance) continue;
        distance = index < 0 ? -index : index;
        place = {span.buffer, index};
    }
    return place;
}

namespace {

// Whether each byte of a value two bytes wide or more is the tool's filler,
// which the tool puts in a function's variables as it starts: a variable
// that the code has not set. A one-byte value may be a byte that the code
// read from a room.
bool holds_filler(const debug_info::Value &value, char filler)
{
    if (value.size < 2) return false;
    const std::uint64_t word = value.kind == debug_info::Value::Kind::pointer
                                   ? std::uint64_t{value.address}
                                   : static_cast<std::uint64_t>(value.number);
    for (std::size_t i = 0; i < value.size; ++i)
        if (static_cast<char>(word >> (8 * i)) != filler) return false;
    return true;
}

Variable value_of(const debug_info::Value &value, const std::vector<Span> &spans, char filler)
{
    Variable variable{.name = value.name, .kind = Variable::Kind::not_known, .number = value.number};
    if (holds_filler(value, filler)) {
        variable.kind = Variable::Kind::not_set;
        return variable;
    }
    switch (value.kind) {
    case debug_info::Value::Kind::integer:
        variable.kind = Variable::Kind::integer;
        return variable;
    case debug_info::Value::Kind::character:
        variable.kind = Variable::Kind::character;
        return variable;
    case debug_info::Value::Kind::optimised_out:
        variable.kind = Variable::Kind::optimised_out;
        return variable;
    case debug_info::Value::Kind::not_known:
        return variable;
    case debug_info::Value::Kind::pointer:
        break;
    }
    const std::optional<Place> place = placed(value.address, spans);
    variable.kind = value.address == 0 ? Variable::Kind::null
                    : place            ? Variable::Kind::pointer
                                       : Variable::Kind::outside;
    if (place) {
        variable.buffer = place->buffer;
        variable.index = place->index;
    }
    return variable;
}

}  // namespace

std::vector<Variable>
variables_of(const std::vector<debug_info::Value> &values, const std::vector<Span> &spans, char filler)
{
    std::vector<Variable> variables(values.size());
    std::ranges::transform(values, variables.begin(), [&spans, filler](const debug_info::Value &value) {
        return value_of(value, spans, filler);
    });
    return variables;
}

namespace {

std::string without_indentation(const std::string &line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? "" : line.substr(first);
}

// The line behind the instruction at code, with its text, as the
// observation read them.
std::optional<Line> line_at(const Observation &seen, std::uintptr_t code)
{
    const auto found = seen.lines.find(code);
    if (found == seen.lines.end()) return std::nullopt;
    const debug_info::Line &line = found->second;
    const std::vector<std::string> &lines = seen.files.at(line.file);
    const auto number = static_cast<std::size_t>(line.number);
    return Line{.number = line.number,
                .text = number <= lines.size() ? without_indentation(lines[number - 1]) : "",
                .function = line.function,
                .inlined_into = line.inlined_into};
}

}  // namespace

Access access_of(const trace::Access &access, Place place, const Observation &seen)
{
    const std::optional<Line> line = line_at(seen, access.code);
    return {.write = access.write,
            .buffer = place.buffer,
            .index = place.index,
            .value = access.value,
            .routine = std::string(access.function),
            .function = line && !line->function.empty() ? line->function : std::string(access.function),
            .line = line,
            .code = access.code,
            .call = access.call};
}

Scene started(const Request &request, const Observation &seen)
{
    const trace::Walk &walk = seen.walk;
    Scene scene;
    scene.routine = request.routine;
    scene.c = request.c;
    scene.release = request.release;
    scene.filler = seen.filler;
    scene.ending = walk.too_many   ? Ending::too_many_accesses
                   : walk.too_slow ? Ending::too_slow
                   : walk.refused  ? Ending::refused
                                   : Ending::returned;
    scene.most_milliseconds = walk.limits.most_milliseconds;
    scene.accesses_made = walk.accesses.size();
    scene.length = seen.length;
    scene.pointer = seen.pointer;
    scene.status = seen.status;
    scene.printed = seen.printed;
    return scene;
}

namespace {

// Whether the line heads function name: unindented, naming it before a parenthesis.
bool heads(const std::string &line, const std::string &name)
{
    return !line.empty() && line[0] != ' ' && line[0] != '}' && line.find(name + "(") != std::string::npos;
}

// The numbers of the lines of the function that holds line number, from its
// heading to its closing brace; only number itself when the file does not
// show its heading.
std::vector<int> function_around(const std::vector<std::string> &lines, int number, const std::string &name)
{
    const auto at = [&lines](int n) -> const std::string & { return lines[static_cast<std::size_t>(n - 1)]; };
    int first = number;
    while (first > 1 && !heads(at(first), name)) --first;
    if (!heads(at(first), name)) return {number};
    int last = number;
    while (last < static_cast<int>(lines.size()) && !at(last).starts_with("}")) ++last;
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

}  // namespace

// The functions of 1.cpp that the accesses came from, line by line, as the
// debug information names the file.
void list_source(Scene &scene, const Observation &seen)
{
    std::vector<int> numbers;
    std::vector<std::string> lines;
    for (const Access &access : scene.accesses) {
        const auto found = seen.lines.find(access.code);
        if (found == seen.lines.end()) continue;
        const debug_info::Line &line = found->second;
        if (std::ranges::find(numbers, line.number) != numbers.end()) continue;
        if (scene.source_file.empty()) lines = seen.files.at(scene.source_file = line.file);
        if (line.file != scene.source_file || line.number > static_cast<int>(lines.size())) continue;
        for (const int n : function_around(lines, line.number, line.function))
            if (std::ranges::find(numbers, n) == numbers.end()) numbers.push_back(n);
    }
    // main's run lists main's own code too, whose calls made the accesses.
    const auto main_heading =
        std::ranges::find_if(lines, [](const std::string &line) { return heads(line, "main"); });
    // Through the index's unsigned type, for no cast is to the type it has:
    // a difference of pointers is an int on 32-bit processors.
    const auto main_index = static_cast<std::size_t>(main_heading - lines.begin());
    if (scene.routine == Routine::run && main_heading != lines.end())
        for (const int n : function_around(lines, static_cast<int>(main_index) + 1, "main"))
            if (std::ranges::find(numbers, n) == numbers.end()) numbers.push_back(n);
    std::ranges::sort(numbers);
    for (const int n : numbers) scene.source.push_back({n, lines[static_cast<std::size_t>(n - 1)]});
}

}  // namespace scene
