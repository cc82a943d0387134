// The explore tool: what it draws for a table of arguments, on the committed
// 1.cpp and on faulty copies of it, what it refuses, its help, the escapes it
// reads and prints as C does, that its walk is what valgrind sees the plain
// builds do, and that the README's drawings are what it prints.
#include "tools/explore.hpp"

#include "tools/c_literal.hpp"
#include "tools/debug_info.hpp"
#include "tools/observation.hpp"
#include "tools/trace.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The traced copies that the build links in: the committed 1.cpp, and faulty
// copies of it, each made by the build with a fault of the gallery's or an
// edit of tests/edits.json.
#include "traced_copies.inc"

namespace {

using namespace std::string_literals;

const Traced &traced(std::string_view name) noexcept
{
    for (const NamedCopy &named : traced_copies)
        if (named.name == name) return named.copy;
    static_cast<void>(
        std::fprintf(stderr,
                     "explore_tests: no traced copy named %.*s: its entry in gallery/faults.json (fault_) or "
                     "tests/edits.json (edit_) must say \"traced\": true\n",
                     static_cast<int>(name.size()),
                     name.data()));
    std::abort();
}

const Traced &committed = traced("committed");
const Traced &fault_copy_drops_terminator = traced("fault_copy_drops_terminator");
const Traced &fault_copy_one_byte_too_many = traced("fault_copy_one_byte_too_many");
const Traced &fault_length_stops_one_early = traced("fault_length_stops_one_early");
const Traced &fault_split_forgets_to_cut = traced("fault_split_forgets_to_cut");
const Traced &fault_trim_reads_before_testing_bound = traced("fault_trim_reads_before_testing_bound");
const Traced &fault_line_one_byte_too_small = traced("fault_line_one_byte_too_small");
const Traced &fault_copy_destination_too_small = traced("fault_copy_destination_too_small");
const Traced &edit_mystrlen_never_advances = traced("edit_mystrlen_never_advances");
const Traced &edit_mystrchr_runs_past_the_terminator = traced("edit_mystrchr_runs_past_the_terminator");
const Traced &edit_strip_back_from_the_last_byte = traced("edit_strip_back_from_the_last_byte");

std::string contents(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void replace(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The expected drawings that quote lines of 1.cpp are kept in files,
// tests/drawn/NAME.txt, as the README keeps its own, so that a change to 1.cpp
// is remade rather than edited by hand. With REMAKE_DRAWINGS=1 in its
// environment, as gallery/run remake runs it, each test that holds one (each
// is named Draws..., for the remake to find) writes what explore draws in its
// place, then compares as ever.
bool remaking()
{
    const char *const asked = std::getenv("REMAKE_DRAWINGS");
    return asked != nullptr && std::string_view(asked) == "1";
}

// Only a build that draws all a kept drawing shows may remake it: g++'s on
// x86-64, with the lines and the variables.
bool draws_all_a_kept_drawing_shows()
{
    return README_RELEASE_DRAWN_HERE && debug_info::available() && debug_info::reads_variables();
}

// Writes bytes at path when it holds others: an unchanged file keeps its
// time, for the builds that depend on it.
void remake(const std::filesystem::path &path, const std::string &bytes)
{
    if (contents(path) != bytes) replace(path, bytes);
}

// Where the drawing kept as name is: tests/drawn/NAME.txt.
std::filesystem::path kept_drawing(std::string_view name)
{
    return std::filesystem::path(README).parent_path() / "tests" / "drawn" / (std::string(name) + ".txt");
}

// A call of explore and its drawing, written here or, where it quotes lines
// of 1.cpp, kept in tests/drawn/KEPT_IN.txt.
struct Case {
    std::vector<std::string_view> arguments;
    std::string drawing = {};
    std::string_view kept_in = {};
};

// A row of the variables' moves: indented past the labels and the cells,
// it starts with a name where the others start with a mark or a digit.
bool of_variables(const std::string &line)
{
    const std::size_t first = line.find_first_not_of(' ');
    return first > 0 && first != std::string::npos &&
           (std::isalpha(static_cast<unsigned char>(line[first])) != 0);
}

// The drawing as this build draws it: one that reads no debug information
// draws no lines of 1.cpp, and one that reads no variables no rows of them.
std::string as_drawn_here(const std::string &drawing)
{
    const bool lines_read = debug_info::available();
    const bool variables_read = lines_read && debug_info::reads_variables();
    if (variables_read) return drawing;
    std::istringstream lines(drawing);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        const bool of_a_line = line.starts_with("line ") || line.starts_with("│ line ");
        if ((lines_read || !of_a_line) && !of_variables(line)) kept += line + "\n";
    }
    return kept;
}

void expect_drawing(const Traced &copy, const Case &c)
{
    std::string command = "explore";
    for (const std::string_view argument : c.arguments) command.append(" ").append(argument);
    SCOPED_TRACE(command);
    const Drawing drawing = explore(c.arguments, copy);
    std::string expected = c.drawing;
    if (!c.kept_in.empty()) {
        const std::filesystem::path kept = kept_drawing(c.kept_in);
        if (remaking()) {
            ASSERT_TRUE(draws_all_a_kept_drawing_shows()) << "this build cannot remake " << kept;
            remake(kept, drawing.out);
        }
        expected = contents(kept);
        ASSERT_FALSE(expected.empty()) << "cannot read " << kept << ": remake it with gallery/run remake";
    }
    EXPECT_EQ(drawing.out, as_drawn_here(expected));
    EXPECT_EQ(drawing.err, "");
    EXPECT_EQ(drawing.status, 0);
}

// Unoptimised, each compiler makes the accesses that the source makes, in
// its order, so the drawings are the same with every compiler CI uses.
TEST(Explore, DrawsWhatEachRoutineDidOnTheGivenString)
{
    const Case cases[] = {
        {{"mystrlen", "ab\\0cd"},
         R"drawing(mystrlen(s), the code as written (unoptimised)

index                 0
                      012345
s                     ab␀cd␀
                         ~~~   past the terminator: still in s, not in the string at s[0]
read in s             ^^^

mystrlen returned 2.
It read 3 bytes of s: s[0] to s[2].
It wrote nothing.

legend: ␀ the terminator, the byte 0 (not the character '0'); ^ a byte that was read
)drawing"},
        {{"mystrcpy", ""},
         R"drawing(mystrcpy(dst, src), the code as written (unoptimised)

index                 0
                      0
src before            ␀
dst before            ░
                      =   dst's 1 byte, the tool's room on either side
read in src           ^
dst after             ␀

mystrcpy returned. dst, the 1 byte that src's length and a terminator take, now reads "".
It read 1 byte of src: src[0].
It wrote 1 byte of dst: dst[0].

legend: ␀ the terminator, the byte 0 (not the character '0'); ░ the tool's own byte 0x7f, laid around the buffers as room and put in dst before the call; ^ a byte that was read
)drawing"},
        {{"strip", " \\tk "},
         R"drawing(strip(s), the code as written (unoptimised)

index                 0
                      01234
s before              ·¤k·␀
read in s             ^^^^^
s after               ·¤k␀␀
                          ~   past the terminator: still in s, not in the string at s[0]

strip returned s + 1, which reads "\tk"; s now reads " \tk".
It read 5 bytes of s: s[0] to s[4], 9 reads in all.
It wrote 1 byte of s: s[3].
¤ s[1] is the byte 0x09 ('\t')

legend: · a space; ␀ the terminator, the byte 0 (not the character '0'); ¤ a byte that does not print; ^ a byte that was read
)drawing"},
        {{"split", "a=b\\0="},
         R"drawing(split(s, '='), the code as written (unoptimised)

index                 0
                      012345
s before              a=b␀=␀
                          ~~   past the terminator: still in s, not in the string at s[0]
read in s             ^^
s after               a␀b␀=␀
                        ~~~~   past the terminator: still in s, not in the string at s[0]

split returned s + 2, which reads "b"; s now reads "a".
It read 2 bytes of s: s[0] to s[1], 4 reads in all.
It wrote 1 byte of s: s[1].

legend: ␀ the terminator, the byte 0 (not the character '0'); ^ a byte that was read
)drawing"},
        {.arguments = {"--steps", "strip", "  key  "}, .kept_in = "strip_steps"},
        {.arguments = {"--steps", "mystrcpy", "key"}, .kept_in = "mystrcpy_steps"},
        {.arguments = {"--steps", "mystrchr", "abc", "c"}, .kept_in = "mystrchr_steps"},
    };
    for (const Case &c : cases) expect_drawing(committed, c);
}

// Optimised, each compiler walks in its own way, but each inlines mystrlen
// into strip, and the lines say so, whatever their numbers and their text.
TEST(Explore, NamesTheFunctionThatTheOptimiserInlinedALineFrom)
{
    if (!debug_info::available()) GTEST_SKIP() << "this build of explore reads no debug information";
    const auto shows = [](const std::string &drawing, const char *lines) {
        return std::regex_search(drawing, std::regex(lines));
    };
    const Drawing drawing = explore({"--release", "--steps", "strip", " a "}, committed);
    EXPECT_TRUE(shows(drawing.out, "\nline [0-9]+, mystrlen inlined into strip: [^\n]*\nmystrlen reads s "))
        << drawing.out;
    EXPECT_TRUE(shows(drawing.out, "\nline [0-9]+: [^\n]*\nstrip reads s ")) << drawing.out;
    // Each level of it: g++ inlines strip, and mystrlen in it, into main.
    if (!README_RELEASE_DRAWN_HERE) return;
    const std::string mains_run = explore({"--release", "--steps", "run"}, committed).out;
    EXPECT_TRUE(shows(mains_run, "\nline [0-9]+, mystrlen inlined into strip, itself inlined into main: "))
        << mains_run;
    EXPECT_NE(explore({"--release", "--json", "run"}, committed)
                  .out.find(R"("function":"mystrlen","inlined_into":["strip","main"],)"),
              std::string::npos);
}

// A strip whose walk back is a for loop over a pointer it declares, its end
// pointer one before s for an empty s: each step lists the loop's pointer on
// the loop's own line, where the loop reads through it, and a pointer before
// its buffer with its sign, as the code would write it.
TEST(Explore, DrawsThePointersOfAForLoopAndOneBeforeItsBuffer)
{
    if (!debug_info::available() || !debug_info::reads_variables())
        GTEST_SKIP() << "this build of explore reads no variables";
    const std::string spaces = explore({"--steps", "strip", "a  "}, edit_strip_back_from_the_last_byte).out;
    EXPECT_NE(spaces.find(": for (char *last = end; last >= front && *last == ' '; --last) end = last - 1;\n"
                          "strip reads s         ^<<    s[2] down to s[0]: \"  a\"\n"
                          "                             s = s + 0; front = s + 0; end: s + 2 → s + 0; "
                          "last: s + 2 → s + 0\n"),
              std::string::npos)
        << spaces;
    const std::string empty = explore({"--steps", "strip", ""}, edit_strip_back_from_the_last_byte).out;
    EXPECT_NE(empty.find("s = s + 0; front = s + 0; end = s - 1\n"), std::string::npos) << empty;
    const std::string json = explore({"--json", "strip", ""}, edit_strip_back_from_the_last_byte).out;
    EXPECT_NE(json.find(R"({"name":"end","kind":"pointer","buffer":0,"points_into":"s","index":-1})"),
              std::string::npos)
        << json;
}

// The result and the bytes touched, for the searches: the drawing around
// them is the one above.
TEST(Explore, SaysWhatTheSearchFound)
{
    const std::string plain_char =
        std::is_signed_v<char> ? "-1 here, because char is signed" : "255 here, because char is unsigned";
    const std::string plain_0x80 =
        std::is_signed_v<char> ? "-128 here, because char is signed" : "128 here, because char is unsigned";
    struct Search {
        std::vector<std::string_view> arguments;
        std::string said;
    };
    const Search searches[] = {
        {{"mystrchr", "a\\xff", "\\xff"},
         "\n¤ s[1] is the byte 0xff ('\\xff')\nAs a plain char, c is " + plain_char +
             " on this machine.\n\n"},
        {{"mystrchr", "a\\xff", "\\xff"}, "\nmystrchr returned s + 1, where '\\xff' is.\n"},
        {{"mystrchr", "a\\xff", "\\xff"}, "\n¤ s[1] is the byte 0xff ('\\xff')\n"},
        {{"mystrchr", "a", "\\x80"}, "\nAs a plain char, c is " + plain_0x80 + " on this machine.\n\n"},
        {{"mystrchr", "a", "\\x7f"}, "\nIt wrote nothing.\n\nlegend: "},
        {{"mystrchr", "ab", "\\0"}, "\nmystrchr returned nullptr.\nIt read 3 bytes of s: s[0] to s[2]"},
        {{"mystrchr", "a\\0=b", "="}, "\nmystrchr returned nullptr.\nIt read 2 bytes of s: s[0] to s[1]"},
        {{"mystrchr", "=", "="}, "\nmystrchr returned s + 0, where '=' is.\nIt read 1 byte of s: s[0]"},
    };
    for (const Search &search : searches) {
        SCOPED_TRACE(testing::Message()
                     << "explore mystrchr " << search.arguments[1] << " " << search.arguments[2]);
        const Drawing drawing = explore(search.arguments, committed);
        EXPECT_TRUE(drawing.out.starts_with("mystrchr(s, c) with c = ")) << drawing.out;
        EXPECT_NE(drawing.out.find(search.said), std::string::npos) << drawing.out;
        EXPECT_EQ(drawing.status, 0);
    }
}

TEST(Explore, ReadsAStringAsACLiteralDoes)
{
    struct Literal {
        std::string_view text;
        std::string bytes;
    };
    const Literal literals[] = {
        {"a\\012b", "a\nb"},
        {"\\101\\x41", "AA"},
        {"\\0", "\0"s},
        {"\\0012", "\0012"},
        {"\\1234", "S4"},
        {"\\x4a\\xFf", "J\xff"},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\\\\\'\\\"\\?", "\\'\"?"},
        {"'\"", "'\""},
        // Each escape at its bounds: an octal escape takes three digits at
        // most, a hex one every digit, a universal name exactly 4 or 8.
        {"\\377", "\xff"},
        {"\\3777", "\3777"},
        {"\\xff", "\xff"},
        {"\\x0ff", "\xff"},
        {"\\x00000041", "A"},
        {"\\u00e9", "\xc3\xa9"},
        {"\\u00e9a", "\303\251a"},
        {"\\u00a0", "\xc2\xa0"},
        {"\\u0024\\u0040\\u0060", "$@`"},
        {"\\u07ff", "\xdf\xbf"},
        {"\\u0800", "\xe0\xa0\x80"},
        {"\\ud7ff", "\xed\x9f\xbf"},
        {"\\ue000", "\xee\x80\x80"},
        {"\\uFFFF", "\xef\xbf\xbf"},
        {"\\U00010000", "\xf0\x90\x80\x80"},
        {"\\U0001f600", "\xf0\x9f\x98\x80"},
        {"\\U0010ffff", "\xf4\x8f\xbf\xbf"},
    };
    for (const Literal &literal : literals) {
        SCOPED_TRACE(literal.text);
        const c_literal::Read read = c_literal::read(literal.text);
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(read.bytes, literal.bytes);
    }
    const Drawing length = explore({"mystrlen", "a\\012b"}, committed);
    EXPECT_NE(length.out.find("\nmystrlen returned 3.\n"), std::string::npos) << length.out;
}

TEST(Explore, RefusesWhatItCannotRunAndDrawsNothing)
{
    const std::string longest(4096, 'x');
    const std::string too_long(4097, 'x');
    const std::string huge(20000, 'x');
    const std::string long_hex = "\\x1" + std::string(20000, '0');
    const std::string hex_advice =
        " (it takes every hex digit after it: before a hex digit, write the byte in octal, as in \\377)";
    struct Refusal {
        std::vector<std::string_view> arguments;
        std::string reason;
    };
    const Refusal refusals[] = {
        {{}, "no routine given"},
        {{"strcat", "ab"}, "unknown routine \"strcat\""},
        {{"--verbose", "strip", "a"}, "unknown option \"--verbose\""},
        {{"-v", "strip", "a"}, "unknown option \"-v\""},
        {{"--html"}, "--html needs a FILE to write the page to"},
        // Options come before the routine, and -- ends them.
        {{"strip", "a", "--steps"}, "too many arguments: strip takes one STRING"},
        {{"--steps", "--", "--release", "strip", "a"}, "unknown routine \"--release\""},
        {{"--", "-h"}, "unknown routine \"-h\""},
        // What is echoed is a C literal, cut to a line.
        {{"\x1b[31m"}, "unknown routine \"\\x1b[31m\""},
        {{huge}, "unknown routine \"" + std::string(58, 'x') + "\"... (20000 bytes)"},
        {{"mystrchr", "ab", "a\\x1b"}, "CHAR must be one byte, as in = or \\xff; \"a\\x1b\" is 2 bytes"},
        // Of two bad arguments, the first is refused.
        {{"mystrchr", "a\\q", "ab"}, "unknown escape sequence \\q"},
        {{"mystrlen"}, "mystrlen needs one STRING"},
        {{"mystrchr", "ab"}, "mystrchr needs a STRING and a CHAR"},
        {{"strip", "a", "b"}, "too many arguments: strip takes one STRING"},
        {{"run", "x"}, "too many arguments: run takes no arguments"},
        {{"mystrlen", "a\\x"}, "\\x used with no following hex digits"},
        {{"mystrlen", "a\\xg0"}, "\\x used with no following hex digits"},
        {{"mystrlen", "A\\x4142"}, "hex escape sequence out of range: \\x4142 is above 0xff" + hex_advice},
        {{"mystrlen", "\\400"}, "octal escape sequence out of range: \\400 is above 0xff"},
        {{"mystrlen", "\\x100"}, "hex escape sequence out of range: \\x100 is above 0xff" + hex_advice},
        {{"mystrlen", "\\xfff"}, "hex escape sequence out of range: \\xfff is above 0xff" + hex_advice},
        {{"mystrlen", long_hex},
         "hex escape sequence out of range: \\x100000000... is above 0xff" + hex_advice},
        {{"mystrlen", "\\u009f"},
         "\\u009f names a character below 0xa0, which C writes as itself or with \\x"},
        {{"mystrlen", "\\u0041"},
         "\\u0041 names a character below 0xa0, which C writes as itself or with \\x"},
        {{"mystrlen", "\\ud800"}, "\\ud800 names a surrogate, which is no character"},
        {{"mystrlen", "\\uDFFF"}, "\\uDFFF names a surrogate, which is no character"},
        {{"mystrlen", "\\U00110000"}, "\\U00110000 is above 0x10ffff, the last character there is"},
        {{"mystrlen", "\\U7fffffff"}, "\\U7fffffff is above 0x10ffff, the last character there is"},
        {{"mystrlen", "\\u00e"}, "\\u takes exactly 4 hex digits"},
        {{"mystrlen", "\\U0010fff"}, "\\U takes exactly 8 hex digits"},
        {{"mystrlen", "\\u"}, "\\u takes exactly 4 hex digits"},
        {{"mystrlen", "a\\\x1b"}, "unknown escape sequence: \\ before the byte 0x1b"},
        {{"mystrlen", "a\\q"}, "unknown escape sequence \\q"},
        {{"mystrlen", "\\8"}, "unknown escape sequence \\8"},
        {{"mystrlen", "a\\"}, "a lone \\ at the end: write \\\\ for a backslash"},
        {{"mystrchr", "ab", "ab"}, "CHAR must be one byte, as in = or \\xff; \"ab\" is 2 bytes"},
        {{"mystrchr", "ab", ""}, "CHAR must be one byte, as in = or \\xff; \"\" is 0 bytes"},
        {{"mystrlen", too_long}, "the string is 4097 bytes; explore draws at most 4096"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.reason);
        const Drawing drawing = explore(refusal.arguments, committed);
        EXPECT_EQ(drawing.out, "");
        EXPECT_EQ(drawing.err.substr(0, drawing.err.find('\n')), "explore: " + refusal.reason);
        EXPECT_NE(drawing.err.find("\nusage: explore "), std::string::npos) << drawing.err;
        EXPECT_EQ(drawing.status, 2);
    }
    EXPECT_EQ(explore({"mystrlen", longest}, committed).status, 0) << "4096 bytes are drawn";
}

TEST(Explore, PrintsItsUsageOnStandardOutputWhenAskedForHelp)
{
    const std::string usage = explore({}, committed).err.substr(explore({}, committed).err.find('\n') + 1);
    const std::vector<std::string_view> helps[] = {{"--help"}, {"-h"}, {"--steps", "-h", "strip"}};
    for (const std::vector<std::string_view> &help : helps) {
        SCOPED_TRACE(help.size());
        const Drawing drawing = explore(help, committed);
        EXPECT_EQ(drawing.out, usage);
        EXPECT_EQ(drawing.err, "");
        EXPECT_EQ(drawing.status, 0);
    }
    EXPECT_NE(usage.find("explore --steps strip '  key  '"), std::string::npos) << usage;
}

// After the routine, and after --, an argument that looks like an option is
// a string like any other.
TEST(Explore, TakesWhatFollowsTheRoutineAsItsArguments)
{
    const std::vector<std::string_view> commands[] = {{"mystrlen", "-h"},
                                                      {"--", "mystrlen", "-h"},
                                                      {"--release", "--", "mystrlen", "-h"},
                                                      {"mystrlen", "--"}};
    for (const std::vector<std::string_view> &command : commands) {
        SCOPED_TRACE(command.size());
        const Drawing drawing = explore(command, committed);
        EXPECT_EQ(drawing.err, "");
        EXPECT_NE(drawing.out.find("\nmystrlen returned 2.\n"), std::string::npos) << drawing.out;
    }
}

// The scene as JSON: every access in order with its line, the buffers with
// their room, the outcome in the drawing's words. The path of 1.cpp is the
// checkout's own, so it is not compared.
TEST(Explore, WritesTheWalkAsJson)
{
    if (!debug_info::available()) GTEST_SKIP() << "this build of explore reads no debug information";
    std::string json = explore({"--json", "mystrcpy", "k"}, committed).out;
    const std::size_t file = json.find("\"file\":\"") + 8;
    json.replace(file, json.find('"', file) - file, "1.cpp");
    // The page's glyph of each byte value, from 0: the terminator's, a byte
    // that does not print by its value, a space's, and the filler's, 0x7f.
    const std::size_t glyphs = json.find("\n\"glyphs\":[");
    ASSERT_NE(glyphs, std::string::npos) << json;
    const std::size_t glyphs_end = json.find('\n', glyphs + 1);
    const std::string glyph_line = json.substr(glyphs, glyphs_end - glyphs);
    EXPECT_TRUE(glyph_line.starts_with("\n\"glyphs\":[\"␀\",\"01\",\"02\",")) << glyph_line;
    EXPECT_NE(glyph_line.find(",\"1f\",\"·\",\"!\","), std::string::npos) << glyph_line;
    EXPECT_NE(glyph_line.find(",\"}\",\"~\",\"░\",\"80\","), std::string::npos) << glyph_line;
    EXPECT_TRUE(glyph_line.ends_with(",\"fe\",\"ff\"],")) << glyph_line;
    json.erase(glyphs, glyphs_end - glyphs);
    EXPECT_EQ(json,
              R"json({"title":"mystrcpy(dst, src)","build":"the code as written (unoptimised)","filler":127,
"legend":["␀ the terminator, the byte 0 (not the character '0')","░ the tool's own byte 0x7f, laid around the buffers as room and put in dst before the call","↓ where a pointer of the code points","under the lit byte: ^ read, = write"],"columns":{"first":0,"last":1},
"source":{"file":"1.cpp","lines":[{"number":22,"text":"void mystrcpy(char *dst, const char *src)"},{"number":23,"text":"{"},{"number":24,"text":"    while (*src != '\\0') *dst++ = *src++;"},{"number":25,"text":"    *dst = '\\0';"},{"number":26,"text":"}"}]},
"buffers":[{"name":"src","first":-16,"size":2,"end":1,"end_after":1,"room":true,"declared":0,"past_its_end":"","before":[127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,107,0,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127],"after":[127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,107,0,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127]},{"name":"dst","first":-16,"size":2,"end":2,"end_after":1,"room":true,"declared":0,"past_its_end":"","before":[127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127],"after":[127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,107,0,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127]}],
"accesses":[
{"function":"mystrcpy","inlined_into":[],"line":24,"text":"while (*src != '\\0') *dst++ = *src++;","buffer":0,"name":"src","index":0,"value":107,"character":"'k'","kind":"read","variables":[{"name":"dst","kind":"pointer","buffer":1,"points_into":"dst","index":0},{"name":"src","kind":"pointer","buffer":0,"points_into":"src","index":0}]},
{"function":"mystrcpy","inlined_into":[],"line":24,"text":"while (*src != '\\0') *dst++ = *src++;","buffer":0,"name":"src","index":0,"value":107,"character":"'k'","kind":"read","variables":[{"name":"dst","kind":"pointer","buffer":1,"points_into":"dst","index":0},{"name":"src","kind":"pointer","buffer":0,"points_into":"src","index":1}]},
{"function":"mystrcpy","inlined_into":[],"line":24,"text":"while (*src != '\\0') *dst++ = *src++;","buffer":1,"name":"dst","index":0,"value":107,"character":"'k'","kind":"write","variables":[{"name":"dst","kind":"pointer","buffer":1,"points_into":"dst","index":1},{"name":"src","kind":"pointer","buffer":0,"points_into":"src","index":1}]},
{"function":"mystrcpy","inlined_into":[],"line":24,"text":"while (*src != '\\0') *dst++ = *src++;","buffer":0,"name":"src","index":1,"value":0,"character":"'\\0'","kind":"read","variables":[{"name":"dst","kind":"pointer","buffer":1,"points_into":"dst","index":1},{"name":"src","kind":"pointer","buffer":0,"points_into":"src","index":1}]},
{"function":"mystrcpy","inlined_into":[],"line":25,"text":"*dst = '\\0';","buffer":1,"name":"dst","index":1,"value":0,"character":"'\\0'","kind":"write","variables":[{"name":"dst","kind":"pointer","buffer":1,"points_into":"dst","index":1},{"name":"src","kind":"pointer","buffer":0,"points_into":"src","index":1}]}],
"outcome":{"returned":true,"sentences":"mystrcpy returned. dst, the 2 bytes that src's length and a terminator take, now reads \"k\".\u000a","summary":"It read 2 bytes of src: src[0] to src[1], 3 reads in all.\u000aIt wrote 2 bytes of dst: dst[0] to dst[1].\u000a"}}
)json");
}

