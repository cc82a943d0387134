// The explore tool: a routine of 1.cpp, or its main, run on a string of the
// learner's with every byte access of its compiled code recorded (see
// trace.hpp), and drawn one column a byte. Every sentence it prints is made
// from what the run did, so it holds for a faulty copy of 1.cpp too.
#include "tools/explore.hpp"

#include "tools/c_literal.hpp"
#include "tools/debug_info.hpp"
#include "tools/trace.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// page_template: tools/page.html, which the build makes into a string. Its
// script reads the walk from the element that holds the marker WALK_JSON.
#include "page.inc"

namespace {

using trace::Access;
using trace::Bytes;
using trace::room;
using trace::Walk;

// Room for the label and 50 bytes with a room's worth on either side.
constexpr std::size_t longest = 50;
constexpr std::size_t label_width = 22;

const char *const usage =
    "usage: explore [--steps] [--release] [--json] [--html FILE] [--] ROUTINE ARGUMENTS\n"
    "  explore mystrlen STRING       explore mystrlen 'ab\\0cd'\n"
    "  explore mystrcpy STRING       explore mystrcpy key\n"
    "  explore mystrchr STRING CHAR  explore mystrchr 'a=b' =\n"
    "  explore strip STRING          explore strip '  key  '\n"
    "  explore split STRING          explore split 'key = value'\n"
    "  explore run                   main's own run\n"
    "  --steps    every byte read and written, in order    explore --steps strip '  key  '\n"
    "  --release  the optimised build's accesses           explore --release --steps strip ''\n"
    "  --json     the walk as JSON, every access in order   explore --json strip '  key  '\n"
    "  --html FILE  the walk as a page to step through      explore --html strip.html strip '  key  '\n"
    "  --help, -h this help\n"
    "Options go before ROUTINE; -- ends them. What follows ROUTINE is its arguments, as in explore strip -h\n"
    "STRING and CHAR are written as inside a C literal: \\0 \\t \\n \\\\ \\\" \\x41 \\101 \\u00e9 ...\n";

// Arguments that cannot be run; what() says why.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A buffer of the call. Its string ends at its first terminator; the bytes
// after it, up to size, are in the buffer but not in the string. A
// destination is all string, for it holds none yet.
struct Buffer {
    std::string name;
    Bytes bytes;
    std::size_t end = 0;         // the first terminator, or bytes.size() for a destination
    std::size_t declared = 0;    // a variable of main's: its size as declared; else 0
    std::string past_its_end{};  // and what the byte past its end is, when a variable's
};

// One call drawn: its buffers, its walk, and what it returned, in words.
struct Scene {
    std::string title;
    std::vector<Buffer> buffers;
    char filler = '\x7f';
    Walk walk;
    std::string result;  // empty when it was stopped
    std::string filler_meaning = "laid around the buffers as room, never part of a string";
    std::string remark;  // a sentence after the others, on the call's arguments
    bool roomy = true;   // the tool laid the buffers out, with room around them
};

struct Options {
    bool steps = false;
    bool release = false;
    bool json = false;                   // the walk as JSON instead of the drawing
    std::string html;                    // the file to write the walk's page to, or empty
    const Compiled *compiled = nullptr;  // the build that release picks
};

std::string build_name(const Options &options)
{
    return options.release ? "the code as the Release build optimises it"
                           : "the code as written (unoptimised)";
}

std::string plural(std::size_t count, std::string_view noun)
{
    const std::string_view ending = count == 1 ? "" : noun.ends_with("s") ? "es" : "s";
    return std::to_string(count) + " " + std::string(noun) + std::string(ending);
}

// ----- Arguments -----

Bytes read_bytes(std::string_view text)
{
    const c_literal::Read read = c_literal::read(text);
    if (!read.error.empty()) throw Refused(read.error);
    return {read.bytes.begin(), read.bytes.end()};
}

// A string argument and the terminator after it, as a C string literal lays it.
Bytes string_argument(std::string_view text)
{
    Bytes bytes = read_bytes(text);
    if (bytes.size() > longest)
        throw Refused("the string is " + std::to_string(bytes.size()) + " bytes; explore draws at most " +
                      std::to_string(longest));
    bytes.push_back('\0');
    return bytes;
}

char char_argument(std::string_view text)
{
    const Bytes bytes = read_bytes(text);
    if (bytes.size() != 1)
        throw Refused("CHAR must be one byte, as in = or \\xff; " +
                      c_literal::quoted(std::string_view(bytes.data(), bytes.size())) + " is " +
                      plural(bytes.size(), "byte"));
    return bytes.front();
}

std::size_t end_of_string(const Bytes &bytes)
{
    return static_cast<std::size_t>(std::ranges::find(bytes, '\0') - bytes.begin());
}

Buffer string_buffer(std::string name, const Bytes &bytes)
{
    return {std::move(name), bytes, end_of_string(bytes)};
}

// A byte that the argument does not hold, to fill the tool's room with.
char filler_for(const Bytes &bytes)
{
    char filler = '\x7f';
    while (std::ranges::find(bytes, filler) != bytes.end()) --filler;
    return filler;
}

// ----- Reading the buffers after the call -----

// Byte index of buffer b after the call, if the tool laid it out.
std::optional<char> after(const Scene &scene, std::size_t b, std::ptrdiff_t index)
{
    const Bytes &arena = scene.walk.after[b];
    const std::ptrdiff_t at = room + index;
    if (at < 0 || at >= static_cast<std::ptrdiff_t>(arena.size())) return std::nullopt;
    return arena[static_cast<std::size_t>(at)];
}

// The string that starts at index of buffer b after the call, as a literal,
// read no further than the tool's own bytes.
std::string reading(const Scene &scene, std::size_t b, std::ptrdiff_t index)
{
    std::string text;
    for (std::ptrdiff_t i = index;; ++i) {
        const std::optional<char> byte = after(scene, b, i);
        if (!byte) return "no string: it runs on past the tool's bytes with no terminator";
        if (*byte == '\0') return c_literal::quoted(text);
        text += *byte;
    }
}

std::string element(const Buffer &buffer, std::ptrdiff_t index)
{
    return buffer.name + "[" + std::to_string(index) + "]";
}

// Where index lies: in the string, past its terminator, past the buffer, or before it.
std::string place(const Buffer &buffer, std::ptrdiff_t index)
{
    if (index < 0) return "before " + buffer.name + ", in the tool's room";
    if (index >= static_cast<std::ptrdiff_t>(buffer.bytes.size()))
        return "past the end of " + buffer.name + ", in the tool's room";
    if (index > static_cast<std::ptrdiff_t>(buffer.end))
        return "past the terminator, in " + buffer.name + "'s buffer but not in its string";
    return "";
}

// A pointer a routine returned, as an offset into buffer b, in words.
std::string pointer(const Scene &scene, std::size_t b, std::optional<std::ptrdiff_t> index)
{
    const Buffer &buffer = scene.buffers[b];
    if (!index) return "nullptr";
    if (!after(scene, b, *index)) return "a pointer outside every byte the tool laid out";
    const std::string where = place(buffer, *index);
    return buffer.name + " + " + std::to_string(*index) + (where.empty() ? "" : ", " + where);
}

// ----- Drawing -----

// The columns text takes on a terminal: one a character, however many bytes
// UTF-8 gives it.
std::size_t width(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xc0) != 0x80; }));
}

