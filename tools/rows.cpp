// The rows of a drawing, one column a byte, made from a scene.
#include "tools/rows.hpp"

#include "tools/c_literal.hpp"
#include "tools/words.hpp"

#include <algorithm>
#include <string_view>

namespace rows {

using scene::Access;
using scene::Buffer;
using scene::Bytes;
using scene::Scene;

Columns columns_of(const Scene &scene)
{
    Columns columns{0, -1};
    for (const Buffer &buffer : scene.buffers)
        columns.last = std::max(columns.last, static_cast<std::ptrdiff_t>(buffer.size) - 1);
    for (const Access &access : scene.accesses) {
        columns.first = std::min(columns.first, access.index);
        columns.last = std::max(columns.last, access.index);
    }
    return columns;
}

namespace {

// A cell for each column: mark where in(index), else a space.
template <typename Predicate>
std::vector<std::string> cells(Columns columns, Predicate in, std::string_view mark)
{
    std::vector<std::string> line;
    for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i) line.emplace_back(in(i) ? mark : " ");
    return line;
}

// A row of marks under the bytes from first to last.
std::vector<std::string>
marks(Columns columns, std::ptrdiff_t first, std::ptrdiff_t last, std::string_view mark)
{
    return cells(
        columns, [first, last](std::ptrdiff_t i) { return i >= first && i <= last; }, mark);
}

// A ruler, read down each column: the units of each index, the tens where
// they change (at 0, 10, -10, ...), the hundreds and thousands there too
// where an index has them, and above those a minus sign over each negative
// index, when there is one.
std::vector<Row> ruler(Columns columns)
{
    const std::ptrdiff_t widest = std::max(-columns.first, columns.last);
    std::vector<Row> places;  // the highest first
    for (std::ptrdiff_t place = 1; place <= std::max<std::ptrdiff_t>(widest, 10); place *= 10) {
        Row digits;
        for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i) {
            const std::ptrdiff_t size = i < 0 ? -i : i;
            const bool shown = place == 1 || (size % 10 == 0 && (size >= place || (place == 10 && i >= 0)));
            digits.cells.emplace_back(1, shown ? static_cast<char>('0' + size / place % 10) : ' ');
        }
        places.insert(places.begin(), std::move(digits));
    }
    if (columns.first < 0) {
        Row signs;
        for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i)
            signs.cells.emplace_back(i < 0 ? "-" : " ");
        places.insert(places.begin(), std::move(signs));
    }
    places.front().label = "index";
    return places;
}

// Whether a byte is drawn as its value: one that does not print, but for
// the terminator and the tool's filler, which have glyphs of their own.
bool by_value(char byte, char filler)
{
    return byte != filler && byte != '\0' && !c_literal::prints(byte);
}

// What the page's stripes stand for: a buffer's bytes past its terminator.
constexpr std::string_view past_terminator = "past the terminator: still in the buffer, not in the string";

// A buffer's bytes (its before, its after, or between), one column a byte.
std::vector<std::string>
bytes_cells(const Scene &scene, const Buffer &buffer, const Bytes &bytes, Columns columns)
{
    std::vector<std::string> line;
    for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i) {
        const std::optional<char> byte = scene::byte_at(buffer, bytes, i);
        line.push_back(byte ? glyph(*byte, scene.filler, Medium::terminal) : " ");
    }
    return line;
}

// Marks under a buffer's bytes (its before, its after, or between) that lie
// past their string's terminator, if any do.
void mark_past_terminator(std::vector<Row> &rows, const Buffer &buffer, const Bytes &bytes, Columns columns)
{
    const std::size_t end = scene::string_end(buffer, bytes);
    if (end + 1 < buffer.size)
        rows.push_back({"",
                        marks(columns,
                              static_cast<std::ptrdiff_t>(end) + 1,
                              static_cast<std::ptrdiff_t>(buffer.size) - 1,
                              "~"),
                        "past the terminator: still in " + buffer.name + ", not in the string at " +
                            words::element(buffer.name, 0)});
}