// The columns, counted in characters, at which a line of a drawing holds
// mark first.
std::size_t column_of(const std::string &line, char mark)
{
    const std::string before = line.substr(0, line.find(mark));
    return static_cast<std::size_t>(std::ranges::count_if(before, [](char c) { return (c & 0xc0) != 0x80; }));
}

// A row whose label is wider than the others' still has its marks under
// their indices: in main's run, a write of line in a block of turns.
TEST(Explore, DrawsEveryRowsMarksUnderTheirIndices)
{
    std::istringstream drawing(explore({"--steps", "run"}, committed).out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(drawing, line);) lines.push_back(line);
    // The first row that starts so; an empty one where there is none.
    const auto starting = [&lines](std::string_view start) {
        const auto found =
            std::ranges::find_if(lines, [start](const std::string &line) { return line.starts_with(start); });
        return found == lines.end() ? std::string() : *found;
    };
    // Where explore reads no debug information, main's buffers on its stack
    // have letters, and line is the first that mystrcpy writes all the same.
    const std::size_t index_0 = column_of(lines.at(3), '0');
    EXPECT_EQ(column_of(starting("│ mystrcpy reads \"   key…\" "), '>'), index_0) << drawing.str();
    EXPECT_EQ(column_of(starting("└ mystrcpy writes "), '>'), index_0) << drawing.str();
    EXPECT_EQ(column_of(starting("\"   key…\" before "), '\xc2'), index_0) << drawing.str();
}