std::string label(std::string_view text)
{
    return std::string(text) + std::string(label_width - std::min(label_width - 1, width(text)), ' ');
}

std::string row(std::string_view name, const std::string &cells, std::string_view note = "")
{
    std::string line = label(name) + cells;
    if (!note.empty()) line += "   " + std::string(note);
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

// The columns drawn: every byte of every buffer, and every byte of the room
// that the call touched.
struct Columns {
    std::ptrdiff_t first = 0;
    std::ptrdiff_t last = 0;
};

Columns columns_of(const Scene &scene)
{
    Columns columns{0, -1};
    for (const Buffer &buffer : scene.buffers)
        columns.last = std::max(columns.last, static_cast<std::ptrdiff_t>(buffer.bytes.size()) - 1);
    for (const Access &access : scene.walk.accesses) {
        columns.first = std::min(columns.first, access.index);
        columns.last = std::max(columns.last, access.index);
    }
    return columns;
}

// A ruler, read down each column: the units of each index, the tens where
// they change (at 0, 10, -10, ...), and above those a minus sign over each
// negative index, when there is one.
std::string indices(Columns columns)
{
    std::string signs;
    std::string tens;
    std::string units;
    for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i) {
        const std::ptrdiff_t size = i < 0 ? -i : i;
        signs += i < 0 ? '-' : ' ';
        tens += size % 10 == 0 && (i >= 0 || size >= 10) ? static_cast<char>('0' + size / 10 % 10) : ' ';
        units += static_cast<char>('0' + size % 10);
    }
    std::string ruler = columns.first < 0 ? row("index", signs) + row("", tens) : row("index", tens);
    return ruler + label("") + units + "\n";
}

// One column a byte: a space as ·, the terminator as ␀, a byte that does not
// print as ¤ (named in hex by notes()), the tool's filler as ░.
std::string glyph(char byte, char filler)
{
    if (byte == filler) return "░";
    if (byte == ' ') return "·";
    if (byte == '\0') return "␀";
    if (c_literal::prints(byte)) return {byte};
    return "¤";
}

// Buffer b's bytes in arena, which holds them between two rooms, one column
// a byte. Main's buffers have no room of the tool's: none is drawn.
std::string bytes_row(const Scene &scene, std::size_t b, const Bytes &arena, Columns columns)
{
    const auto size = static_cast<std::ptrdiff_t>(scene.buffers[b].bytes.size());
    std::string line;
    for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i) {
        const bool drawn = scene.roomy ? i >= -room && i < size + room : i >= 0 && i < size;
        line += drawn ? glyph(arena[static_cast<std::size_t>(room + i)], scene.filler) : " ";
    }
    return line;
}

// The buffer's bytes as laid out, with its room.
Bytes laid_out(const Scene &scene, std::size_t b)
{
    Bytes arena(scene.buffers[b].bytes.size() + 2 * room, scene.filler);
    std::ranges::copy(scene.buffers[b].bytes, arena.begin() + room);
    return arena;
}

// A row of marks under the bytes from first to last, in columns.
std::string marks(Columns columns, std::ptrdiff_t first, std::ptrdiff_t last, std::string_view mark)
{
    std::string line;
    for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i)
        line += i >= first && i <= last ? mark : " ";
    return line;
}

// The bytes of a string's buffer that lie past its terminator, marked.
std::string past_the_terminator(const Scene &scene, std::size_t b, Columns columns)
{
    const Buffer &buffer = scene.buffers[b];
    if (buffer.end + 1 >= buffer.bytes.size()) return "";
    return row("",
               marks(columns,
                     static_cast<std::ptrdiff_t>(buffer.end) + 1,
                     static_cast<std::ptrdiff_t>(buffer.bytes.size()) - 1,
                     "~"),
               "past the terminator: still in the buffer, not in the string");
}

// A destination holds the tool's filler before the call, as the room around
// it does: a row marks where its own bytes are.
std::string destination_bytes(const Scene &scene, std::size_t b, Columns columns)
{
    const Buffer &buffer = scene.buffers[b];
    if (!scene.roomy || buffer.bytes.empty() || buffer.end != buffer.bytes.size()) return "";
    return row("",
               marks(columns, 0, static_cast<std::ptrdiff_t>(buffer.bytes.size()) - 1, "="),
               buffer.name + "'s " + plural(buffer.bytes.size(), "byte") +
                   ", the tool's room on either side");
}

// The bytes of buffer b that the call read, or wrote: sorted, each once.
std::vector<std::ptrdiff_t> touched(const Scene &scene, std::size_t b, bool write)
{
    std::vector<std::ptrdiff_t> bytes;
    for (const Access &access : scene.walk.accesses)
        if (access.buffer == b && access.write == write) bytes.push_back(access.index);
    std::ranges::sort(bytes);
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    return bytes;
}

std::string before_rows(const Scene &scene, Columns columns)
{
    std::string rows;
    const bool changed_any = std::ranges::any_of(scene.walk.accesses, &Access::write);
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const std::string name = scene.buffers[b].name + (changed_any ? " before" : "");
        rows += row(name, bytes_row(scene, b, laid_out(scene, b), columns)) +
                past_the_terminator(scene, b, columns) + destination_bytes(scene, b, columns);
    }
    return rows;
}

// Under each buffer's bytes, a mark for each byte the call read.
std::string read_rows(const Scene &scene, Columns columns)
{
    std::string rows;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const std::vector<std::ptrdiff_t> read = touched(scene, b, false);
        if (read.empty()) continue;
        std::string line;
        for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i)
            line += std::ranges::binary_search(read, i) ? '^' : ' ';
        rows += row("read in " + scene.buffers[b].name, line);
    }
    return rows;
}

std::string after_rows(const Scene &scene, Columns columns)
{
    std::string rows;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        if (!touched(scene, b, true).empty())
            rows += row(scene.buffers[b].name + " after", bytes_row(scene, b, scene.walk.after[b], columns));
    }
    return rows;
}

// ----- The walk, as rows -----

// A run of accesses that repeats: `period` accesses, made `turns` times, each
// turn `step` bytes on from the one before (-1, 0 or 1).
struct Block {
    std::size_t period;
    std::size_t turns;
    std::ptrdiff_t step;
};

// Made by the same instruction, so by the same line of the same loop.
bool same_kind(const Access &a, const Access &b)
{
    return a.write == b.write && a.buffer == b.buffer && a.code == b.code;
}