// Marks under a buffer's bytes before the call that are not its string's:
// past its terminator, the bytes of a destination among the room's filler,
// and those past the end of one of main's variables.
std::vector<Row> marked(const Buffer &buffer, Columns columns)
{
    std::vector<Row> rows;
    const auto size = static_cast<std::ptrdiff_t>(buffer.size);
    mark_past_terminator(rows, buffer, buffer.before, columns);
    if (buffer.destination && buffer.size > 0)
        rows.push_back(
            {"",
             marks(columns, 0, size - 1, "="),
             buffer.name + "'s " + words::plural(buffer.size, "byte") + ", the tool's room on either side"});
    if (buffer.declared > 0 && buffer.size > buffer.declared)
        rows.push_back({"",
                        marks(columns, static_cast<std::ptrdiff_t>(buffer.declared), size - 1, "!"),
                        "past the end of " + buffer.name + "'s " + words::plural(buffer.declared, "byte")});
    return rows;
}

std::vector<Row> before_rows(const Scene &scene, Columns columns)
{
    std::vector<Row> rows;
    const bool before = scene.routine == Routine::run || std::ranges::any_of(scene.accesses, &Access::write);
    for (const Buffer &buffer : scene.buffers) {
        rows.push_back({.label = buffer.name + (before ? " before" : ""),
                        .cells = bytes_cells(scene, buffer, buffer.before, columns),
                        .bytes = true});
        for (Row &row : marked(buffer, columns)) rows.push_back(std::move(row));
    }
    return rows;
}

// Under each buffer's bytes, a mark for each byte the call read.
std::vector<Row> read_rows(const Scene &scene, Columns columns)
{
    std::vector<Row> rows;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const std::vector<std::ptrdiff_t> read = scene::touched(scene.accesses, b, false);
        if (read.empty()) continue;
        rows.push_back(
            {"read in " + scene.buffers[b].name,
             cells(
                 columns, [&read](std::ptrdiff_t i) { return std::ranges::binary_search(read, i); }, "^")});
    }
    return rows;
}

std::vector<Row> after_rows(const Scene &scene, Columns columns)
{
    std::vector<Row> rows;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const Buffer &buffer = scene.buffers[b];
        if (scene::touched(scene.accesses, b, true).empty()) continue;
        rows.push_back({.label = buffer.name + " after",
                        .cells = bytes_cells(scene, buffer, buffer.after, columns),
                        .bytes = true});
        mark_past_terminator(rows, buffer, buffer.after, columns);
    }
    return rows;
}

// ----- The walk, access by access -----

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
// A run that stands for times runs of a turn over the same bytes says so.
std::string
run_note(const Scene &scene, const std::vector<Access> &run, std::ptrdiff_t step, std::size_t times)
{
    const std::string &name = scene.buffers[run.front().buffer].name;
    std::string where = words::element(name, run.front().index);
    if (run.size() > 1 && step == 0) where += ", " + std::to_string(run.size()) + " times";
    if (run.size() > 1 && step != 0)
        where += (step > 0 ? " to " : " down to ") + words::element(name, run.back().index);
    if (times > 1) where += times == 2 ? ", twice each" : ", " + std::to_string(times) + " times each";
    return where + (run.front().write ? " = " : ": ") + values_of(run, step);
}

// Whether two runs of a turn make the same kind of access to the same bytes,
// from the same line: one turn reading a byte twice, to test it and to copy
// it, is drawn as one row.
bool same_bytes(const std::vector<Access> &a, const std::vector<Access> &b)
{
    const auto line = [](const Access &access) { return access.line ? access.line->number : 0; };
    return std::ranges::equal(a, b, [&line](const Access &x, const Access &y) {
        return x.write == y.write && x.buffer == y.buffer && x.index == y.index && x.function == y.function &&
               line(x) == line(y);
    });
}

// The marks of a run: its path, > or < on the way and ^ where it ended.
std::vector<std::string> run_marks(Columns columns, const std::vector<Access> &run)
{
    std::vector<std::string> line;
    for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i) {
        const bool visited =
            std::ranges::any_of(run, [i](const Access &access) { return access.index == i; });
        line.emplace_back(!visited ? " " : i == run.back().index ? "^" : run.back().index > i ? ">" : "<");
    }
    return line;
}

// The line of 1.cpp that made the access, its number and its text, or
// nothing when the debug information does not say.
std::string line_heading(const Access &access)
{
    if (!access.line) return "";
    const scene::Line &line = *access.line;
    std::string heading = "line " + std::to_string(line.number);
    std::string into = line.function;
    for (const std::string &holder : line.inlined_into)
        into += (into == line.function ? " inlined into " : ", itself inlined into ") + holder;
    if (!line.inlined_into.empty()) heading += ", " + into;
    return heading + ": " + c_literal::without_controls(line.text);
}

