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

namespace {

using trace::Access;
using trace::Bytes;
using trace::room;
using trace::Walk;

// Room for the label and 50 bytes with a room's worth on either side.
constexpr std::size_t longest = 50;
constexpr std::size_t label_width = 22;

const char *const usage =
    "usage: explore [--steps] [--release] ROUTINE ARGUMENTS\n"
    "  explore mystrlen STRING       explore mystrlen 'ab\\0cd'\n"
    "  explore mystrcpy STRING       explore mystrcpy key\n"
    "  explore mystrchr STRING CHAR  explore mystrchr 'a=b' =\n"
    "  explore strip STRING          explore strip '  key  '\n"
    "  explore split STRING          explore split 'key = value'\n"
    "  explore run                   main's own run\n"
    "  --steps    every byte read and written, in order    explore --steps strip '  key  '\n"
    "  --release  the optimised build's accesses           explore --release --steps strip ''\n"
    "STRING and CHAR are written as inside a C literal: \\0 \\t \\n \\\\ \\\" \\x41 \\101 ...\n";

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
    std::size_t end = 0;  // the first terminator, or bytes.size() for a destination
};

// One call drawn: its buffers, its walk, and what it returned, in words.
struct Scene {
    std::string title;
    std::vector<Buffer> buffers;
    char filler = '\x7f';
    Walk walk;
    std::string result;  // empty when it was stopped
    std::string filler_meaning = "laid around the buffers as room, never part of a string";
    bool roomy = true;  // the tool laid the buffers out, with room around them
};

struct Options {
    bool steps = false;
    bool release = false;
    const Compiled *compiled = nullptr;  // the build that release picks
};

std::string build_name(const Options &options)
{
    return options.release ? "the code as the Release build optimises it"
                           : "the code as written (unoptimised)";
}