// How many turns of period accesses, step bytes apart, start at first.
std::size_t
turns_of(const std::vector<Access> &accesses, std::size_t first, std::size_t period, std::ptrdiff_t step)
{
    std::size_t turns = 1;
    while (first + (turns + 1) * period <= accesses.size()) {
        for (std::size_t k = 0; k < period; ++k) {
            const Access &was = accesses[first + k];
            const Access &is = accesses[first + turns * period + k];
            if (!same_kind(was, is) || is.index != was.index + static_cast<std::ptrdiff_t>(turns) * step)
                return turns;
        }
        ++turns;
    }
    return turns;
}

// The longest repeating run at first: a loop's turns drawn as the rows of one.
Block block_at(const std::vector<Access> &accesses, std::size_t first)
{
    Block best{1, 1, 0};
    for (std::size_t period = 1; period <= 4; ++period) {
        for (const std::ptrdiff_t step : {1, -1, 0}) {
            const std::size_t turns = turns_of(accesses, first, period, step);
            if (period > 1 && turns < 2) continue;
            if (period * turns > best.period * best.turns) best = {period, turns, step};
        }
    }
    return best;
}

// The bytes a run read or wrote: a walk along a buffer as the string it
// went over, cut to a line; the same byte, again and again, as a character
// each time.
std::string values_of(const std::vector<Access> &run, std::ptrdiff_t step)
{
    std::string values;
    for (const Access &access : run) values += access.value;
    if (run.size() == 1) return c_literal::character(values[0]);
    if (step != 0) return c_literal::quoted(values);
    if (std::ranges::count(values, values[0]) == static_cast<std::ptrdiff_t>(values.size()))
        return c_literal::character(values[0]) + " each time";
    std::string shown;
    const std::size_t most = 8;
    for (std::size_t i = 0; i < std::min(values.size(), most); ++i)
        shown += (i == 0 ? "" : ", ") + c_literal::character(values[i]);
    return shown + (values.size() > most ? ", ..." : "");
}

// Where the turns went, and the bytes read or written, in order.
std::string run_note(const Scene &scene, const std::vector<Access> &run, std::ptrdiff_t step)
{
    const Buffer &buffer = scene.buffers[run.front().buffer];
    std::string where = element(buffer, run.front().index);
    if (run.size() > 1 && step == 0) where += ", " + std::to_string(run.size()) + " times";
    if (run.size() > 1 && step != 0)
        where += (step > 0 ? " to " : " down to ") + element(buffer, run.back().index);
    return where + (run.front().write ? " = " : ": ") + values_of(run, step);
}

// The marks of a run: its path, > or < on the way and ^ where it ended.
std::string run_marks(Columns columns, const std::vector<Access> &run)
{
    std::string line;
    for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i) {
        const bool visited =
            std::ranges::any_of(run, [i](const Access &access) { return access.index == i; });
        if (!visited)
            line += ' ';
        else if (i == run.back().index)
            line += '^';
        else
            line += run.back().index > i ? '>' : '<';
    }
    return line;
}

// The function whose source made the access: in an optimised build, the
// one inlined where the debug information says so.
std::string source_function(const Access &access)
{
    const std::optional<debug_info::Line> line = debug_info::line_at(access.code);
    return line && !line->function.empty() ? line->function : std::string(access.function);
}

std::string run_label(const Scene &scene, const Access &access)
{
    return source_function(access) + (access.write ? " writes " : " reads ") +
           scene.buffers[access.buffer].name;
}

// The line of 1.cpp that made the access, its number and its text, or
// nothing when the debug information does not say.
std::string line_heading(const Access &access)
{
    const std::optional<debug_info::Line> line = debug_info::line_at(access.code);
    if (!line) return "";
    std::string heading = "line " + std::to_string(line->number);
    if (!line->inlined_into.empty()) heading += ", " + line->function + " inlined into " + line->inlined_into;
    return heading + ": " + line->text + "\n";
}

std::string step_rows(const Scene &scene, Columns columns)
{
    const std::vector<Access> &accesses = scene.walk.accesses;
    std::string rows;
    std::string line;  // the heading of the line that made the last row
    // Each row under the line that made it, said when it changes.
    const auto under_its_line = [&line](const Access &access, std::string_view bracket) {
        const std::string heading = line_heading(access);
        if (heading.empty() || heading == line) return std::string();
        line = heading;
        return std::string(bracket) + heading;
    };
    for (std::size_t first = 0; first < accesses.size();) {
        const Block block = block_at(accesses, first);
        rows += under_its_line(accesses[first], "");
        if (block.period > 1)
            rows += row("┌ " + std::to_string(block.turns) + " turns of these " +
                            std::to_string(block.period) + ", in order:",
                        "");
        for (std::size_t k = 0; k < block.period; ++k) {
            std::vector<Access> run;
            for (std::size_t turn = 0; turn < block.turns; ++turn)
                run.push_back(accesses[first + turn * block.period + k]);
            const std::string bracket = block.period == 1 ? "" : k + 1 == block.period ? "└ " : "│ ";
            rows += under_its_line(run.front(), block.period == 1 ? "" : "│ ");
            rows += row(bracket + run_label(scene, run.front()),
                        run_marks(columns, run),
                        run_note(scene, run, block.step));
        }
        first += block.period * block.turns;
    }
    return rows;
}

// ----- Sentences -----

// Items as a sentence lists them: a, b and c.
std::string listed(const std::vector<std::string> &items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// Indices as C writes them: s[0] to s[2], s[5] and s[7].
std::string ranges(const Buffer &buffer, const std::vector<std::ptrdiff_t> &sorted)
{
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        parts.push_back(element(buffer, sorted[i]) + (j == i ? "" : " to " + element(buffer, sorted[j])));
        i = j + 1;
    }
    return listed(parts);
}

// The places of a buffer, as place() names them: its string first, then
// those outside it in the order of their indices.
std::vector<std::string> places(const Buffer &buffer)
{
    const auto size = static_cast<std::ptrdiff_t>(buffer.bytes.size());
    return {"",
            place(buffer, -1),
            place(buffer, static_cast<std::ptrdiff_t>(buffer.end) + 1),
            place(buffer, size)};
}

// What the call read, or wrote, of buffer b in one place: each place is
// counted apart, so that a count says what its noun names.
std::string touched_in(const Scene &scene, std::size_t b, bool write, const std::string &where)
{
    const Buffer &buffer = scene.buffers[b];
    std::vector<std::ptrdiff_t> bytes;
    std::size_t accesses = 0;
    for (const Access &access : scene.walk.accesses) {
        if (access.buffer != b || access.write != write || place(buffer, access.index) != where) continue;
        bytes.push_back(access.index);
        ++accesses;
    }
    std::ranges::sort(bytes);
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    if (bytes.empty()) return "";
    std::string text = std::string(write ? "It wrote " : "It read ") + plural(bytes.size(), "byte") +
                       (where.empty() ? " of " + buffer.name : " " + where) + ": " + ranges(buffer, bytes);
    if (accesses != bytes.size()) text += ", " + plural(accesses, write ? "write" : "read") + " in all";
    return text + ".\n";
}