// A string wider than a band of 64 columns is drawn in bands, one under the
// other: each holds the next bytes under a ruler that reads down to their
// indices, so that together they draw every byte once, in order.
TEST(Explore, DrawsALongStringInBandsOfColumns)
{
    const std::string string = "  " + std::string(4092, 'k') + "  ";
    const Drawing drawing = explore({"strip", string}, committed);
    ASSERT_EQ(drawing.status, 0) << drawing.err;
    std::istringstream text(drawing.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    const std::size_t cells_from = 22;  // the label column's width
    std::string before;
    std::vector<std::size_t> bands;  // the line of each band's bytes
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].starts_with("s before ")) continue;
        const std::string cells = lines[i].substr(cells_from);
        EXPECT_LE(cells.size(), 64 * std::string("·").size()) << lines[i];
        before += cells;
        bands.push_back(i);
    }
    // Index 4000 is the 33rd column of the 63rd band, under four rows of the
    // ruler: thousands, hundreds, tens and units.
    ASSERT_EQ(bands.size(), 65U) << drawing.out;
    std::string index_4000;
    for (std::size_t row = bands[62] - 4; row < bands[62]; ++row)
        index_4000 += lines[row].at(cells_from + 32);
    EXPECT_EQ(index_4000, "4000") << drawing.out;
    EXPECT_EQ(before, "··" + std::string(4092, 'k') + "··␀");
    EXPECT_NE(drawing.out.find("\nIt read 4097 bytes of s: s[0] to s[4096], "), std::string::npos)
        << drawing.out;
    EXPECT_NE(drawing.out.find("\nIt wrote 1 byte of s: s[4094].\n"), std::string::npos) << drawing.out;
}

