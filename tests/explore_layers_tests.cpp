// explore's layers after the observation, on observations and scenes built
// here: the scene made from an observation alone, and the rows, sentences
// and JSON made from a scene. Nothing here runs a traced copy or reads debug
// information, so these build and run wherever explore's code compiles, the
// sanitizers' builds included.
#include "tools/json.hpp"
#include "tools/make_scene.hpp"
#include "tools/render.hpp"
#include "tools/rows.hpp"
#include "tools/sentences.hpp"
#include "tools/trace.hpp"
#include "tools/words.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using scene::Variable;

constexpr char filler = '\x7f';

// A buffer's bytes between two rooms of filler, as trace leaves them.
trace::Bytes with_rooms(const trace::Bytes &bytes)
{
    trace::Bytes arena(bytes.size() + 2 * trace::room, filler);
    std::ranges::copy(bytes, arena.begin() + trace::room);
    return arena;
}

debug_info::Value pointer(const char *name, std::uintptr_t address)
{
    return {.name = name, .kind = debug_info::Value::Kind::pointer, .address = address};
}

// The names of the variables of an access, each with what it holds: the
// buffer and index it points at, or its kind and number.
std::vector<std::string> said(const std::vector<Variable> &variables)
{
    std::vector<std::string> words;
    words.reserve(variables.size());
    for (const Variable &v : variables)
        words.push_back(v.name + (v.kind == Variable::Kind::pointer
                                      ? " -> " + std::to_string(v.buffer) + ":" + std::to_string(v.index)
                                  : v.kind == Variable::Kind::null    ? " null"
                                  : v.kind == Variable::Kind::outside ? " outside"
                                                                      : " = " + std::to_string(v.number)));
    return words;
}

// The file the debug information names, as observe() read it.
constexpr std::string_view file = "/nowhere/1.cpp";
std::vector<std::string> source()
{
    return {
        "// the routines",
        "void mystrcpy(char *dst, const char *src)",
        "{",
        "    while (*src != '\\0') *dst++ = *src++;",
        "\t*dst = '\\0';",
        "}",
        "int main()",
        "{",
        "    char line[4];",
        "}",
    };
}

// mystrcpy called on "ab": src at 0x1000, dst at 0x2000, each with its
// rooms. It reads src[0] and src[-1] and writes dst[0], and is stopped
// before it writes the byte past dst's room after it.
Observation mystrcpy_observed()
{
    Observation seen;
    seen.filler = filler;
    seen.given = {{'a', 'b', '\0'}, {filler, filler, filler}};
    seen.walk.firsts = {0x1000, 0x2000};
    seen.walk.after = {with_rooms(seen.given[0]), with_rooms({'a', filler, filler})};
    seen.walk.accesses = {
        {.address = 0x1000,
         .value = 'a',
         .function = "mystrcpy",
         .code = 0x10,
         .variables = {pointer("dst", 0x2000), pointer("src", 0x1000)}},
        {.write = true,
         .address = 0x2000,
         .value = 'a',
         .function = "mystrcpy",
         .code = 0x11,
         // One past dst's room is still dst's; 0 is null.
         .variables = {pointer("dst", 0x2000 + 3 + trace::room), pointer("src", 0)}},
        {.address = 0x1000 - 1,
         .value = filler,
         .function = "mystrcpy",
         .code = 0x12,
         .variables = {pointer("dst", 0x9000),
                       {.name = "n", .kind = debug_info::Value::Kind::integer, .number = 5}}},
    };
    seen.walk.refused =
        trace::Access{.write = true, .address = 0x2000 + 3 + trace::room, .function = "mystrcpy"};
    // Line 5 is of a function inlined into mystrcpy, whose heading the file
    // does not show; 0x12 has no line.
    seen.lines = {
        {0x10, {.file = std::string(file), .number = 4, .function = "mystrcpy", .inlined_into = {}}},
        {0x11,
         {.file = std::string(file), .number = 5, .function = "inlined", .inlined_into = {"mystrcpy"}}}};
    seen.files = {{std::string(file), source()}};
    return seen;
}

}  // namespace