// What the call read and wrote, buffer by buffer and place by place.
std::string summary(const Scene &scene)
{
    std::string text;
    for (const bool write : {false, true})
        for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
            std::vector<std::string> done;
            for (const std::string &where : places(scene.buffers[b])) {
                if (std::ranges::find(done, where) != done.end()) continue;
                done.push_back(where);
                text += touched_in(scene, b, write, where);
            }
        }
    if (scene.walk.accesses.empty())
        text += "It touched no byte.\n";
    else if (std::ranges::none_of(scene.walk.accesses, &Access::write))
        text += "It wrote nothing.\n";
    return text;
}

// The processor time a call may take, and the accesses it made in it.
std::string time_limit(const Walk &walk)
{
    return std::to_string(trace::most_milliseconds) + " ms of processor time and " +
           plural(walk.accesses.size(), "access");
}

std::string stopped(const Scene &scene)
{
    const Walk &walk = scene.walk;
    if (walk.too_many)
        return "stopped: after " + plural(walk.accesses.size(), "access") + ", " +
               std::string(walk.accesses.empty() ? "" : walk.accesses.back().function) +
               " had not returned, so the tool ended the call\n";
    if (walk.too_slow)
        return "stopped: after " + time_limit(walk) + ", " + scene.title.substr(0, scene.title.find('(')) +
               " had not returned, so the tool ended the call\n";
    if (!walk.refused) return "";
    const Access &access = *walk.refused;
    std::string where = "a byte outside every buffer the tool laid out";
    std::ptrdiff_t nearest = std::numeric_limits<std::ptrdiff_t>::max();
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const auto first =
            static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(scene.walk.after[b].data())) + room;
        const std::ptrdiff_t index = static_cast<std::intptr_t>(access.address) - first;
        const std::ptrdiff_t distance = index < 0 ? -index : index;
        if (distance < nearest) {
            nearest = distance;
            where = element(scene.buffers[b], index) + ", beyond the tool's " + std::to_string(room) +
                    " bytes of room " + (index < 0 ? "before " : "after ") + scene.buffers[b].name;
        }
    }
    return "stopped: " + std::string(access.function) + " was about to " +
           (access.write ? "write " : "read ") + where +
           ", so the tool ended the call there; it never returned\n";
}

// The hex names of the bytes drawn as ¤, one a line.
std::string notes(const Scene &scene)
{
    std::string lines;
    for (const Buffer &buffer : scene.buffers)
        for (std::size_t i = 0; i < buffer.bytes.size(); ++i) {
            const char byte = buffer.bytes[i];
            if (byte == ' ' || byte == '\0' || byte == scene.filler || c_literal::prints(byte)) continue;
            lines += "¤ " + element(buffer, static_cast<std::ptrdiff_t>(i)) + " is the byte 0x" +
                     c_literal::hex(byte) + " (" + c_literal::character(byte) + ")\n";
        }
    return lines;
}

// What the marks of the drawing stand for, those it uses.
std::string legend(std::string_view drawing, const Scene &scene, bool steps)
{
    const std::string_view caret =
        steps ? "where a run of accesses ended, > and < the way it went" : "a byte that was read";
    const std::string filler_meaning =
        "the tool's own byte 0x" + c_literal::hex(scene.filler) + ", " + scene.filler_meaning;
    const std::string_view entries[][2] = {
        {"·", "a space"},
        {"␀", "the terminator, the byte 0 (not the character '0')"},
        {"¤", "a byte that does not print"},
        {"░", filler_meaning},
        {"^", caret},
    };
    std::string line;
    for (const auto &[mark, meaning] : entries) {
        if (drawing.find(mark) == std::string_view::npos) continue;
        line += (line.empty() ? "legend: " : "; ") + std::string(mark) + " " + std::string(meaning);
    }
    return line + "\n";
}

// ----- The walk as JSON, and as a page to step through -----

// Text as a JSON string. <, > and & are escaped too, so that the page can
// hold the JSON inside its script element.
std::string json_string(std::string_view text)
{
    std::string json = "\"";
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            json += std::string("\\") + c;
        else if (code < 0x20 || c == '<' || c == '>' || c == '&')
            json += "\\u00" + c_literal::hex(c);
        else
            json += c;
    }
    return json + "\"";
}

// Bytes first to last of a buffer's arena (indices from its first byte), as numbers.
std::string json_bytes(const Bytes &arena, std::ptrdiff_t first, std::ptrdiff_t last)
{
    std::string json = "[";
    for (std::ptrdiff_t i = first; i <= last; ++i)
        json += (i == first ? "" : ",") +
                std::to_string(static_cast<unsigned char>(arena[static_cast<std::size_t>(room + i)]));
    return json + "]";
}

// A buffer before and after the call: with the tool's room around it when
// the tool laid it out, its own bytes alone when not (main's).
std::string json_buffer(const Scene &scene, std::size_t b)
{
    const Buffer &buffer = scene.buffers[b];
    const auto size = static_cast<std::ptrdiff_t>(buffer.bytes.size());
    const std::ptrdiff_t first = scene.roomy ? -room : 0;
    const std::ptrdiff_t last = scene.roomy ? size + room - 1 : size - 1;
    return "{\"name\":" + json_string(buffer.name) + ",\"first\":" + std::to_string(first) +
           ",\"size\":" + std::to_string(size) + ",\"end\":" + std::to_string(buffer.end) +
           ",\"room\":" + (scene.roomy ? "true" : "false") +
           ",\"before\":" + json_bytes(laid_out(scene, b), first, last) +
           ",\"after\":" + json_bytes(scene.walk.after[b], first, last) + "}";
}

std::string json_access(const Scene &scene, const Access &access)
{
    const std::optional<debug_info::Line> line = debug_info::line_at(access.code);
    return "{\"function\":" + json_string(source_function(access)) +
           ",\"line\":" + (line ? std::to_string(line->number) : "null") +
           ",\"text\":" + json_string(line ? line->text : "") +
           ",\"buffer\":" + std::to_string(access.buffer) +
           ",\"name\":" + json_string(scene.buffers[access.buffer].name) +
           ",\"index\":" + std::to_string(access.index) +
           ",\"value\":" + std::to_string(static_cast<unsigned char>(access.value)) +
           ",\"character\":" + json_string(c_literal::character(access.value)) + ",\"kind\":\"" +
           (access.write ? "write" : "read") + "\"}";
}

// The lines of a file, or none when it cannot be read.
std::vector<std::string> lines_of(const std::string &path)
{
    std::vector<std::string> lines;
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return lines;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    static_cast<void>(std::fclose(file));
    return lines;
}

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