// A variable's value as the code would name it: a pointer as the buffer it
// points into and how far (s + 2), an integer as its value.
std::string said(const Scene &scene, const scene::Variable &variable)
{
    using Kind = scene::Variable::Kind;
    switch (variable.kind) {
    case Kind::pointer: {
        const std::string &name = scene.buffers[variable.buffer].name;
        const std::ptrdiff_t index = variable.index;
        return name + (index < 0 ? " - " : " + ") + std::to_string(index < 0 ? -index : index);
    }
    case Kind::null:
        return "nullptr";
    case Kind::outside:
        return "outside every buffer";
    case Kind::integer:
        return std::to_string(variable.number);
    case Kind::character:
        return c_literal::character(static_cast<char>(variable.number));
    case Kind::optimised_out:
        return "optimised out";
    case Kind::not_set:
        return "not set";
    case Kind::not_known:
        break;
    }
    return "not known here";
}

// How the variables of the function that made a run of accesses moved from
// its first access to its last: front: s + 0 → s + 2; or stood (s = s + 0).
std::string moves(const Scene &scene, const Access &first, const Access &last)
{
    std::string text;
    for (const scene::Variable &variable : first.variables) {
        const auto after = std::ranges::find(last.variables, variable.name, &scene::Variable::name);
        const std::string was = said(scene, variable);
        const std::string is = after == last.variables.end() ? was : said(scene, *after);
        const bool has_value = variable.kind != scene::Variable::Kind::optimised_out &&
                               variable.kind != scene::Variable::Kind::not_known &&
                               variable.kind != scene::Variable::Kind::not_set;
        const std::string stood = (has_value ? " = " : " ") + was;
        text += (text.empty() ? "" : "; ") + variable.name + (was == is ? stood : ": " + was + " → " + is);
    }
    return text;
}

// A row of the variables' moves, beside the run's notes.
void add_moves(
    std::vector<Row> &rows, const Scene &scene, Columns columns, const Access &first, const Access &last)
{
    const std::string text = moves(scene, first, last);
    if (!text.empty()) rows.push_back({"", marks(columns, 0, -1, " "), text});
}

std::vector<Row> step_rows(const Scene &scene, Columns columns)
{
    const std::vector<Access> &accesses = scene.accesses;
    std::vector<Row> rows;
    std::string line;  // the heading of the line that made the last row
    // Each row under the line that made it, said when it changes.
    const auto under_its_line = [&line, &rows](const Access &access, std::string_view bracket) {
        const std::string heading = line_heading(access);
        if (heading.empty() || heading == line) return;
        line = heading;
        rows.push_back({std::string(bracket) + heading});
    };
    for (std::size_t first = 0; first < accesses.size();) {
        const Block block = block_at(accesses, first);
        under_its_line(accesses[first], "");
        if (block.period > 1)
            rows.push_back({"┌ " + std::to_string(block.turns) + " turns of these " +
                            words::plural(block.period, "access") + ", in order:"});
        // The k-th access of every turn.
        const auto run_at = [&accesses, first, block](std::size_t k) {
            std::vector<Access> run;
            for (std::size_t turn = 0; turn < block.turns; ++turn)
                run.push_back(accesses[first + turn * block.period + k]);
            return run;
        };
        for (std::size_t k = 0; k < block.period;) {
            const std::vector<Access> run = run_at(k);
            std::size_t times = 1;
            while (k + times < block.period && same_bytes(run, run_at(k + times))) ++times;
            const std::string bracket = block.period == 1 ? "" : k + times == block.period ? "└ " : "│ ";
            under_its_line(run.front(), block.period == 1 ? "" : "│ ");
            const Access &made = run.front();
            rows.push_back({bracket + made.function + (made.write ? " writes " : " reads ") +
                                scene.buffers[made.buffer].name,
                            run_marks(columns, run),
                            run_note(scene, run, block.step, times)});
            if (block.period == 1) add_moves(rows, scene, columns, run.front(), run.back());
            k += times;
        }
        if (block.period > 1)
            add_moves(
                rows, scene, columns, accesses[first], accesses[first + block.period * block.turns - 1]);
        first += block.period * block.turns;
    }
    return rows;
}

// ----- main's run, call by call -----