// Each access is placed in the buffer whose bytes or rooms hold it, each
// pointer in the buffer it points into or one past, a refused access in the
// nearest buffer; lines take their text from the file as observed, without
// its indentation, and the listing is the functions around them.
TEST(Explore, MakesTheSceneOfACallFromItsObservationAlone)
{
    const scene::Scene scene = scene::of_call({.routine = Routine::mystrcpy}, mystrcpy_observed());
    ASSERT_EQ(scene.buffers.size(), 2U);
    EXPECT_EQ(scene.buffers[0].name, "src");
    EXPECT_EQ(scene.buffers[0].end, 2U);
    EXPECT_FALSE(scene.buffers[0].destination);
    EXPECT_EQ(scene.buffers[0].before, with_rooms({'a', 'b', '\0'}));
    EXPECT_EQ(scene.buffers[1].name, "dst");
    EXPECT_EQ(scene.buffers[1].end, 3U);
    EXPECT_TRUE(scene.buffers[1].destination);
    EXPECT_EQ(scene.buffers[1].after, with_rooms({'a', filler, filler}));

    ASSERT_EQ(scene.accesses.size(), 3U);
    const std::pair<std::size_t, std::ptrdiff_t> places[] = {{0, 0}, {1, 0}, {0, -1}};
    for (std::size_t a = 0; a < 3; ++a) {
        EXPECT_EQ(scene.accesses[a].buffer, places[a].first) << a;
        EXPECT_EQ(scene.accesses[a].index, places[a].second) << a;
    }
    EXPECT_EQ(said(scene.accesses[0].variables), (std::vector<std::string>{"dst -> 1:0", "src -> 0:0"}));
    EXPECT_EQ(said(scene.accesses[1].variables), (std::vector<std::string>{"dst -> 1:19", "src null"}));
    EXPECT_EQ(said(scene.accesses[2].variables), (std::vector<std::string>{"dst outside", "n = 5"}));

    ASSERT_TRUE(scene.accesses[0].line);
    EXPECT_EQ(scene.accesses[0].line->text, "while (*src != '\\0') *dst++ = *src++;");
    EXPECT_EQ(scene.accesses[0].function, "mystrcpy");
    ASSERT_TRUE(scene.accesses[1].line);
    EXPECT_EQ(scene.accesses[1].line->text, "*dst = '\\0';");
    EXPECT_EQ(scene.accesses[1].function, "inlined");
    EXPECT_EQ(scene.accesses[1].routine, "mystrcpy");
    EXPECT_EQ(scene.accesses[1].line->inlined_into, std::vector<std::string>{"mystrcpy"});
    EXPECT_FALSE(scene.accesses[2].line);
    EXPECT_EQ(scene.accesses[2].function, "mystrcpy");

    EXPECT_EQ(scene.ending, scene::Ending::refused);
    ASSERT_TRUE(scene.refusal);
    EXPECT_EQ(scene.refusal->buffer, 1U);
    EXPECT_EQ(scene.refusal->index, 3 + trace::room);
    EXPECT_EQ(scene.source_file, file);
    std::vector<int> listed;
    for (const scene::SourceLine &line : scene.source) listed.push_back(line.number);
    EXPECT_EQ(listed, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(scene.source[2].text, source()[3]);
}

// A file that could not be read gives lines without text, and no listing.
TEST(Explore, MakesLinesWithoutTextWhereTheFileWasNotRead)
{
    Observation seen = mystrcpy_observed();
    seen.files[std::string(file)] = {};
    const scene::Scene scene = scene::of_call({.routine = Routine::mystrcpy}, seen);
    ASSERT_TRUE(scene.accesses[0].line);
    EXPECT_EQ(scene.accesses[0].line->number, 4);
    EXPECT_EQ(scene.accesses[0].line->text, "");
    EXPECT_TRUE(scene.source.empty());
}

// main's run: its touched bytes become buffers, each run of them named by
// the variable of main's frame it starts in, placed where the runs fit the
// frame best, at its declared size; a write past a variable's end is drawn
// and said as such; a run off the stack that main only read is a literal, one
// on the stack in no variable a letter; wider accesses are counted apart.
TEST(Explore, MakesTheSceneOfMainsRunFromItsObservationAlone)
{
    const std::uintptr_t base = 0x18000;  // main's frame, which the scene must find
    const std::uintptr_t line = base - 40;
    const std::uintptr_t str1 = base - 36;
    const std::uintptr_t literal = 0x500;
    Observation seen;
    seen.filler = filler;
    seen.walk.stack_begin = 0x10000;
    seen.walk.stack_end = 0x20000;
    seen.frame = {{.name = "line", .offset = -40, .size = 4}, {.name = "str1", .offset = -36, .size = 8}};
    const std::string copied = std::string("abcd") + '\0';
    for (std::uintptr_t i = 0; i < copied.size(); ++i) {
        seen.walk.accesses.push_back({.address = literal + i, .value = copied[i], .function = "mystrcpy"});
        seen.walk.accesses.push_back(
            {.write = true,
             .address = line + i,
             .value = copied[i],
             .function = "mystrcpy",
             .code = 0x30,
             .variables = {pointer("dst", line + i + 1), pointer("src", literal + i)}});
    }
    seen.walk.accesses.push_back({.address = str1 + 6, .value = 'x', .function = "main"});
    seen.walk.accesses.push_back({.address = str1 + 7,
                                  .value = 'y',
                                  .function = "main",
                                  .variables = {pointer("end", str1 + 8), pointer("past", str1 + 9)}});
    seen.walk.accesses.push_back({.address = base + 100, .value = 'z', .function = "main"});
    for (std::uintptr_t i = 0; i < 8; ++i)
        seen.walk.accesses.push_back({.address = 0x700 + i, .width = 8, .function = "output_status"});
    seen.walk.refused = trace::Access{.write = true, .address = line - 1, .function = "main"};
    seen.walk.unwritten = true;
    seen.lines = {
        {0x30, {.file = std::string(file), .number = 4, .function = "mystrcpy", .inlined_into = {}}}};
    seen.files = {{std::string(file), source()}};

    const scene::Scene scene = scene::of_run({.routine = Routine::run}, seen);
    ASSERT_EQ(scene.buffers.size(), 4U);
    const scene::Buffer &in_literal = scene.buffers[0];
    EXPECT_EQ(in_literal.name, "\"abcd\"");
    EXPECT_TRUE(in_literal.literal);
    EXPECT_EQ(in_literal.before, trace::Bytes(copied.begin(), copied.end()));
    const scene::Buffer &in_line = scene.buffers[1];
    EXPECT_EQ(in_line.name, "line");
    EXPECT_EQ(in_line.declared, 4U);
    EXPECT_EQ(in_line.size, 5U);
    EXPECT_EQ(in_line.past_its_end, "str1[0]");
    EXPECT_EQ(in_line.before, trace::Bytes(5, filler));
    EXPECT_EQ(in_line.after, trace::Bytes(copied.begin(), copied.end()));
    const scene::Buffer &in_str1 = scene.buffers[2];
    EXPECT_EQ(in_str1.name, "str1");
    EXPECT_EQ(in_str1.declared, 8U);
    EXPECT_EQ(in_str1.before, (trace::Bytes{filler, filler, filler, filler, filler, filler, 'x', 'y'}));
    EXPECT_TRUE(scene.buffers[3].on_stack);
    EXPECT_FALSE(scene.buffers[3].literal);
    EXPECT_EQ(scene.buffers[3].declared, 0U);

    ASSERT_EQ(scene.accesses.size(), 13U);
    EXPECT_EQ(scene.accesses[9].buffer, 1U);
    EXPECT_EQ(scene.accesses[9].index, 4);
    EXPECT_EQ(said(scene.accesses[9].variables), (std::vector<std::string>{"dst -> 1:5", "src -> 0:4"}));
    EXPECT_EQ(scene.accesses[11].index, 7);
    EXPECT_EQ(said(scene.accesses[11].variables), (std::vector<std::string>{"end -> 2:8", "past outside"}));
    EXPECT_EQ(scene.wide.read, 8U);
    EXPECT_EQ(scene.wide.widths, std::vector<std::size_t>{8});
    EXPECT_EQ(scene.wide.routines, std::vector<std::string>{"output_status"});
    ASSERT_TRUE(scene.refusal);
    EXPECT_EQ(scene.refusal->outside, scene::Outside::unwritten_stack);
    EXPECT_EQ(scene.refusal->buffer, 1U);
    EXPECT_EQ(scene.refusal->index, -1);
    std::vector<int> listed;
    for (const scene::SourceLine &listed_line : scene.source) listed.push_back(listed_line.number);
    EXPECT_EQ(listed, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // What the renderers make of it.
    EXPECT_NE(sentences::summary(scene).find("line: 4 bytes on main's stack, as declared; main touched 4 of "
                                             "them, and line[4] past its end: that byte is str1[0].\n"),
              std::string::npos)
        << sentences::summary(scene);
    EXPECT_NE(json_of(scene).find(
                  R"("name":"line","first":0,"size":5,"end":5,"end_after":4,"room":false,"declared":4,)"
                  R"("past_its_end":"str1[0]",)"),
              std::string::npos);
    const std::vector<rows::Row> rows = rows::rows_of(scene, false);
    EXPECT_TRUE(std::ranges::any_of(
        rows, [](const rows::Row &row) { return row.note == "past the end of line's 4 bytes"; }));
}

// A line of the learner's source as it may be: a control byte in it never
// reaches the terminal raw, and the JSON of it is valid UTF-8 whatever its
// bytes, each byte that begins no character written as U+FFFD. Made on a
// scene of the test's own, for the layers after the scene see nothing else.
TEST(Explore, EscapesWhatTheSourceLineHolds)
{
    const std::string text =
        "while (*s != '\\0') { // \x1b[31mred\xff, \xc3\xa9, \xe0\x80, \xc0\x80\xc1\xbf.";
    scene::Scene scene;
    scene.routine = Routine::mystrlen;
    scene.buffers.push_back(
        {.name = "s", .size = 2, .end = 1, .first = 0, .before = {'a', '\0'}, .after = {'a', '\0'}});
    scene.accesses.push_back(
        {.buffer = 0,
         .index = 0,
         .value = 'a',
         .routine = "mystrlen",
         .function = "mystrlen",
         .line = scene::Line{.number = 13, .text = text, .function = "mystrlen", .inlined_into = {}}});
    scene.source.push_back({13, text});
    const std::string json = json_of(scene);
    EXPECT_EQ(json.find('\x1b'), std::string::npos) << json;
    EXPECT_NE(json.find(R"(// \u001b[31mred\ufffd, )"
                        "\xc3\xa9"
                        R"(, \ufffd\ufffd, \ufffd\ufffd\ufffd\ufffd.")"),
              std::string::npos)
        << json;
    const std::string drawn = render({.rows = rows::rows_of(scene, true)});
    EXPECT_EQ(drawn.find('\x1b'), std::string::npos) << drawn;
    EXPECT_NE(
        drawn.find(
            "\nline 13: while (*s != '\\0') { // \\x1b[31mred\xff, \xc3\xa9, \xe0\x80, \xc0\x80\xc1\xbf.\n"),
        std::string::npos)
        << drawn;
}

// The legend names the marks that the rows use: a byte '^' in a buffer is
// drawn as itself, and is no mark of a read.
TEST(Explore, ListsInTheLegendTheMarksThatTheRowsUse)
{
    scene::Scene main_run;
    main_run.routine = Routine::run;
    main_run.buffers.push_back(
        {.name = "line", .size = 3, .end = 3, .before = {'a', '^', 'b'}, .after = {'a', '^', 'b'}});
    main_run.accesses.push_back({.buffer = 0, .index = 1, .value = '^'});
    EXPECT_EQ(rows::legend(rows::rows_of(main_run, false), main_run, false), "");
    EXPECT_EQ(rows::legend(rows::rows_of(main_run, true), main_run, true),
              "legend: ^ where a run of accesses ended, > and < the way it went");
    main_run.buffers[0].before[1] = ' ';
    EXPECT_EQ(rows::legend(rows::rows_of(main_run, false), main_run, false), "legend: · a space");
}

// The sentences say what the scene holds, for scenes that no faulty copy
// the tests build makes: a byte written twice, a search that returned a
// byte other than the one it was given, a call stopped with accesses that
// are not drawn.
TEST(Explore, SaysWhatTheSceneHolds)
{
    const auto scene_of = [](Routine routine, std::string_view s) {
        scene::Scene scene;
        scene.routine = routine;
        scene::Bytes bytes(s.begin(), s.end());
        bytes.push_back('\0');
        scene.buffers.push_back(
            {.name = "s",
             .size = bytes.size(),
             .end = static_cast<std::size_t>(std::ranges::find(bytes, '\0') - bytes.begin()),
             .before = bytes,
             .after = bytes});
        return scene;
    };
    scene::Scene written_twice = scene_of(Routine::strip, "ab");
    written_twice.accesses = {{.write = true, .value = 'x'}, {.write = true, .value = 'y'}};
    EXPECT_NE(sentences::summary(written_twice).find("It wrote 1 byte of s: s[0], 2 writes in all.\n"),
              std::string::npos)
        << sentences::summary(written_twice);
    scene::Scene found_another = scene_of(Routine::mystrchr, "ab");
    found_another.c = 'x';
    found_another.pointer = 1;
    EXPECT_EQ(sentences::outcome(found_another), "mystrchr returned s + 1, where 'b' is.\n");
    scene::Scene stopped = scene_of(Routine::mystrlen, "a");
    stopped.ending = scene::Ending::too_many_accesses;
    stopped.accesses_made = 4096;
    stopped.accesses = {{.routine = "mystrlen"}};
    EXPECT_EQ(sentences::outcome(stopped),
              "stopped: after 4096 accesses, mystrlen had not returned, so the tool ended the call\n");
    EXPECT_EQ(words::ranges("s", {-1, 0, 1, 2, 5, 7}), "s[-1] to s[2], s[5] and s[7]");
}

// A variable two bytes wide or more whose every byte is the tool's filler
// is one the code has not set: so the rows, the JSON and both legends say.
// A single byte of filler may be one that the code read from a room, and a
// value with one byte of another is a value.
TEST(Explore, SaysAVariableThatHoldsTheFillerInEveryByteIsNotSet)
{
    using Kind = debug_info::Value::Kind;
    std::uintptr_t filled_address = 0;
    for (std::size_t i = 0; i < sizeof filled_address; ++i)
        filled_address = filled_address << 8U | static_cast<unsigned char>(filler);
    struct Case {
        debug_info::Value value;
        Variable::Kind kind;
    };
    const Case cases[] = {
        {{.name = "n", .kind = Kind::integer, .number = 0x7f7f7f7f, .size = 4}, Variable::Kind::not_set},
        {{.name = "n", .kind = Kind::integer, .number = 0x7f7f, .size = 2}, Variable::Kind::not_set},
        {{.name = "n", .kind = Kind::integer, .number = 0x7f7f7f7e, .size = 4}, Variable::Kind::integer},
        {{.name = "n", .kind = Kind::integer, .number = 0x7f7f, .size = 4}, Variable::Kind::integer},
        {{.name = "end", .kind = Kind::pointer, .address = filled_address, .size = sizeof filled_address},
         Variable::Kind::not_set},
        {{.name = "end", .kind = Kind::pointer, .address = filled_address - 1, .size = sizeof filled_address},
         Variable::Kind::outside},
        {{.name = "c", .kind = Kind::character, .number = 0x7f, .size = 1}, Variable::Kind::character},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.value.name << " = " << c.value.number << ", " << c.value.size << " bytes");
        EXPECT_EQ(scene::variables_of({c.value}, {}, filler).at(0).kind, c.kind);
    }

    Observation seen = mystrcpy_observed();
    seen.walk.accesses[0].variables.push_back(cases[0].value);
    const scene::Scene scene = scene::of_call({.routine = Routine::mystrcpy}, seen);
    const std::vector<rows::Row> rows = rows::rows_of(scene, true);
    EXPECT_TRUE(std::ranges::any_of(
        rows, [](const rows::Row &row) { return row.note == "dst = dst + 0; src = src + 0; n not set"; }));
    const std::string meaning =
        "not set: a variable each of whose bytes holds the tool's own byte 0x7f, which "
        "the tool puts in a function's variables as the function starts";
    EXPECT_NE(rows::legend(rows, scene, true).find("; " + meaning), std::string::npos);
    EXPECT_EQ(rows::legend(rows::rows_of(scene, false), scene, false).find(meaning), std::string::npos);
    EXPECT_TRUE(std::ranges::any_of(rows::page_legend(scene), [&meaning](const std::string &entry) {
        return entry.starts_with(meaning);
    }));
    EXPECT_NE(json_of(scene).find(R"({"name":"n","kind":"not set"}]},)"), std::string::npos)
        << json_of(scene);
}