// The functions of 1.cpp that the call's accesses came from, line by line,
// as the debug information names the file.
std::string json_source(const Scene &scene)
{
    std::string file;
    std::vector<int> numbers;
    std::vector<std::string> lines;
    for (const Access &access : scene.walk.accesses) {
        const std::optional<debug_info::Line> line = debug_info::line_at(access.code);
        if (!line || std::ranges::find(numbers, line->number) != numbers.end()) continue;
        if (file.empty()) lines = lines_of(file = line->file);
        if (line->file != file || line->number > static_cast<int>(lines.size())) continue;
        for (const int n : function_around(lines, line->number, line->function))
            if (std::ranges::find(numbers, n) == numbers.end()) numbers.push_back(n);
    }
    std::ranges::sort(numbers);
    std::string json = "{\"file\":" + json_string(file) + ",\"lines\":[";
    for (const int n : numbers)
        json += (n == numbers.front() ? "" : ",") + std::string("{\"number\":") + std::to_string(n) +
                ",\"text\":" + json_string(lines[static_cast<std::size_t>(n - 1)]) + "}";
    return json + "]}";
}

// The scene that the terminal draws, as JSON: see CONTRIBUTING.md.
std::string json_scene(const Scene &scene,
                       const Options &options,
                       bool returned,
                       const std::string &outcome,
                       const std::string &summary_text)
{
    const Columns columns = columns_of(scene);
    std::string buffers;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b)
        buffers += (b == 0 ? "" : ",") + json_buffer(scene, b);
    std::string accesses;
    for (const Access &access : scene.walk.accesses)
        accesses += (accesses.empty() ? "" : ",\n") + json_access(scene, access);
    return "{\"title\":" + json_string(scene.title) + ",\"build\":" + json_string(build_name(options)) +
           ",\"filler\":" + std::to_string(static_cast<unsigned char>(scene.filler)) +
           ",\"columns\":{\"first\":" + std::to_string(columns.first) +
           ",\"last\":" + std::to_string(columns.last) + "},\n\"source\":" + json_source(scene) +
           ",\n\"buffers\":[" + buffers + "],\n\"accesses\":[\n" + accesses +
           "],\n\"outcome\":{\"returned\":" + (returned ? "true" : "false") +
           ",\"sentences\":" + json_string(outcome) + ",\"summary\":" + json_string(summary_text) + "}}\n";
}

void write_page(const std::string &path, const std::string &json)
{
    const std::string_view marker = "WALK_JSON";
    std::string page(page_template);
    page.replace(page.find(marker), marker.size(), json);
    std::FILE *file = std::fopen(path.c_str(), "w");
    const bool written = file != nullptr && std::fputs(page.c_str(), file) >= 0;
    if (file == nullptr || std::fclose(file) != 0 || !written)
        throw Refused("cannot write the page to " + c_literal::quoted(path));
}

// The drawing, or the walk as JSON; the page written first when asked for.
std::string walk_or_drawing(const Scene &scene,
                            const Options &options,
                            const std::string &drawing,
                            bool returned,
                            const std::string &outcome,
                            const std::string &summary_text)
{
    if (!options.json && options.html.empty()) return drawing;
    const std::string json = json_scene(scene, options, returned, outcome, summary_text);
    if (!options.html.empty()) write_page(options.html, json);
    return options.json ? json : drawing;
}

std::string render(const Scene &scene, const Options &options)
{
    const Columns columns = columns_of(scene);
    std::string drawing = scene.title + ", " +
                          (options.steps ? "every byte it read and wrote, in order: " : "") +
                          build_name(options) + "\n\n" + indices(columns) + before_rows(scene, columns);
    drawing += options.steps ? step_rows(scene, columns) : read_rows(scene, columns);
    drawing += after_rows(scene, columns) + "\n";
    const std::string outcome = scene.result.empty() ? stopped(scene) : scene.result;
    const std::string summary_text = summary(scene) + notes(scene) + scene.remark;
    drawing += outcome + summary_text;
    drawing += "\n" + legend(drawing, scene, options.steps);
    return walk_or_drawing(scene, options, drawing, !scene.result.empty(), outcome, summary_text);
}

// ----- The routines -----

// The index in the buffer at first that p points to, or nothing for nullptr.
std::optional<std::ptrdiff_t> index_of(const char *p, const char *first)
{
    if (p == nullptr) return std::nullopt;
    return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(p)) -
           static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(first));
}

// A call's scene, its filler a byte that neither its buffers nor its other
// arguments hold.
Scene scene_of(std::string title, std::vector<Buffer> buffers, const Bytes &other_arguments = {})
{
    Bytes all = other_arguments;
    for (const Buffer &buffer : buffers) all.insert(all.end(), buffer.bytes.begin(), buffer.bytes.end());
    Scene scene;
    scene.title = std::move(title);
    scene.buffers = std::move(buffers);
    scene.filler = filler_for(all);
    return scene;
}

void record(Scene &scene,
            const Options &options,
            const std::function<void(const std::vector<char *> &)> &call)
{
    std::vector<Bytes> bytes;
    for (const Buffer &buffer : scene.buffers) bytes.push_back(buffer.bytes);
    scene.walk = trace::record(*options.compiled, bytes, scene.filler, call);
}

bool finished(const Scene &scene)
{
    return !scene.walk.refused && !scene.walk.too_many && !scene.walk.too_slow;
}

std::string draw_mystrlen(const Bytes &s, const Options &options)
{
    Scene scene = scene_of("mystrlen(s)", {string_buffer("s", s)});
    std::int32_t length = 0;
    record(scene, options, [&](const std::vector<char *> &b) { length = options.compiled->length(b[0]); });
    if (finished(scene)) scene.result = "mystrlen returned " + std::to_string(length) + ".\n";
    return render(scene, options);
}

std::string draw_mystrcpy(const Bytes &src, const Options &options)
{
    const Bytes source(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(end_of_string(src)) + 1);
    Scene scene = scene_of("mystrcpy(dst, src)", {string_buffer("src", src), {"dst", {}, 0}});
    scene.buffers[1] = {"dst", Bytes(source.size(), scene.filler), source.size()};
    scene.filler_meaning = "laid around the buffers as room and put in dst before the call";
    record(scene, options, [&](const std::vector<char *> &b) { options.compiled->copy(b[1], b[0]); });
    if (!finished(scene)) return render(scene, options);
    const Bytes &dst = scene.walk.after[1];
    const auto first = dst.begin() + room;
    const auto terminator = std::find(first, first + static_cast<std::ptrdiff_t>(source.size()), '\0');
    const std::string dst_size = plural(source.size(), "byte");
    if (terminator == first + static_cast<std::ptrdiff_t>(source.size()))
        scene.result = "mystrcpy returned. dst holds no terminator in its " + dst_size +
                       ": read as a string, it runs on past its end.\n";
    else
        scene.result = "mystrcpy returned. dst, the " + dst_size +
                       " that src's length and a terminator take, now reads " +
                       c_literal::quoted(std::string(first, terminator)) + ".\n";
    return render(scene, options);
}

std::string signedness(char c)
{
    if (static_cast<unsigned char>(c) < 0x80) return "";
    const char *const kind = std::numeric_limits<char>::is_signed ? "signed" : "unsigned";
    return "As a plain char, c is " + std::to_string(int{c}) + " here, because char is " + kind +
           " on this machine.\n";
}