// A row for each buffer that each of main's calls touched, with the buffer as
// that call left it. A build that keeps no calls has main's own code alone.
std::vector<Row> call_rows(const Scene &scene, Columns columns)
{
    std::vector<Row> rows;
    std::vector<Bytes> now;
    for (const Buffer &buffer : scene.buffers) now.push_back(buffer.before);
    std::vector<std::size_t> calls;
    for (const Access &access : scene.accesses)
        if (std::ranges::find(calls, access.call) == calls.end()) calls.push_back(access.call);
    std::ranges::sort(calls);
    for (const std::size_t call : calls) {
        std::vector<Access> made;
        for (const Access &access : scene.accesses)
            if (access.call == call) made.push_back(access);
        for (const Access &access : made)
            if (access.write)
                now[access.buffer]
                   [static_cast<std::size_t>(access.index - scene.buffers[access.buffer].first)] =
                       access.value;
        // A buffer the call wrote gets one row, its reads in the note.
        for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
            const std::vector<std::ptrdiff_t> read = scene::touched(made, b, false);
            const std::vector<std::ptrdiff_t> written = scene::touched(made, b, true);
            if (read.empty() && written.empty()) continue;
            const std::string &name = scene.buffers[b].name;
            const std::string note = written.empty() ? "read " + words::ranges(name, read)
                                     : read.empty()  ? "wrote " + words::ranges(name, written)
                                                    : "wrote " + words::ranges(name, written) + ", reading " +
                                                          words::ranges(name, read);
            rows.push_back({.label = (call == 0 ? "main" : scene.calls[call - 1]) +
                                     (written.empty() ? " reads " : " writes ") + name,
                            .cells = bytes_cells(scene, scene.buffers[b], now[b], columns),
                            .note = note,
                            .bytes = true});
            mark_past_terminator(rows, scene.buffers[b], now[b], columns);
        }
    }
    return rows;
}

// An entry of the legend: a mark, what it stands for, and whether it is
// drawn as a byte or under the bytes.
struct Entry {
    std::string mark;
    std::string meaning;
    bool of_bytes;
};

// What the tool's filler is, as the walk used it.
std::string filler_meaning(const Scene &scene)
{
    const std::string_view use = scene.routine == Routine::run
                                     ? "which the tool filled main's stack with before the run"
                                 : std::ranges::any_of(scene.buffers, &Buffer::destination)
                                     ? "laid around the buffers as room and put in dst before the call"
                                     : "laid around the buffers as room, never part of a string";
    return "the tool's own byte 0x" + c_literal::hex(scene.filler) + ", " + std::string(use);
}

// Whether a variable of some access is not set, still the tool's filler.
bool some_not_set(const Scene &scene)
{
    return std::ranges::any_of(scene.accesses, [](const Access &access) {
        return std::ranges::any_of(access.variables, [](const scene::Variable &variable) {
            return variable.kind == scene::Variable::Kind::not_set;
        });
    });
}

// What a variable not set holds.
std::string not_set_meaning(const Scene &scene)
{
    return "not set: a variable each of whose bytes holds the tool's own byte 0x" +
           c_literal::hex(scene.filler) +
           ", which the tool puts in a function's variables as the function starts: the code has not "
           "given it a value yet";
}

// The glyphs of bytes, as the medium draws them; a byte that does not print
// is named by the glyph of one of them, not_printed.
std::vector<Entry> glyph_entries(const Scene &scene, Medium medium, char not_printed)
{
    const std::string in_hex = medium == Medium::page ? ", by its value in hex, in italics" : "";
    return {
        {"·", "a space", true},
        {"␀", "the terminator, the byte 0 (not the character '0')", true},
        {glyph(not_printed, scene.filler, medium), "a byte that does not print" + in_hex, true},
        {"░", filler_meaning(scene), true},
    };
}

// Every byte the page draws at some step, in the columns it draws: each
// buffer's before and after, and each byte written.
std::vector<char> drawn_on_page(const Scene &scene)
{
    const Columns columns = columns_of(scene);
    std::vector<char> drawn;
    for (const Buffer &buffer : scene.buffers)
        for (std::ptrdiff_t i = columns.first; i <= columns.last; ++i)
            for (const Bytes *bytes : {&buffer.before, &buffer.after})
                if (const std::optional<char> byte = scene::byte_at(buffer, *bytes, i))
                    drawn.push_back(*byte);
    for (const Access &access : scene.accesses)
        if (access.write) drawn.push_back(access.value);
    return drawn;
}