// A run of accesses across two bands is noted once, after its last mark,
// in the band where it ends, and its variables' moves once, under the note.
TEST(Explore, NotesARunOnceInTheBandWhereItEnds)
{
    const Drawing drawing = explore({"--steps", "mystrlen", std::string(100, 'x')}, committed);
    ASSERT_EQ(drawing.status, 0) << drawing.err;
    const auto times = [&drawing](const std::string &text) {
        std::size_t count = 0;
        for (std::size_t at = drawing.out.find(text); at != std::string::npos;
             at = drawing.out.find(text, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(times("s[0] to s[100]: "), 1U) << drawing.out;
    EXPECT_EQ(times(">^   s[0] to s[100]: \"xxx"), 1U) << drawing.out;
    if (debug_info::reads_variables()) {
        EXPECT_EQ(times("s: s + 0 → s + 100; length: 0 → 100\n"), 1U) << drawing.out;
    }
}

// What the JSON says of bytes, buffers and endings, on the committed copy
// and on one whose loop never ends.
TEST(Explore, WritesInJsonWhatTheWalkHeld)
{
    struct Said {
        const Traced &copy;
        std::vector<std::string_view> arguments;
        std::string json;
    };
    const Said cases[] = {
        // <, > and & are escaped, so that the page can hold the JSON in its script element.
        {committed,
         {"--json", "mystrchr", "<&>", "&"},
         R"("character":"'\u0026'","kind":"read","variables":)"},
        {committed,
         {"--json", "mystrchr", "<&>", "&"},
         R"("value":60,"character":"'\u003c'","kind":"read","variables":)"},
        {committed,
         {"--json", "mystrchr", "<&>", "&"},
         R"("before":[127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,127,60,38,62,0,)"},
        // A byte is a number from 0 to 255, whatever char's signedness.
        {committed, {"--json", "mystrlen", "\\xff"}, R"("index":0,"value":255,"character":"'\\xff'")"},
        {committed, {"--json", "run"}, R"("title":"main's run",)"},
        {committed, {"--json", "run"}, R"("first":0,"size":30,"end":30,"end_after":29,"room":false,)"},
        // The terminator that strip writes ends the string after the call.
        {committed,
         {"--json", "strip", " a  b  "},
         R"("name":"s","first":-16,"size":8,"end":7,"end_after":5,)"},
        {committed, {"--json", "run"}, R"("outcome":{"returned":true,)"},
        {edit_mystrlen_never_advances,
         {"--json", "mystrlen", "a"},
         R"("outcome":{"returned":false,"sentences":"stopped: after 4096 accesses,)"},
        {edit_mystrlen_never_advances,
         {"--json", "run"},
         R"("outcome":{"returned":false,"sentences":"stopped: after 4096 accesses,)"},
    };
    std::vector<Said> all(std::begin(cases), std::end(cases));
    // From the debug information: main's own code listed, whatever its line's
    // number, and a buffer of main's that is declared too small.
    if (debug_info::available()) {
        all.push_back({committed, {"--json", "run"}, R"json(,"text":"int main()"})json"});
        // A char is a character, written as its literal too, not a count.
        if (debug_info::reads_variables())
            all.push_back({committed,
                           {"--json", "mystrchr", "ab", "b"},
                           R"({"name":"c","kind":"character","value":98,"character":"'b'"})"});
        all.push_back(
            {fault_line_one_byte_too_small,
             {"--json", "run"},
             R"("name":"line","first":0,"size":30,"end":30,"end_after":6,"room":false,"declared":29,)"});
    }
    for (const Said &said : all) {
        SCOPED_TRACE(said.json);
        const Drawing drawing = explore(said.arguments, said.copy);
        EXPECT_EQ(drawing.status, 0);
        EXPECT_NE(drawing.out.find(said.json), std::string::npos) << drawing.out;
    }
}

// --html writes the page with the walk in it, draws as usual and says where
// the page is, by path and by URL; a page it cannot write is said in one
// line, without the usage.
TEST(Explore, WritesThePageOfTheWalk)
{
    char made[] = "/tmp/explore-page-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    char *const resolved = realpath(made, nullptr);
    ASSERT_NE(resolved, nullptr);
    const std::string folder = resolved;
    free(resolved);
    const std::string path = folder + "/walk #1.html";
    const Drawing drawing = explore({"--html", path, "strip", " a"}, committed);
    EXPECT_EQ(drawing.out, explore({"--steps", "strip", " a"}, committed).out);
    EXPECT_EQ(drawing.err,
              "explore: wrote the page to " + path + "; open file://" + folder +
                  "/walk%20%231.html in a browser to step through it\n");
    EXPECT_EQ(drawing.status, 0);
    std::ifstream file(path);
    const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::string json = explore({"--json", "strip", " a"}, committed).out;
    const std::string opening = "<script type=\"application/json\" id=\"walk\">";
    const std::size_t walk = page.find(opening) + opening.size();
    ASSERT_NE(page.find(opening), std::string::npos) << page;
    EXPECT_EQ(page.substr(walk, page.find("</script>", walk) - walk), json)
        << "the page's walk is not --json's";
    static_cast<void>(std::remove(path.c_str()));
    const std::pair<std::string, std::string> unwritable[] = {
        {folder, "Is a directory"},
        {folder + "/missing/walk.html", "No such file or directory"},
        {"/dev/full", "No space left on device"},
    };
    for (const auto &[page_path, why] : unwritable) {
        SCOPED_TRACE(page_path);
        const Drawing refused = explore({"--html", page_path, "strip", " a"}, committed);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "explore: cannot write the page to " + page_path + ": " + why + "\n");
        EXPECT_EQ(refused.status, 1);
    }
    rmdir(folder.c_str());
}

// The page's legend names what the page draws at some step, and only that:
// the glyphs of the bytes in the columns it shows, before, written and after
// (a room's filler only where the call reached it, a byte that does not print
// by its own value), the stripes past a terminator, the marks past the end of
// a variable as declared, and the arrows of the pointers.
TEST(Explore, ListsInThePagesLegendWhatThePageDraws)
{
    const auto entries = [](const Traced &copy, const std::vector<std::string_view> &arguments) {
        const std::string json = explore(arguments, copy).out;
        const std::size_t start = json.find("\n\"legend\":[");
        return start == std::string::npos ? std::string()
                                          : json.substr(start, json.find('\n', start + 1) - start);
    };
    struct Legend {
        const Traced &copy;
        std::vector<std::string_view> arguments;
        std::vector<std::string> named;
        std::vector<std::string> not_named;
        // What only the debug information shows: the pointers, the declared sizes.
        std::vector<std::string> named_from_debug_info = {};
    };
    const Legend legends[] = {
        {committed,
         {"--json", "strip", "  key  "},
         {"· a space", "␀ the terminator", "striped: past the terminator"},
         {"░", "!", "in hex"},
         {"↓ where a pointer"}},
        {committed,
         {"--json", "mystrlen", "a\\0b\\x01"},
         {"01 a byte that does not print", "striped: past the terminator"},
         {"░", "·"}},
        {committed,
         {"--json", "mystrcpy", "\\377"},
         {"ff a byte that does not print",
          "░ the tool's own byte 0x7f, laid around the buffers as room and put in dst"},
         {"·", "striped"}},
        {fault_trim_reads_before_testing_bound,
         {"--json", "strip", ""},
         {"░ the tool's own byte 0x7f, laid around the buffers as room, never part"},
         {"· a space", "in hex"}},
        {fault_line_one_byte_too_small,
         {"--json", "run"},
         {},
         {"in hex"},
         {"! past the end of a variable as declared"}},
        {committed,
         {"--json", "mystrlen", ""},
         {"␀ the terminator", "under the lit byte"},
         {"·", "░", "striped"}},
    };
    for (const Legend &c : legends) {
        const std::string legend = entries(c.copy, c.arguments);
        SCOPED_TRACE(legend);
        ASSERT_FALSE(legend.empty());
        for (const std::string &entry : c.named)
            EXPECT_NE(legend.find("\"" + entry), std::string::npos) << entry;
        for (const std::string &entry : c.not_named)
            EXPECT_EQ(legend.find("\"" + entry), std::string::npos) << entry;
        if (!debug_info::available()) continue;
        for (const std::string &entry : c.named_from_debug_info)
            EXPECT_NE(legend.find("\"" + entry), std::string::npos) << entry;
    }
}

// The rows under a string's bytes, and the notes on them: a byte past the
// terminator is marked, one that does not print is named, wherever it lies
// in the buffer; a label as wide as its column still stands apart from the
// marks (main's buffers have their variables' names where the debug
// information gives them).
TEST(Explore, MarksAndNamesEveryByteOfTheBuffer)
{
    struct Shown {
        std::vector<std::string_view> arguments;
        std::string line;
    };
    const Shown shown[] = {
        {{"mystrlen", "ab\\0"},
         "\n                         ~   past the terminator: still in s, not in the string at s[0]\n"},
        // Past a terminator that the call wrote, after it, as before it.
        {{"strip", " a  b  "},
         "\ns after               ·a··b␀·␀\n"
         "                            ~~   past the terminator: still in s, not in the string at s[0]\n"},
        // And past one that main's calls wrote, under the row of the call that wrote it.
        {{"run"},
         "␀   wrote line[11], reading line[0] to line[11]\n"
         "                                     ~~~~~~~~~~~~~~~~~~   past the terminator: still in line, not "
         "in the string at line[0]\n"},
        {{"mystrlen", "a\\0\\x01"}, "\n¤ s[2] is the byte 0x01 ('\\x01')\n"},
        {{"mystrlen", "\\x80"}, "\n¤ s[0] is the byte 0x80 ('\\x80')\n"},
        {{"--steps", "run"}, "\n└ mystrcpy writes line     >>>>"},
        {{"--steps", "run"}, "\n└ mystrcpy writes str1     >>>>"},
    };
    for (const Shown &show : shown) {
        if (show.arguments.back() == "run" && !debug_info::available()) continue;
        SCOPED_TRACE(show.line);
        EXPECT_NE(explore(show.arguments, committed).out.find(show.line), std::string::npos)
            << explore(show.arguments, committed).out;
    }
}

// Each string and byte as c_literal prints it, compiled here by the C++
// compiler (printed_literals.inc is made by print_literals), beside the
// bytes it was printed from.
TEST(Explore, PrintsLiteralsThatCReadsBackToTheirBytes)
{
    struct Printed {
        std::string as_compiled;
        std::vector<int> bytes;
    };
    const Printed printed[] = {
#include "printed_literals.inc"
    };
    for (const Printed &p : printed) {
        std::string bytes;
        for (const int byte : p.bytes) bytes += static_cast<char>(byte);
        EXPECT_EQ(p.as_compiled, bytes) << "printed as " << c_literal::string(bytes);
        EXPECT_EQ(
            c_literal::read(c_literal::string(bytes).substr(1, c_literal::string(bytes).size() - 2)).bytes,
            bytes)
            << "explore does not read back " << c_literal::string(bytes);
    }
}

// ----- Faulty copies -----

// What explore draws is what the faulty code did, so every sentence holds for
// it too, and a walk that runs beyond the tool's room is stopped there. Its
// lines are the faulty copy's own.
TEST(Explore, DrawsWhatAFaultyCopyDid)
{
    const std::pair<const Traced &, Case> cases[] = {
        {fault_copy_drops_terminator,
         {{"mystrcpy", "key"},
          R"drawing(mystrcpy(dst, src), the code as written (unoptimised)

index                 0
                      0123
src before            key␀
dst before            ░░░░
                      ====   dst's 4 bytes, the tool's room on either side
read in src           ^^^^
dst after             key░

mystrcpy returned. dst holds no terminator in its 4 bytes: read as a string, it runs on past its end.
It read 4 bytes of src: src[0] to src[3], 7 reads in all.
It wrote 3 bytes of dst: dst[0] to dst[2].

legend: ␀ the terminator, the byte 0 (not the character '0'); ░ the tool's own byte 0x7f, laid around the buffers as room and put in dst before the call; ^ a byte that was read
)drawing"}},
        {fault_copy_one_byte_too_many,
         {.arguments = {"--steps", "mystrcpy", "key"}, .kept_in = "fault_copy_one_byte_too_many"}},
        {fault_length_stops_one_early,
         {.arguments = {"--steps", "mystrlen", ""}, .kept_in = "fault_length_stops_one_early"}},
        {fault_length_stops_one_early,
         {{"mystrlen", "ab"},
          R"drawing(mystrlen(s), the code as written (unoptimised)

index                 0
                      012
s                     ab␀
read in s              ^^

mystrlen returned 1.
It read 2 bytes of s: s[1] to s[2].
It wrote nothing.

legend: ␀ the terminator, the byte 0 (not the character '0'); ^ a byte that was read
)drawing"}},
        {fault_split_forgets_to_cut,
         {{"split", "a=b"},
          R"drawing(split(s, '='), the code as written (unoptimised)

index                 0
                      0123
s                     a=b␀
read in s             ^^

split returned s + 2, which reads "b"; s now reads "a=b".
It read 2 bytes of s: s[0] to s[1], 4 reads in all.
It wrote nothing.

legend: ␀ the terminator, the byte 0 (not the character '0'); ^ a byte that was read
)drawing"}},
        {fault_trim_reads_before_testing_bound,
         {.arguments = {"--steps", "strip", ""}, .kept_in = "fault_trim_reads_before_testing_bound"}},
        // A loop that never ends, stopped by the limit on accesses.
        {edit_mystrlen_never_advances,
         {.arguments = {"--steps", "mystrlen", "a"}, .kept_in = "edit_mystrlen_never_advances"}},
        // A search for the byte the room would have held: the room holds
        // another, so the search runs on to the room's end and is stopped.
        {edit_mystrchr_runs_past_the_terminator,
         {{"mystrchr", "a", "\\x7f"},
          R"drawing(mystrchr(s, c) with c = '\x7f', the byte 0x7f, the code as written (unoptimised)

index                 0         1
                      012345678901234567
s                     a␀░░░░░░░░░░░░░░░░
read in s             ^^^^^^^^^^^^^^^^^^

stopped: mystrchr was about to read s[18], beyond the tool's 16 bytes of room after s, so the tool ended the call there; it never returned
It read 2 bytes of s: s[0] to s[1].
It read 16 bytes past the end of s, in the tool's room: s[2] to s[17].
It wrote nothing.

legend: ␀ the terminator, the byte 0 (not the character '0'); ░ the tool's own byte 0x7e, laid around the buffers as room, never part of a string; ^ a byte that was read
)drawing"}},
    };
    for (const auto &[copy, c] : cases) expect_drawing(copy, c);
}

// mystrlen with its ++s deleted never ends: unoptimised it reads s[0] again
// and again, and is stopped by the limit on accesses; optimised it reads it
// once and loops without touching memory, and is stopped by the limit on
// processor time. Each is said in words, for the routine and for main's run.
// clang++ deletes the optimised loop, which C++ lets it assume ends: there
// the optimised copy returns, and only the unoptimised one is stopped.
TEST(Explore, StopsALoopThatNeverEndsInEveryMode)
{
    if (!trace::stops_on_time()) GTEST_SKIP() << "this processor's build cannot stop a call on time";
    struct Stop {
        std::vector<std::string_view> arguments;
        std::string sentence;
    };
#if defined(__clang__)
    const bool optimised_loop_kept = false;
#else
    const bool optimised_loop_kept = true;
#endif
    // A long string's call may make 16 accesses a byte.
    const std::string long_string(300, 'a');
    const Stop stops[] = {
        {{"mystrlen", "a"},
         "\nstopped: after 4096 accesses, mystrlen had not returned, so the tool ended the call\n"},
        {{"mystrlen", long_string},
         "\nstopped: after 4816 accesses, mystrlen had not returned, so the tool ended the call\n"},
        {{"--release", "mystrlen", "a"},
         "\nstopped: after 500 ms of processor time and 1 access, mystrlen had not returned, so the tool "
         "ended the "
         "call\n"},
        {{"run"}, "\nstopped: after 4096 accesses, main had not returned, so the tool ended the run\n"},
        {{"--release", "run"}, "\nstopped: after 500 ms of processor time and "},
    };
    for (const Stop &stop : stops) {
        if (stop.arguments[0] == "--release" && !optimised_loop_kept) continue;
        SCOPED_TRACE(stop.sentence);
        const Drawing drawing = explore(stop.arguments, edit_mystrlen_never_advances);
        EXPECT_EQ(drawing.status, 0);
        EXPECT_NE(drawing.out.find(stop.sentence), std::string::npos) << drawing.out;
    }
}

// Under copy-drops-terminator main's second copy runs on past line: main's
// run is stopped before it reads a byte that no one it knows of wrote, or
// goes beyond the room around its stack, and says so; what it drew came
// from bytes the tool or main wrote, so it is the same on every run.
TEST(Explore, StopsMainsRunBeforeItTouchesMemoryThatIsNotItsOwn)
{
    for (const std::string_view build : {"", "--release"}) {
        SCOPED_TRACE(testing::Message() << "explore " << build << " run");
        std::vector<std::string_view> arguments = {"run"};
        if (!build.empty()) arguments.insert(arguments.begin(), build);
        const Drawing drawing = explore(arguments, fault_copy_drops_terminator);
        EXPECT_EQ(drawing.status, 0);
        const std::size_t stopped = drawing.out.find("\nstopped: ");
        ASSERT_NE(stopped, std::string::npos) << drawing.out;
        const std::string sentence =
            drawing.out.substr(stopped + 1, drawing.out.find('\n', stopped + 1) - stopped);
        EXPECT_TRUE(sentence.ends_with(", so the tool ended the run there; main never returned\n"))
            << sentence;
        const bool unwritten =
            sentence.find(", a byte of main's stack that neither main's code nor the tool wrote: "
                          "the machine's own") != std::string::npos;
        const bool beyond =
            sentence.find(", a byte beyond the tool's 256 bytes of room above main's stack") !=
            std::string::npos;
        EXPECT_TRUE(unwritten || beyond) << sentence;
        EXPECT_NE(drawing.out.find("\nmain printed nothing\n"), std::string::npos) << drawing.out;
        EXPECT_EQ(drawing.out.find("and returned"), std::string::npos) << drawing.out;
    }
}

// The function named beside each access is the one whose code made it: in
// the Release build each routine's callees are inlined into it.
TEST(Explore, NamesTheRoutineWhoseCodeMadeEachAccess)
{
    const Compiled &compiled = committed_as_released;
    using Calls = void (*)(const Compiled &, char *);
    const std::pair<std::string_view, Calls> routines[] = {
        {"mystrlen", [](const Compiled &c, char *s) { static_cast<void>(c.length(s)); }},
        {"mystrchr", [](const Compiled &c, char *s) { static_cast<void>(c.search(s, '=')); }},
        {"strip", [](const Compiled &c, char *s) { static_cast<void>(c.trim(s)); }},
        {"split", [](const Compiled &c, char *s) { static_cast<void>(c.split(s, '=')); }},
    };
    for (const auto &[name, call] : routines) {
        SCOPED_TRACE(name);
        const Calls routine = call;
        const trace::Walk walk = trace::record(
            compiled, {{' ', 'a', '=', ' ', '\0'}}, '\x7f', [&](const auto &b) { routine(compiled, b[0]); });
        ASSERT_FALSE(walk.accesses.empty());
        for (const trace::Access &access : walk.accesses) EXPECT_EQ(access.function, name);
    }
}

// main's run, in each build and mode, with every compiler: it prints what
// the program prints, and each buffer it names has rows of what was done to it.
TEST(Explore, DrawsMainsRunWithARowForEachBufferItTouched)
{
    const std::vector<std::string_view> commands[] = {
        {"run"}, {"--steps", "run"}, {"--release", "run"}, {"--release", "--steps", "run"}};
    for (const std::vector<std::string_view> &command : commands) {
        SCOPED_TRACE(command.size() == 1 ? "run" : command[command.size() - 2]);
        const Drawing drawing = explore(command, committed);
        EXPECT_NE(drawing.out.find("\nmain printed:\n"
                                   "  \"str1 =    key     =        value    \\n\"\n"
                                   "  \"str1 length is 29\\n\"\n"
                                   "  \"'key'\\n\"\n"
                                   "  \"'value'\\n\"\n"
                                   "and returned 0.\n"),
                  std::string::npos)
            << drawing.out;
        std::istringstream lines(drawing.out);
        std::vector<std::string> names;
        std::string rows;
        for (std::string line; std::getline(lines, line);) {
            // The key: a line such as "str1: 100 bytes on main's stack".
            const std::size_t colon = line.find(": ");
            if (colon != std::string::npos && line.find_first_of(" ,") > colon &&
                std::isdigit(static_cast<unsigned char>(line[colon + 2])) != 0)
                names.push_back(line.substr(0, colon));
            rows += line + "\n";
        }
        EXPECT_FALSE(names.empty()) << drawing.out;
        for (const std::string &name : names) {
            const bool drawn = rows.find(" reads " + name + " ") != std::string::npos ||
                               rows.find(" writes " + name + " ") != std::string::npos;
            EXPECT_TRUE(drawn) << "no row for " << name << " in\n" << drawing.out;
        }
    }
}

// main's buffers by the names and sizes that 1.cpp declares, read from the
// debug information, with every compiler and in both builds; on a copy whose
// buffer is one byte too small, its real size and the byte written past it.
TEST(Explore, NamesMainsBuffersByTheirVariables)
{
    if (!debug_info::available()) GTEST_SKIP() << "this build of explore reads no debug information";
    const std::string line = "line: 30 bytes on main's stack, as declared; main touched 30 of them.\n";
    const std::string str1 = "str1: 100 bytes on main's stack, as declared; main touched 30 of them.\n";
    const std::string past =
        " past its end: the debug information gives that byte to no variable of main's.\n";
    struct Named {
        const Traced &copy;
        std::vector<std::string> said;
    };
    const Named cases[] = {
        {committed, {line, str1}},
        {fault_line_one_byte_too_small,
         {"line: 29 bytes on main's stack, as declared; main touched 29 of them, and line[29]" + past,
          str1,
          "                                                   !   past the end of line's 29 bytes\n"}},
        {fault_copy_destination_too_small,
         {line,
          "str1: 29 bytes on main's stack, as declared; main touched 29 of them, and str1[29]" + past,
          "                                                   !   past the end of str1's 29 bytes\n"}},
    };
    for (const Named &named : cases)
        for (const std::string_view build : {"--steps", "--release"}) {
            const Drawing drawing = explore({build, "run"}, named.copy);
            for (const std::string &said : named.said) {
                SCOPED_TRACE(testing::Message() << build << ": " << said);
                EXPECT_NE(drawing.out.find(said), std::string::npos) << drawing.out;
            }
        }
}

// As a function starts, the tool fills its variables, its arguments left
// out, with its filler, so that one the code has not set holds that, not what
// ran there before. main calls strip twice, in frames at the same place: at
// the first access of each call, strip's end (set a line later) holds the
// filler in every byte, though the first call set it, while front, set on
// the line before, does not.
TEST(Explore, FillsAFunctionsVariablesAsItStarts)
{
    if (!debug_info::available() || !debug_info::reads_variables())
        GTEST_SKIP() << "this build of explore reads no variables";
    const Observation seen = observe({.routine = Routine::run}, committed.as_written);
    const trace::Walk &walk = seen.walk;
    std::vector<std::size_t> strips;
    for (std::size_t call = 1; call <= walk.calls.size(); ++call)
        if (walk.calls[call - 1] == "strip") strips.push_back(call);
    ASSERT_EQ(strips.size(), 2U);
    for (const std::size_t call : strips) {
        SCOPED_TRACE(testing::Message() << "strip, call " << call << " of main's");
        const auto first = std::ranges::find(walk.accesses, call, &trace::Access::call);
        ASSERT_NE(first, walk.accesses.end());
        ASSERT_TRUE(first->sight);
        const trace::Sight &sight = walk.sights[*first->sight];
        const auto held = [&sight](const debug_info::Local &local) {
            const std::size_t at = local.address - sight.stack_first;
            return std::string(sight.stack.begin() + static_cast<std::ptrdiff_t>(at),
                               sight.stack.begin() + static_cast<std::ptrdiff_t>(at + local.size));
        };
        // Each variable's name, and whether it holds the filler in every byte.
        std::vector<std::pair<std::string, bool>> filled;
        for (const debug_info::Local &local :
             debug_info::locals_at(first->code + 1, sight.registers, sight.stack_first, sight.stack)) {
            ASSERT_GE(local.address, sight.stack_first) << local.name;
            filled.emplace_back(local.name, held(local) == std::string(local.size, seen.filler));
        }
        EXPECT_EQ(filled, (std::vector<std::pair<std::string, bool>>{{"front", false}, {"end", true}}));
    }
}

// main's run of every faulty copy, in both builds, draws the same on every
// run, and ends returned or stopped in words. A test for each copy and build,
// for CI runs them under valgrind's memcheck too, which is slow.
struct MainsRun {
    std::string_view fault;
    const Traced &copy;
    std::string_view build;
};

void PrintTo(const MainsRun &run, std::ostream *out)
{
    *out << run.fault << " " << run.build;
}

class DrawsMainsRunOfEachFaultyCopy : public testing::TestWithParam<MainsRun> {};

TEST_P(DrawsMainsRunOfEachFaultyCopy, TheSameEveryTime)
{
    const MainsRun &drawn = GetParam();
    SCOPED_TRACE(testing::Message() << drawn.fault << ": explore " << drawn.build << " run");
    const Drawing first = explore({drawn.build, "run"}, drawn.copy);
    EXPECT_EQ(explore({drawn.build, "run"}, drawn.copy).out, first.out);
    const bool ended = first.out.find("\nand returned ") != std::string::npos ||
                       first.out.find("\nstopped: ") != std::string::npos;
    EXPECT_TRUE(ended) << first.out;
}

std::vector<MainsRun> mains_runs()
{
    std::vector<MainsRun> runs;
    for (const NamedCopy &named : traced_copies)
        if (named.name.starts_with("fault_"))
            for (const std::string_view build : {"--steps", "--release"})
                runs.push_back({named.name.substr(6), named.copy, build});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Explore,
                         DrawsMainsRunOfEachFaultyCopy,
                         testing::ValuesIn(mains_runs()),
                         [](const testing::TestParamInfo<MainsRun> &drawn) {
                             return std::string(drawn.param.fault) +
                                    (drawn.param.build == "--steps" ? "" : "_released");
                         });

// ----- The walk against valgrind's -----

struct Ran {
    int status = -1;
    std::string out;
};

// Runs command, its first word looked up in PATH, and catches its standard output.
Ran run(const std::vector<std::string> &command)
{
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (const std::string &word : command) argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Ran ran;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0)
        ran.out.append(chunk, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        ran.status = WEXITSTATUS(status);
    return ran;
}

// One access as both tracers can say it: read or write, which buffer, where.
struct Seen {
    bool write;
    std::size_t buffer;
    std::ptrdiff_t index;
    bool operator==(const Seen &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Seen &seen)
{
    return out << (seen.write ? "write " : "read ") << (seen.buffer == 0 ? "s[" : "dst[") << seen.index
               << "]";
}

using Call = std::pair<std::string_view, std::string>;

// What valgrind's lackey saw plain_walk's routines do to their buffers, call
// by call: each load (L), store (S) or both (M), in order. plain_walk prints
// each call's buffers, each in a page of its own.
std::vector<std::vector<Seen>>
seen_by_lackey(const char *plain_walk, const std::vector<Call> &calls, const std::string &log)
{
    std::vector<std::string> command = {
        "valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + log, plain_walk};
    for (const auto &[routine, text] : calls) command.insert(command.end(), {std::string(routine), text});
    std::istringstream printed(run(command).out);
    std::vector<std::uintptr_t> firsts(2 * calls.size());
    for (std::uintptr_t &first : firsts) printed >> std::hex >> first;
    std::vector<std::vector<Seen>> seen(calls.size());
    std::ifstream lines(log);
    std::string kind;
    std::string where;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        if (!(fields >> kind >> where) || (kind != "L" && kind != "S" && kind != "M")) continue;
        std::uintptr_t address = 0;
        std::size_t size = 0;
        std::istringstream(where.substr(0, where.find(','))) >> std::hex >> address;
        std::istringstream(where.substr(where.find(',') + 1)) >> size;
        for (std::size_t k = 0; k < size; ++k)
            for (std::size_t b = 0; b < firsts.size(); ++b) {
                const std::size_t call = b / 2;
                const auto index =
                    static_cast<std::ptrdiff_t>(address + k) - static_cast<std::ptrdiff_t>(firsts[b]);
                if (index < -trace::room ||
                    index > static_cast<std::ptrdiff_t>(calls[call].second.size()) + trace::room)
                    continue;
                if (kind != "S") seen[call].push_back({false, b % 2, index});
                if (kind != "L") seen[call].push_back({true, b % 2, index});
            }
    }
    return seen;
}

std::vector<Seen> seen_by_trace(const Compiled &compiled, std::string_view routine, const std::string &text)
{
    const trace::Bytes s(text.c_str(), text.c_str() + text.size() + 1);
    const trace::Walk walk =
        trace::record(compiled, {s, s}, '\x7f', [&compiled, routine](const std::vector<char *> &b) {
            if (routine == "mystrlen") static_cast<void>(compiled.length(b[0]));
            if (routine == "mystrcpy") compiled.copy(b[1], b[0]);
            if (routine == "mystrchr") static_cast<void>(compiled.search(b[0], '='));
            if (routine == "strip") static_cast<void>(compiled.trim(b[0]));
        });
    // Both buffers are as long, and the trace records no access beyond their rooms.
    std::vector<Seen> seen;
    for (const trace::Access &access : walk.accesses)
        for (std::size_t b = 0; b < walk.firsts.size(); ++b) {
            const auto index =
                static_cast<std::ptrdiff_t>(access.address) - static_cast<std::ptrdiff_t>(walk.firsts[b]);
            if (index >= -trace::room && index < static_cast<std::ptrdiff_t>(s.size()) + trace::room)
                seen.push_back({access.write, b, index});
        }
    return seen;
}

// Both builds of the routines, without the trace, each under valgrind's
// lackey, against the trace of the same calls.
TEST(Explore, RecordsTheAccessesThatValgrindSeesThePlainBuildsMake)
{
    if (std::string_view(PLAIN_WALK_AS_WRITTEN).empty())
        GTEST_SKIP() << "valgrind's lackey checks the walk on x86-64 alone";
    if (run({"valgrind", "--version"}).status != 0)
        GTEST_SKIP() << "valgrind is not installed: apt-get install valgrind";
    char folder[] = "/tmp/explore-lackey-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/lackey.log";
    const std::vector<Call> calls = {
        {"mystrlen", "key"},
        {"mystrcpy", "key"},
        {"mystrchr", "ab=c"},
        {"strip", "  key  "},
        {"strip", ""},
    };
    const std::pair<const char *, const Compiled &> builds[] = {
        {PLAIN_WALK_AS_WRITTEN, committed_as_written},
        {PLAIN_WALK_AS_RELEASED, committed_as_released},
    };
    for (const auto &[plain_walk, compiled] : builds) {
        const std::vector<std::vector<Seen>> lackey = seen_by_lackey(plain_walk, calls, log);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto &[routine, text] = calls[i];
            SCOPED_TRACE(testing::Message()
                         << plain_walk << ": " << routine << "(" << c_literal::string(text) << ")");
            EXPECT_FALSE(lackey[i].empty()) << "lackey saw no access to the buffers";
            EXPECT_EQ(seen_by_trace(compiled, routine, text), lackey[i]);
        }
    }
    static_cast<void>(std::remove(log.c_str()));
    rmdir(folder);
}

// ----- The README's drawings -----

// The words of a shell command line, with its 'single-quoted' words.
std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool in_word = false;
    for (const char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            in_word = true;
        } else if (c == ' ' && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// Each block of the README that starts with "$ build/release/explore ...":
// the command's words after explore, and where the lines that follow it
// stand in the README, the drawing.
struct Shown {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    std::size_t size = 0;
};

std::vector<Shown> drawings_in(const std::string &readme)
{
    const std::string prompt = "```\n$ build/release/explore";
    std::vector<Shown> shown;
    for (std::size_t at = readme.find(prompt); at != std::string::npos; at = readme.find(prompt, at + 1)) {
        const std::size_t line_end = readme.find('\n', at + 4);
        const std::size_t block_end = readme.find("```\n", line_end);
        std::vector<std::string> command = words(readme.substr(at + 6, line_end - at - 6));
        command.erase(command.begin());
        shown.push_back({command, line_end + 1, block_end - line_end - 1});
    }
    return shown;
}

// The unoptimised code makes the accesses its source makes, so those
// drawings are the same with every compiler; the Release build's are g++'s.
// Remaking, each drawing is first written as explore draws it.
TEST(Explore, DrawsWhatTheReadmeShows)
{
    if (remaking()) {
        ASSERT_TRUE(draws_all_a_kept_drawing_shows()) << "this build cannot remake the README's drawings";
    }
    if (!README_DRAWN_HERE)
        GTEST_SKIP() << "the README's drawings are those of x86-64, and this is another processor";
    if (!debug_info::available())
        GTEST_SKIP() << "the README's drawings show lines of 1.cpp, and this build of explore reads no debug "
                        "information";
    std::string readme = contents(README);
    ASSERT_FALSE(readme.empty()) << "cannot read " << README;
    const std::vector<Shown> shown = drawings_in(readme);
    EXPECT_GE(shown.size(), 3U) << "the README shows fewer drawings than it did";
    if (remaking()) {
        // From the last, so that the places of those before it still hold.
        for (auto drawing = shown.rbegin(); drawing != shown.rend(); ++drawing) {
            const std::vector<std::string_view> arguments(drawing->arguments.begin(),
                                                          drawing->arguments.end());
            readme.replace(drawing->at, drawing->size, explore(arguments, committed).out);
        }
        remake(README, readme);
    }
    for (const Shown &drawing : drawings_in(readme)) {
        const std::vector<std::string_view> arguments(drawing.arguments.begin(), drawing.arguments.end());
        std::string command = "build/release/explore";
        for (const std::string &argument : drawing.arguments)
            command.append(" '").append(argument).append("'");
        if (!README_RELEASE_DRAWN_HERE && drawing.arguments[0] == "--release") {
            std::printf("not checked here, for it is g++'s: %s\n", command.c_str());
            continue;
        }
        SCOPED_TRACE(command);
        EXPECT_EQ(explore(arguments, committed).out, readme.substr(drawing.at, drawing.size))
            << "the README's drawing is not what explore prints; its output is above";
    }
}

// ----- A build that matches its source -----

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// The command run by sh in folder, its standard output and error caught in
// files there.
Finished sh(const std::string &command, const std::filesystem::path &folder)
{
    const std::string out = (folder / "out").string();
    const std::string err = (folder / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(
        &actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char *const argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, "sh", &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    Finished finished;
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        finished.status = WEXITSTATUS(status);
    finished.out = contents(out);
    finished.err = contents(err);
    return finished;
}

// A folder of the test's own, removed with all it holds however the test ends.
struct Scratch {
    std::filesystem::path path;
    explicit Scratch(std::filesystem::path made) : path(std::move(made)) {}
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The drawing of a 1.cpp with one line more at its top: each line of it that
// the drawing shows one further down.
std::string lines_moved_down(const std::string &drawing)
{
    std::istringstream lines(drawing);
    std::string moved;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("line ")) {
            const std::size_t colon = line.find(':');
            line = "line " + std::to_string(std::stoi(line.substr(5, colon - 5)) + 1) + line.substr(colon);
        }
        moved += line + "\n";
    }
    return moved;
}

// On a copy of the tree, in a folder whose name holds a space, with explore
// built by this build's compiler from the explore code this build links and
// the copy's traced 1.cpp: explore draws nothing while its 1.cpp is not, byte
// for byte, the one it traced, whatever the edit, and names the command that
// rebuilds it; once that command has run, it draws the new 1.cpp's lines.
// The build takes longer than the other tests' limit, so this test has a
// limit of its own.
TEST(Explore, RefusesToDrawA1cppThatChangedSinceItWasBuilt)
{
    if (std::string_view(TREE_COMPILER).empty())
        GTEST_SKIP() << "explore for the copy of the tree would be cross-compiled, and could not run here";
    namespace fs = std::filesystem;
    char made[] = "/tmp/explore stale-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const Scratch scratch{made};
    const fs::path &tree = scratch.path;
    const fs::path root = fs::path(README).parent_path();
    for (const char *const part : {"CMakeLists.txt", "CMakePresets.json", "tools"})
        fs::copy(root / part, tree / part, fs::copy_options::recursive);
    const std::string source = contents(root / "tests" / "committed" / "1.cpp");
    replace(tree / "1.cpp", source);
    const std::string build = (tree / "build" / "release").string();
    const Finished built = sh("cmake --preset release -S '" + tree.string() + "' -DCMAKE_CXX_COMPILER='" +
                                  TREE_COMPILER + "' -DEXPLORE_BUILT='" + TREE_EXPLORE_BUILT +
                                  "' && cmake --build '" + build + "' --target explore -j 6",
                              tree);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    const std::string explore_it = "'" + build + "/explore' --steps mystrlen ab";
    const Finished drawn = sh(explore_it, tree);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");

    const std::string rebuild = "rebuild it: cmake --build '" + build + "'\n";
    const std::string changed =
        "explore: " + (tree / "1.cpp").string() + " has changed since explore was built; ";
    std::string one_byte_changed = source;
    one_byte_changed[source.find("mystrlen")] = 'M';
    const std::pair<std::string, std::string> edits[] = {
        {"a line added at the top", "// mine\n" + source},
        {"a byte added at the end", source + "\n"},
        {"the last byte taken away", source.substr(0, source.size() - 1)},
        {"one byte changed in place", one_byte_changed},
        {"emptied", ""},
    };
    for (const auto &[edit, bytes] : edits) {
        SCOPED_TRACE(edit);
        replace(tree / "1.cpp", bytes);
        const Finished refused = sh(explore_it, tree);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, changed + rebuild);
        EXPECT_EQ(refused.status, 1);
    }
    fs::remove(tree / "1.cpp");
    const Finished gone = sh(explore_it, tree);
    EXPECT_EQ(gone.err,
              "explore: cannot read " + (tree / "1.cpp").string() +
                  " (No such file or directory), which explore was built from; " + rebuild);
    EXPECT_EQ(gone.status, 1);
    // The same bytes written again: a newer file, not a changed one.
    replace(tree / "1.cpp", source);
    EXPECT_EQ(sh(explore_it, tree).out, drawn.out);

    replace(tree / "1.cpp", "// mine\n" + source);
    const Finished stale = sh(explore_it, tree);
    const std::size_t command = stale.err.find("cmake --build");
    ASSERT_NE(command, std::string::npos) << stale.err;
    const Finished rebuilt = sh(stale.err.substr(command), tree);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    const Finished redrawn = sh(explore_it, tree);
    EXPECT_EQ(redrawn.err, "");
    EXPECT_EQ(redrawn.status, 0);
    EXPECT_EQ(redrawn.out, debug_info::available() ? lines_moved_down(drawn.out) : drawn.out);
}

}  // namespace