std::string draw_mystrchr(const Bytes &s, char c, const Options &options)
{
    Scene scene =
        scene_of("mystrchr(s, c) with c = " + c_literal::character(c) + ", the byte 0x" + c_literal::hex(c),
                 {string_buffer("s", s)},
                 {c});
    scene.remark = signedness(c);
    std::optional<std::ptrdiff_t> found;
    record(scene, options, [&](const std::vector<char *> &b) {
        found = index_of(options.compiled->search(b[0], c), b[0]);
    });
    if (finished(scene)) {
        scene.result = "mystrchr returned " + pointer(scene, 0, found);
        const std::optional<char> byte = found ? after(scene, 0, *found) : std::nullopt;
        if (byte) scene.result += ", where " + c_literal::character(*byte) + " is";
        scene.result += ".\n";
    }
    return render(scene, options);
}

// strip and split: a routine that returns a pointer into s.
std::string draw_cut(std::string_view name,
                     const Bytes &s,
                     const Options &options,
                     char *(*call)(const Compiled &, char *))
{
    Scene scene = scene_of(std::string(name), {string_buffer("s", s)});
    std::optional<std::ptrdiff_t> result;
    record(scene, options, [&](const std::vector<char *> &b) {
        result = index_of(call(*options.compiled, b[0]), b[0]);
    });
    if (!finished(scene)) return render(scene, options);
    const std::string routine(name.substr(0, name.find('(')));
    scene.result = routine + " returned " + pointer(scene, 0, result);
    if (result && after(scene, 0, *result)) scene.result += ", which reads " + reading(scene, 0, *result);
    scene.result += "; s now reads " + reading(scene, 0, 0) + ".\n";
    return render(scene, options);
}

std::string draw_strip(const Bytes &s, const Options &options)
{
    return draw_cut(
        "strip(s)", s, options, [](const Compiled &compiled, char *text) { return compiled.trim(text); });
}

std::string draw_split(const Bytes &s, const Options &options)
{
    return draw_cut("split(s, '=')", s, options, [](const Compiled &compiled, char *text) {
        return compiled.split(text, '=');
    });
}

// ----- main's own run -----

// What main printed to standard output, caught in a file of its own while
// this lives, and standard output given back after.
class CapturedOutput {
public:
    CapturedOutput()
    {
        if (file_ == nullptr || saved_ < 0 || std::fflush(stdout) != 0 ||
            dup2(fileno(file_), STDOUT_FILENO) < 0) {
            give_back();
            throw Refused("cannot catch main's output");
        }
    }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;
    ~CapturedOutput() { give_back(); }

    std::string text()
    {
        static_cast<void>(std::fflush(stdout));
        std::rewind(file_);
        std::string text;
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
        return text;
    }

private:
    void give_back()
    {
        static_cast<void>(std::fflush(stdout));
        if (saved_ >= 0) {
            static_cast<void>(dup2(saved_, STDOUT_FILENO));
            close(saved_);
        }
        if (file_ != nullptr) static_cast<void>(std::fclose(file_));
        saved_ = -1;
        file_ = nullptr;
    }

    std::FILE *file_ = std::tmpfile();
    int saved_ = dup(STDOUT_FILENO);
};

// The starts of the runs of adjacent addresses that accesses touched.
std::vector<std::uintptr_t> region_starts(const std::vector<Access> &accesses)
{
    std::vector<std::uintptr_t> addresses;
    addresses.reserve(accesses.size());
    for (const Access &access : accesses) addresses.push_back(access.address);
    std::ranges::sort(addresses);
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    std::vector<std::uintptr_t> starts;
    for (std::size_t i = 0; i < addresses.size(); ++i)
        if (i == 0 || addresses[i] != addresses[i - 1] + 1) starts.push_back(addresses[i]);
    return starts;
}

std::size_t region_of(const std::vector<std::uintptr_t> &starts, const Access &access)
{
    return static_cast<std::size_t>(std::ranges::upper_bound(starts, access.address) - starts.begin()) - 1;
}

// What the wide accesses were: by whom, how many bytes, how many at a time.
std::string not_drawn(const std::vector<Access> &wide)
{
    std::size_t loads = 0;
    std::size_t stores = 0;
    std::vector<std::size_t> widths;
    std::vector<std::string> functions;
    for (const Access &access : wide) {
        ++(access.write ? stores : loads);
        if (std::ranges::find(widths, access.width) == widths.end()) widths.push_back(access.width);
        if (std::ranges::find(functions, access.function) == functions.end())
            functions.emplace_back(access.function);
    }
    std::ranges::sort(widths);
    std::vector<std::string> sizes(widths.size());
    std::ranges::transform(widths, sizes.begin(), [](std::size_t width) { return std::to_string(width); });
    const std::string read = loads == 0 ? "" : plural(loads, "byte") + " read";
    const std::string written = stores == 0 ? "" : plural(stores, "byte") + " written";
    return "Not drawn: " + read + (loads > 0 && stores > 0 ? " and " : "") + written + " by " +
           listed(functions) + ", " + listed(sizes) +
           " bytes at a time. The drawing shows the runs of bytes read or written one byte "
           "at a time, as a string's are; no byte of these was.\n";
}

// Takes out of the walk the runs of bytes that no one-byte access touched,
// such as the pointer stdout, which are no part of a string; says what they were.
std::string set_aside_wide(Scene &scene)
{
    const std::vector<std::uintptr_t> starts = region_starts(scene.walk.accesses);
    std::vector<bool> bytewise(starts.size(), false);
    for (const Access &access : scene.walk.accesses)
        if (access.width == 1) bytewise[region_of(starts, access)] = true;
    std::vector<Access> wide;
    for (const Access &access : scene.walk.accesses)
        if (!bytewise[region_of(starts, access)]) wide.push_back(access);
    std::erase_if(scene.walk.accesses,
                  [&](const Access &access) { return !bytewise[region_of(starts, access)]; });
    return wide.empty() ? "" : not_drawn(wide);
}