// Whether the page stripes a byte past a terminator at some step: a buffer
// holds a terminator before its last byte, before the call or once the call
// has written one there.
bool striped_at_some_step(const Scene &scene)
{
    const auto before_last = [&scene](std::size_t b, std::ptrdiff_t index) {
        return index >= 0 && index + 1 < static_cast<std::ptrdiff_t>(scene.buffers[b].size);
    };
    for (std::size_t b = 0; b < scene.buffers.size(); ++b)
        if (before_last(
                b, static_cast<std::ptrdiff_t>(scene::string_end(scene.buffers[b], scene.buffers[b].before))))
            return true;
    return std::ranges::any_of(scene.accesses, [&before_last](const Access &access) {
        return access.write && access.value == '\0' && before_last(access.buffer, access.index);
    });
}

}  // namespace

std::string glyph(char byte, char filler, Medium medium)
{
    if (byte == filler) return "░";
    if (byte == ' ') return "·";
    if (byte == '\0') return "␀";
    if (!by_value(byte, filler)) return {byte};
    return medium == Medium::page ? c_literal::hex(byte) : "¤";
}

std::vector<Row> rows_of(const Scene &scene, bool steps)
{
    const Columns columns = columns_of(scene);
    std::vector<Row> rows = ruler(columns);
    const auto add = [&rows](std::vector<Row> more) { std::ranges::move(more, std::back_inserter(rows)); };
    add(before_rows(scene, columns));
    if (steps) {
        add(step_rows(scene, columns));
        add(after_rows(scene, columns));
    } else if (scene.routine == Routine::run) {
        add(call_rows(scene, columns));
    } else {
        add(read_rows(scene, columns));
        add(after_rows(scene, columns));
    }
    return rows;
}

std::string legend(const std::vector<Row> &rows, const Scene &scene, bool steps)
{
    const std::string_view caret =
        steps ? "where a run of accesses ended, > and < the way it went" : "a byte that was read";
    // The glyphs of bytes, then the marks under them: a byte '^' drawn as
    // itself is no mark.
    std::vector<Entry> entries = glyph_entries(scene, Medium::terminal, '\x01');
    entries.push_back({"^", std::string(caret), false});
    const auto used = [&rows](std::string_view mark, bool of_bytes) {
        return std::ranges::any_of(rows, [mark, of_bytes](const Row &row) {
            return row.bytes == of_bytes && std::ranges::find(row.cells, mark) != row.cells.end();
        });
    };
    std::string line;
    for (const Entry &entry : entries)
        if (used(entry.mark, entry.of_bytes))
            line += (line.empty() ? "legend: " : "; ") + entry.mark + " " + entry.meaning;
    // The variables are drawn with steps alone.
    if (steps && some_not_set(scene)) line += (line.empty() ? "legend: " : "; ") + not_set_meaning(scene);
    return line;
}

std::vector<std::string> page_legend(const Scene &scene)
{
    const std::vector<char> drawn = drawn_on_page(scene);
    const auto not_printed =
        std::ranges::find_if(drawn, [&scene](char byte) { return by_value(byte, scene.filler); });
    std::vector<std::string> entries;
    for (const Entry &entry :
         glyph_entries(scene, Medium::page, not_printed == drawn.end() ? '\xff' : *not_printed)) {
        const bool used = std::ranges::any_of(
            drawn, [&](char byte) { return glyph(byte, scene.filler, Medium::page) == entry.mark; });
        if (used) entries.push_back(entry.mark + " " + entry.meaning);
    }
    if (striped_at_some_step(scene)) entries.push_back("striped: " + std::string(past_terminator));
    if (std::ranges::any_of(scene.buffers,
                            [](const Buffer &b) { return b.declared > 0 && b.size > b.declared; }))
        entries.push_back("! past the end of a variable as declared (red)");
    if (std::ranges::any_of(scene.accesses, [](const Access &a) {
            return std::ranges::any_of(a.variables, [](const scene::Variable &v) {
                return v.kind == scene::Variable::Kind::pointer;
            });
        }))
        entries.push_back("↓ where a pointer of the code points");
    if (some_not_set(scene)) entries.push_back(not_set_meaning(scene));
    if (!scene.accesses.empty()) entries.push_back("under the lit byte: ^ read, = write");
    return entries;
}

}  // namespace rows