std::string plural(std::size_t count, std::string_view noun)
{
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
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
        throw Refused("CHAR must be one byte, as in = or \\xff; '" + std::string(text) + "' is " +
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
        if (*byte == '\0') return c_literal::string(text);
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

std::string indices(Columns columns)
{
    std::string tens = label("index");
    std::string units = label("");
    for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i) {
        const std::ptrdiff_t size = i < 0 ? -i : i;
        tens += i < 0 ? '-' : i % 10 == 0 ? static_cast<char>('0' + size / 10 % 10) : ' ';
        units += static_cast<char>('0' + size % 10);
    }
    tens.erase(tens.find_last_not_of(' ') + 1);
    return tens + "\n" + units + "\n";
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

std::string row(std::string_view name, const std::string &cells, std::string_view note = "")
{
    std::string line = label(name) + cells;
    if (!note.empty()) line += "   " + std::string(note);
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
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

struct Touched {
    std::vector<std::ptrdiff_t> bytes;  // sorted, each once
    std::size_t accesses = 0;
};

Touched touched(const Scene &scene, std::size_t b, bool write)
{
    Touched touched;
    for (const Access &access : scene.walk.accesses) {
        if (access.buffer != b || access.write != write) continue;
        touched.bytes.push_back(access.index);
        ++touched.accesses;
    }
    std::ranges::sort(touched.bytes);
    touched.bytes.erase(std::unique(touched.bytes.begin(), touched.bytes.end()), touched.bytes.end());
    return touched;
}

std::string before_rows(const Scene &scene, Columns columns)
{
    std::string rows;
    const bool changed_any = std::ranges::any_of(scene.walk.accesses, &Access::write);
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const std::string name = scene.buffers[b].name + (changed_any ? " before" : "");
        rows += row(name, bytes_row(scene, b, laid_out(scene, b), columns)) +
                past_the_terminator(scene, b, columns);
    }
    return rows;
}

// Under each buffer's bytes, a mark for each byte the call read.
std::string read_rows(const Scene &scene, Columns columns)
{
    std::string rows;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const std::vector<std::ptrdiff_t> read = touched(scene, b, false).bytes;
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
        if (!touched(scene, b, true).bytes.empty())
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

// Where the turns went, and the bytes read or written, in order.
std::string run_note(const Scene &scene, const std::vector<Access> &run, std::ptrdiff_t step)
{
    const Buffer &buffer = scene.buffers[run.front().buffer];
    std::string where = element(buffer, run.front().index);
    if (run.size() > 1 && step == 0) where += ", " + std::to_string(run.size()) + " times";
    if (run.size() > 1 && step != 0)
        where += (step > 0 ? " to " : " down to ") + element(buffer, run.back().index);
    std::string values;
    for (const Access &access : run) values += access.value;
    const std::string shown = run.size() == 1 ? c_literal::character(values[0]) : c_literal::string(values);
    return where + (run.front().write ? " = " : ": ") + shown;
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
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// What the call read and wrote, buffer by buffer, and every byte it touched
// outside a string.
std::string summary(const Scene &scene)
{
    std::string text;
    for (const bool write : {false, true})
        for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
            const Touched bytes = touched(scene, b, write);
            if (bytes.bytes.empty()) continue;
            text += std::string(write ? "It wrote " : "It read ") + plural(bytes.bytes.size(), "byte") +
                    " of " + scene.buffers[b].name + ": " + ranges(scene.buffers[b], bytes.bytes);
            if (bytes.accesses != bytes.bytes.size())
                text += ", " + plural(bytes.accesses, write ? "write" : "read") + " in all";
            text += ".\n";
        }
    if (scene.walk.accesses.empty())
        text += "It touched no byte.\n";
    else if (std::ranges::none_of(scene.walk.accesses, &Access::write))
        text += "It wrote nothing.\n";
    for (std::size_t b = 0; b < scene.buffers.size(); ++b)
        for (const bool write : {false, true}) {
            const Buffer &buffer = scene.buffers[b];
            const std::vector<std::ptrdiff_t> bytes = touched(scene, b, write).bytes;
            // Adjacent bytes in the same place, one sentence.
            for (std::size_t i = 0, j = 0; i < bytes.size(); i = j) {
                const std::string where = place(buffer, bytes[i]);
                for (j = i + 1;
                     j < bytes.size() && bytes[j] == bytes[j - 1] + 1 && place(buffer, bytes[j]) == where;)
                    ++j;
                if (where.empty()) continue;
                text += std::string(write ? "It wrote " : "It read ") + element(buffer, bytes[i]) +
                        (j == i + 1 ? "" : " to " + element(buffer, bytes[j - 1])) + ", " + where + ".\n";
            }
        }
    return text;
}

std::string stopped(const Scene &scene)
{
    const Walk &walk = scene.walk;
    if (walk.too_many)
        return "stopped: after " + plural(walk.accesses.size(), "access") + " " +
               std::string(walk.accesses.empty() ? "" : walk.accesses.back().function) +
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

// The hex names of the bytes drawn as ¤.
std::string notes(const Scene &scene)
{
    std::string line;
    for (const Buffer &buffer : scene.buffers)
        for (std::size_t i = 0; i < buffer.bytes.size(); ++i) {
            const char byte = buffer.bytes[i];
            if (byte == ' ' || byte == '\0' || byte == scene.filler || c_literal::prints(byte)) continue;
            line += (line.empty() ? "¤ " : ", ") + element(buffer, static_cast<std::ptrdiff_t>(i)) +
                    " is the byte 0x" + c_literal::hex(byte) + " (" + c_literal::character(byte) + ")";
        }
    return line.empty() ? "" : line + "\n";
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

std::string render(const Scene &scene, const Options &options)
{
    const Columns columns = columns_of(scene);
    std::string drawing = scene.title + ", " +
                          (options.steps ? "every byte it read and wrote, in order: " : "") +
                          build_name(options) + "\n\n" + indices(columns) + before_rows(scene, columns);
    drawing += options.steps ? step_rows(scene, columns) : read_rows(scene, columns);
    drawing += after_rows(scene, columns) + "\n";
    drawing += scene.result.empty() ? stopped(scene) : scene.result;
    drawing += summary(scene) + notes(scene);
    return drawing + "\n" + legend(drawing, scene, options.steps);
}

// ----- The routines -----

// The index in the buffer at first that p points to, or nothing for nullptr.
std::optional<std::ptrdiff_t> index_of(const char *p, const char *first)
{
    if (p == nullptr) return std::nullopt;
    return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(p)) -
           static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(first));
}

Scene scene_of(std::string title, std::vector<Buffer> buffers)
{
    Bytes all;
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
    return !scene.walk.refused && !scene.walk.too_many;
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
                       c_literal::string(std::string(first, terminator)) + ".\n";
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
                 {string_buffer("s", s)});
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
    return signedness(c) + render(scene, options);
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

// Takes out of the walk the runs of bytes that no one-byte access touched,
// such as the pointer stdout, which are no part of a string; says what they were.
std::string set_aside_wide(Scene &scene)
{
    const std::vector<std::uintptr_t> starts = region_starts(scene.walk.accesses);
    std::vector<bool> bytewise(starts.size(), false);
    for (const Access &access : scene.walk.accesses)
        if (access.width == 1) bytewise[region_of(starts, access)] = true;
    std::vector<Access> kept;
    std::size_t loads = 0;
    std::size_t stores = 0;
    std::string functions;
    for (const Access &access : scene.walk.accesses) {
        if (bytewise[region_of(starts, access)]) {
            kept.push_back(access);
            continue;
        }
        ++(access.write ? stores : loads);
        if (functions.find(access.function) == std::string::npos)
            functions += (functions.empty() ? "" : ", ") + std::string(access.function);
    }
    scene.walk.accesses = kept;
    if (functions.empty()) return "";
    const std::string read = loads == 0 ? "" : plural(loads, "byte") + " read";
    const std::string written = stores == 0 ? "" : plural(stores, "byte") + " written";
    return "Not drawn: " + read + (loads > 0 && stores > 0 ? " and " : "") + written + " by " + functions +
           ", in accesses wider than a byte and no part of a string.\n";
}

// The bytes main touched, grouped into runs of adjacent addresses, each
// drawn as a buffer named A, B, C in the order main first touched them.
void place_in_regions(Scene &scene)
{
    const std::vector<std::uintptr_t> starts = region_starts(scene.walk.accesses);
    std::vector<std::size_t> names(starts.size(), starts.size());
    for (Access &access : scene.walk.accesses) {
        const std::size_t region = region_of(starts, access);
        if (names[region] == starts.size()) {
            names[region] = scene.buffers.size();
            scene.buffers.push_back({std::string(1, static_cast<char>('A' + names[region])), {}, 0});
        }
        access.buffer = names[region];
        access.index = static_cast<std::ptrdiff_t>(access.address - starts[region]);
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

bool on_stack(const Walk &walk, const Access &access)
{
    return access.address >= walk.stack_begin && access.address < walk.stack_end;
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
    if (walk.unwritten)
        return "a byte of main's stack that neither main's code nor the tool wrote: the machine's own, such "
               "as a "
               "return address, which differs from run to run";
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
               " main had not returned, so the tool ended the run\n";
    if (!walk.refused) return "";
    const Access &access = *walk.refused;
    const std::optional<std::string> next_to = element_next_to(scene, access.address);
    return "stopped: " + std::string(access.function) + " was about to " +
           (access.write ? "write " : "read ") + (next_to ? *next_to + ", " : "") +
           outside_main(scene, access) + ", so the tool ended the run there; main never returned\n";
}

// Where each region lies, as the run shows it.
std::string regions_key(const Scene &scene)
{
    std::string text;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const auto first = std::ranges::find(scene.walk.accesses, b, &Access::buffer);
        const bool written = !touched(scene, b, true).bytes.empty();
        text += scene.buffers[b].name + ": " + plural(scene.buffers[b].bytes.size(), "byte") +
                (on_stack(scene.walk, *first) ? " on main's stack" : " outside main's stack") +
                (written ? "" : ", only read") + ".\n";
    }
    return text;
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
            const std::vector<std::ptrdiff_t> read = touched(step, b, false).bytes;
            const std::vector<std::ptrdiff_t> written = touched(step, b, true).bytes;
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
    place_in_regions(scene);
    const Columns columns = columns_of(scene);
    std::string drawing = "main's run, " +
                          std::string(options.steps ? "every byte it read and wrote, in order: " : "") +
                          build_name(options) + "\n\n" + indices(columns);
    for (std::size_t b = 0; b < scene.buffers.size(); ++b)
        drawing += row(scene.buffers[b].name + " before", bytes_row(scene, b, laid_out(scene, b), columns));
    drawing +=
        options.steps ? step_rows(scene, columns) + after_rows(scene, columns) : call_rows(scene, columns);
    drawing += "\n" + regions_key(scene) + wide + stopped_in_main(scene);
    std::string printed;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = std::min(output.find('\n', at), output.size() - 1);
        printed += "  " + c_literal::string(output.substr(at, end + 1 - at)) + "\n";
        at = end + 1;
    }
    drawing += printed.empty() ? "main printed nothing\n" : "main printed:\n" + printed;
    if (finished(scene)) drawing += "and returned " + std::to_string(status) + ".\n";
    return drawing + "\n" + legend(drawing, scene, options.steps);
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
        return draw_mystrchr(string_argument(arguments[1]), char_argument(arguments[2]), options);
    }
    if (routine != "mystrlen" && routine != "mystrcpy" && routine != "strip" && routine != "split")
        throw Refused("unknown routine " + std::string(routine));
    expect_arguments(arguments, 1, "one STRING");
    const Bytes s = string_argument(arguments[1]);
    if (routine == "mystrlen") return draw_mystrlen(s, options);
    if (routine == "mystrcpy") return draw_mystrcpy(s, options);
    if (routine == "strip") return draw_strip(s, options);
    return draw_split(s, options);
}

}  // namespace

Drawing explore(const std::vector<std::string_view> &arguments, const Traced &copy)
{
    Options options;
    std::vector<std::string_view> rest;
    for (const std::string_view argument : arguments) {
        if (argument == "--help" || argument == "-h") return {.out = usage, .err = "", .status = 0};
        if (argument == "--steps")
            options.steps = true;
        else if (argument == "--release")
            options.release = true;
        else
            rest.push_back(argument);
    }
    options.compiled = options.release ? &copy.as_released : &copy.as_written;
    try {
        if (!rest.empty() && rest[0].starts_with("-"))
            throw Refused("unknown option " + std::string(rest[0]));
        return {.out = draw(rest, options), .err = "", .status = 0};
    } catch (const Refused &refused) {
        return {.out = "", .err = std::string("explore: ") + refused.what() + "\n" + usage, .status = 2};
    }
}