bool on_stack(const Walk &walk, const Access &access)
{
    return access.address >= walk.stack_begin && access.address < walk.stack_end;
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
std::vector<Home> homes_in_main(const Scene &scene, const Compiled &compiled)
{
    const std::vector<debug_info::Variable> variables =
        debug_info::variables_of(reinterpret_cast<std::uintptr_t>(compiled.run));
    std::vector<std::uintptr_t> stacked;
    for (const Access &access : scene.walk.accesses)
        if (on_stack(scene.walk, access)) stacked.push_back(access.address);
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

// The bytes main touched, grouped into runs of adjacent addresses. A run
// that starts in one of main's variables is drawn as that variable, its
// indices counted from the variable's first byte; the others as buffers
// named A, B, C in the order main first touched them.
void place_in_regions(Scene &scene, const Compiled &compiled)
{
    const std::vector<std::uintptr_t> starts = region_starts(scene.walk.accesses);
    const std::vector<Home> homes = homes_in_main(scene, compiled);
    std::vector<std::size_t> buffer_of_region(starts.size(), starts.size());
    std::vector<std::uintptr_t> origin(starts.size(), 0);
    std::vector<std::size_t> buffer_of_home(homes.size(), starts.size());
    char letter = 'A';
    for (Access &access : scene.walk.accesses) {
        const std::size_t region = region_of(starts, access);
        if (buffer_of_region[region] == starts.size()) {
            const std::size_t home = home_of(homes, starts[region]);
            const bool named = home < homes.size();
            origin[region] = named ? homes[home].first : starts[region];
            if (named && buffer_of_home[home] < starts.size()) {
                buffer_of_region[region] = buffer_of_home[home];
            } else {
                buffer_of_region[region] = scene.buffers.size();
                scene.buffers.push_back({named ? homes[home].name : std::string(1, letter++),
                                         {},
                                         0,
                                         named ? homes[home].size : 0,
                                         named ? owner_of(homes, homes[home].first + homes[home].size) : ""});
                if (named) buffer_of_home[home] = buffer_of_region[region];
            }
        }
        access.buffer = buffer_of_region[region];
        access.index = static_cast<std::ptrdiff_t>(access.address - origin[region]);
    }
    scene.walk.after.assign(scene.buffers.size(), {});
    for (Buffer &buffer : scene.buffers) buffer.bytes.clear();
    // Before: what a byte's first read found, or the tool's filler where main
    // wrote it first. After: what the last access found or left.
    std::vector<std::vector<bool>> seen(scene.buffers.size());
    for (const Access &access : scene.walk.accesses) {
        Buffer &buffer = scene.buffers[access.buffer];
        const auto index = static_cast<std::size_t>(access.index);
        if (buffer.bytes.size() <= index) {
            buffer.bytes.resize(index + 1, scene.filler);
            seen[access.buffer].resize(index + 1, false);
        }
        if (!seen[access.buffer][index]) buffer.bytes[index] = access.write ? scene.filler : access.value;
        seen[access.buffer][index] = true;
    }
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        scene.buffers[b].end = scene.buffers[b].bytes.size();
        scene.walk.after[b] = laid_out(scene, b);
    }
    for (const Access &access : scene.walk.accesses)
        scene.walk.after[access.buffer][static_cast<std::size_t>(room + access.index)] = access.value;
}

// The refused access as an element of the run of bytes it would have
// extended, or nothing when it extends none.
std::optional<std::string> element_next_to(const Scene &scene, std::uintptr_t address)
{
    for (const Access &access : scene.walk.accesses) {
        const Buffer &buffer = scene.buffers[access.buffer];
        const std::uintptr_t first = access.address - static_cast<std::uintptr_t>(access.index);
        if (address + 1 >= first && address <= first + buffer.bytes.size())
            return element(buffer, static_cast<std::ptrdiff_t>(address - first));
    }
    return std::nullopt;
}

// Where main's refused access lay, from its stack.
std::string outside_main(const Scene &scene, const Access &access)
{
    const Walk &walk = scene.walk;
    if (walk.unwritten && access.write)
        return "a byte of main's stack that neither main's code nor the tool wrote: the machine's own, such "
               "as a return address, without which main cannot return";
    if (walk.unwritten)
        return "a byte of main's stack that neither main's code nor the tool wrote: the machine's own, such "
               "as a return address, which differs from run to run";
    const auto stack_room = static_cast<std::uintptr_t>(trace::stack_room);
    if (access.address >= walk.stack_end + stack_room)
        return "a byte beyond the tool's " + plural(stack_room, "byte") + " of room above main's stack";
    if (access.address + stack_room < walk.stack_begin)
        return "a byte beyond the tool's " + plural(stack_room, "byte") + " of room below main's stack";
    return access.write ? "a byte outside main's stack, which only its stack may write"
                        : "a byte outside main's stack and the program's own memory";
}

std::string stopped_in_main(const Scene &scene)
{
    const Walk &walk = scene.walk;
    if (walk.too_many)
        return "stopped: after " + plural(walk.accesses.size(), "access") +
               ", main had not returned, so the tool ended the run\n";
    if (walk.too_slow)
        return "stopped: after " + time_limit(walk) + ", main had not returned, so the tool ended the run\n";
    if (!walk.refused) return "";
    const Access &access = *walk.refused;
    const std::optional<std::string> next_to = element_next_to(scene, access.address);
    return "stopped: " + std::string(access.function) + " was about to " +
           (access.write ? "write " : "read ") + (next_to ? *next_to + ", " : "") +
           outside_main(scene, access) + ", so the tool ended the run there; main never returned\n";
}

// What a variable of main's holds, as declared, and what main touched of it
// and past its end.
std::string variable_key(const Scene &scene, std::size_t b)
{
    const Buffer &buffer = scene.buffers[b];
    std::vector<std::ptrdiff_t> inside = touched(scene, b, false);
    const std::vector<std::ptrdiff_t> written = touched(scene, b, true);
    inside.insert(inside.end(), written.begin(), written.end());
    std::ranges::sort(inside);
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    const auto end = std::ranges::partition_point(
        inside, [&buffer](std::ptrdiff_t i) { return i < static_cast<std::ptrdiff_t>(buffer.declared); });
    const std::vector<std::ptrdiff_t> past(end, inside.end());
    std::string text = buffer.name + ": " + plural(buffer.declared, "byte") +
                       " on main's stack, as declared; main touched " + std::to_string(end - inside.begin()) +
                       " of them";
    if (!past.empty())
        text +=
            ", and " + ranges(buffer, past) + " past its end: " +
            (buffer.past_its_end.empty() ? "the debug information gives that byte to no variable of main's"
                                         : "that byte is " + buffer.past_its_end);
    return text + ".\n";
}

// Where each buffer of main's run lies, as the run shows it.
std::string regions_key(const Scene &scene)
{
    std::string text;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const Buffer &buffer = scene.buffers[b];
        if (buffer.declared > 0) {
            text += variable_key(scene, b);
            continue;
        }
        const auto first = std::ranges::find(scene.walk.accesses, b, &Access::buffer);
        const bool written = !touched(scene, b, true).empty();
        text += buffer.name + ": " + plural(buffer.bytes.size(), "byte") +
                (on_stack(scene.walk, *first) ? " on main's stack" : " outside main's stack") +
                (written ? ""
                         : ", only read, holding " +
                               c_literal::quoted(std::string(buffer.bytes.begin(),
                                                             std::ranges::find(buffer.bytes, '\0')))) +
                ".\n";
    }
    return text;
}

// Under a variable's bytes, a mark on those that main touched past its end.
std::string past_the_variable(const Scene &scene, std::size_t b, Columns columns)
{
    const Buffer &buffer = scene.buffers[b];
    if (buffer.declared == 0 || buffer.bytes.size() <= buffer.declared) return "";
    return row("",
               marks(columns,
                     static_cast<std::ptrdiff_t>(buffer.declared),
                     static_cast<std::ptrdiff_t>(buffer.bytes.size()) - 1,
                     "!"),
               "past the end of " + buffer.name + "'s " + plural(buffer.declared, "byte"));
}

// A row for each buffer that each of main's calls touched, with the buffer as
// that call left it. A build that keeps no calls has main's own code alone.
std::string call_rows(const Scene &scene, Columns columns)
{
    std::string rows;
    std::vector<Bytes> now;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) now.push_back(laid_out(scene, b));
    for (std::size_t call = 0; call <= scene.walk.calls.size(); ++call) {
        Scene step = scene;
        step.walk.accesses.clear();
        for (const Access &access : scene.walk.accesses)
            if (access.call == call) step.walk.accesses.push_back(access);
        if (step.walk.accesses.empty()) continue;
        const std::string_view function = call == 0 ? "main" : scene.walk.calls[call - 1];
        for (const Access &access : step.walk.accesses)
            if (access.write)
                now[access.buffer][static_cast<std::size_t>(room + access.index)] = access.value;
        // A buffer the call wrote gets one row, its reads in the note.
        for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
            const std::vector<std::ptrdiff_t> read = touched(step, b, false);
            const std::vector<std::ptrdiff_t> written = touched(step, b, true);
            if (read.empty() && written.empty()) continue;
            const Buffer &buffer = scene.buffers[b];
            const std::string note =
                written.empty() ? "read " + ranges(buffer, read)
                : read.empty()  ? "wrote " + ranges(buffer, written)
                                : "wrote " + ranges(buffer, written) + ", reading " + ranges(buffer, read);
            rows += row(std::string(function) + (written.empty() ? " reads " : " writes ") + buffer.name,
                        bytes_row(scene, b, now[b], columns),
                        note);
        }
    }
    return rows;
}

std::string draw_run(const Options &options)
{
    Scene scene;
    scene.filler_meaning = "which the tool filled main's stack with before the run";
    scene.roomy = false;
    int status = -1;
    std::string output;
    {
        CapturedOutput captured;
        scene.walk =
            trace::record_all(*options.compiled, scene.filler, [&] { status = options.compiled->run(); });
        output = captured.text();
    }
    const std::string wide = set_aside_wide(scene);
    place_in_regions(scene, *options.compiled);
    const Columns columns = columns_of(scene);
    std::string drawing = "main's run, " +
                          std::string(options.steps ? "every byte it read and wrote, in order: " : "") +
                          build_name(options) + "\n\n" + indices(columns);
    for (std::size_t b = 0; b < scene.buffers.size(); ++b)
        drawing += row(scene.buffers[b].name + " before", bytes_row(scene, b, laid_out(scene, b), columns)) +
                   past_the_variable(scene, b, columns);
    drawing +=
        options.steps ? step_rows(scene, columns) + after_rows(scene, columns) : call_rows(scene, columns);
    const std::string key = regions_key(scene) + wide;
    drawing += "\n" + key + stopped_in_main(scene);
    std::string printed;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = std::min(output.find('\n', at), output.size() - 1);
        printed += "  " + c_literal::quoted(output.substr(at, end + 1 - at)) + "\n";
        at = end + 1;
    }
    std::string outcome = stopped_in_main(scene);
    outcome += printed.empty() ? "main printed nothing\n" : "main printed:\n" + printed;
    if (finished(scene)) outcome += "and returned " + std::to_string(status) + ".\n";
    drawing += printed.empty() ? "main printed nothing\n" : "main printed:\n" + printed;
    if (finished(scene)) drawing += "and returned " + std::to_string(status) + ".\n";
    drawing += "\n" + legend(drawing, scene, options.steps);
    return walk_or_drawing(scene, options, drawing, finished(scene), outcome, key);
}

// ----- The command line -----

void expect_arguments(const std::vector<std::string_view> &arguments,
                      std::size_t wanted,
                      std::string_view what)
{
    if (arguments.size() - 1 < wanted)
        throw Refused(std::string(arguments[0]) + " needs " + std::string(what));
    if (arguments.size() - 1 > wanted)
        throw Refused("too many arguments: " + std::string(arguments[0]) + " takes " + std::string(what));
}

std::string draw(std::vector<std::string_view> arguments, const Options &options)
{
    if (arguments.empty()) throw Refused("no routine given");
    const std::string_view routine = arguments[0];
    if (routine == "run") {
        expect_arguments(arguments, 0, "no arguments");
        return draw_run(options);
    }
    if (routine == "mystrchr") {
        expect_arguments(arguments, 2, "a STRING and a CHAR");
        // The STRING is read first, so that of two bad arguments it is the one refused.
        const Bytes s = string_argument(arguments[1]);
        return draw_mystrchr(s, char_argument(arguments[2]), options);
    }
    if (routine != "mystrlen" && routine != "mystrcpy" && routine != "strip" && routine != "split")
        throw Refused("unknown routine " + c_literal::quoted(routine));
    expect_arguments(arguments, 1, "one STRING");
    const Bytes s = string_argument(arguments[1]);
    if (routine == "mystrlen") return draw_mystrlen(s, options);
    if (routine == "mystrcpy") return draw_mystrcpy(s, options);
    if (routine == "strip") return draw_strip(s, options);
    return draw_split(s, options);
}

// Reads the options that come before the routine, up to a -- if there is
// one, into options; what follows them is the routine and its arguments,
// each taken as it stands, so that a STRING may start with -. Returns false
// for help.
bool read_options(const std::vector<std::string_view> &arguments, Options &options, std::size_t &rest)
{
    for (rest = 0; rest < arguments.size() && arguments[rest].starts_with("-"); ++rest) {
        const std::string_view option = arguments[rest];
        if (option == "--") {
            ++rest;
            return true;
        }
        if (option == "--help" || option == "-h") return false;
        if (option == "--steps")
            options.steps = true;
        else if (option == "--release")
            options.release = true;
        else if (option == "--json")
            options.json = options.steps = true;
        else if (option == "--html") {
            if (++rest == arguments.size()) throw Refused("--html needs a FILE to write the page to");
            options.html = arguments[rest];
            options.steps = true;
        } else
            throw Refused("unknown option " + c_literal::quoted(option));
    }
    return true;
}

}  // namespace

Drawing explore(const std::vector<std::string_view> &arguments, const Traced &copy)
{
    try {
        Options options;
        std::size_t rest = 0;
        if (!read_options(arguments, options, rest)) return {.out = usage, .err = "", .status = 0};
        options.compiled = options.release ? &copy.as_released : &copy.as_written;
        return {.out =
                    draw({arguments.begin() + static_cast<std::ptrdiff_t>(rest), arguments.end()}, options),
                .err = "",
                .status = 0};
    } catch (const Refused &refused) {
        return {.out = "", .err = std::string("explore: ") + refused.what() + "\n" + usage, .status = 2};
    }
}
