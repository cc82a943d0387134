// The explore tool: what it draws for a table of arguments, what it refuses,
// and that the README's drawing of the run is the tool's own.
#include "tools/explore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

TEST(Explore, DrawsEachRoutineOnTheGivenString)
{
    const std::string plain_char =
        std::is_signed_v<char> ? "-1 here, because char is signed" : "255 here, because char is unsigned";
    struct Case {
        std::vector<std::string_view> arguments;
        std::string drawing;
    };
    const Case cases[] = {
        {{"mystrlen", "ab\\0cd"},
         "mystrlen(s) counts the bytes before the first terminator.\n\n"
         "index                 0\n"
         "                      012345\n"
         "s                     ab␀cd␀\n"
         "                         ~~~   past the end: still in the buffer, not in the string\n"
         "\n"
         "mystrlen(s) returns 2\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0')\n"},
        {{"mystrcpy", "k y"},
         "mystrcpy(dst, src) copies src and its terminator into dst.\n\n"
         "index                 0\n"
         "                      012345\n"
         "src                   k·y␀\n"
         "dst before            ░░░░░░\n"
         "dst after             k·y␀░░   4 bytes written: the length, 3, and 1 for the terminator\n"
         "\n"
         "legend: · a space; ␀ the terminator, the byte 0 (not the character '0'); ░ a marker byte, not "
         "written\n"},
        {{"mystrchr", "a\\xffb", "\\xff"},
         "mystrchr(s, c) finds the first byte of s equal to c, before the terminator.\n"
         "c is '\\xff', the byte 0xff.\n"
         "As a plain char it is " +
             plain_char +
             " on this machine.\n"
             "mystrchr compares a char with a char, so the byte 0xff still matches it.\n"
             "\n"
             "index                 0\n"
             "                      0123\n"
             "s                     a¤b␀\n"
             "                       ^     mystrchr returns s + 1\n"
             "¤ at 1 is the byte 0xff\n"
             "\n"
             "legend: ␀ the terminator, the byte 0 (not the character '0'); ¤ a byte that does not print\n"},
        {{"mystrchr", "ab", "\\0"},
         "mystrchr(s, c) finds the first byte of s equal to c, before the terminator.\n"
         "c is '\\0', the byte 0x00.\n"
         "\n"
         "index                 0\n"
         "                      012\n"
         "s                     ab␀\n"
         "\n"
         "mystrchr returns nullptr: the terminator never matches, so a search for the byte 0\n"
         "finds nothing (the C library's strchr would return a pointer to the terminator).\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0')\n"},
        {{"strip", " \\tk "},
         "strip(s) cuts the trailing spaces off s in place and returns its first non-space byte.\n\n"
         "index                 0\n"
         "                      01234\n"
         "s before              ·¤k·␀\n"
         "s after               ·¤k␀␀\n"
         "                       ^      strip returns s + 1, which reads \"\\tk\"\n"
         "It wrote one byte: a terminator at 3, where ' ' was.\n"
         "¤ at 1 is the byte 0x09 (\\t)\n"
         "\n"
         "legend: · a space; ␀ the terminator, the byte 0 (not the character '0'); ¤ a byte that does not "
         "print\n"},
        {{"split", "a=b\\0="},
         "split(s, '=') cuts s at its first \"=\" and returns the part after it.\n\n"
         "index                 0\n"
         "                      012345\n"
         "s before              a=b␀=␀\n"
         "                          ~~   past the end: still in the buffer, not in the string\n"
         "s after               a␀b␀=␀\n"
         "                        ^      split returns s + 2, which reads \"b\"; s reads \"a\"\n"
         "It wrote one byte: a terminator at 1, where '=' was.\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0')\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.arguments[0] << " " << c.arguments[1]);
        const Drawing drawing = explore(c.arguments);
        EXPECT_EQ(drawing.out, c.drawing);
        EXPECT_EQ(drawing.err, "");
        EXPECT_EQ(drawing.status, 0);
    }
}

TEST(Explore, RefusesWhatItCannotDrawAndDrawsNothing)
{
    const std::string longest(50, 'x');
    const std::string too_long(51, 'x');
    struct Case {
        std::vector<std::string_view> arguments;
        std::string reason;
    };
    const Case cases[] = {
        {{}, "no routine given"},
        {{"strcat", "ab"}, "unknown routine strcat"},
        {{"mystrlen"}, "mystrlen needs one STRING"},
        {{"mystrchr", "ab"}, "mystrchr needs a STRING and a CHAR"},
        {{"strip", "a", "b"}, "too many arguments: strip takes one STRING"},
        {{"run", "x"}, "too many arguments: run takes no arguments"},
        {{"mystrlen", "a\\x4"}, "\\x needs two hex digits, as in \\x41 or \\xff: \\x4"},
        {{"mystrlen", "a\\xg0"}, "\\x needs two hex digits, as in \\x41 or \\xff: \\xg0"},
        {{"mystrlen", "a\\q"}, "unknown escape \\q"},
        {{"mystrlen", "a\\"}, "a lone \\ at the end: write \\\\ for a backslash"},
        {{"mystrchr", "ab", "ab"}, "CHAR must be one byte, as in = or \\xff; 'ab' is 2 bytes"},
        {{"mystrchr", "ab", ""}, "CHAR must be one byte, as in = or \\xff; '' is 0 bytes"},
        {{"mystrlen", too_long}, "the string is 51 bytes; explore draws at most 50"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        const Drawing drawing = explore(c.arguments);
        EXPECT_EQ(drawing.out, "");
        EXPECT_EQ(drawing.err.substr(0, drawing.err.find('\n')), "explore: " + c.reason);
        EXPECT_NE(drawing.err.find("\nusage: explore "), std::string::npos) << drawing.err;
        EXPECT_EQ(drawing.status, 2);
    }
    EXPECT_EQ(explore({"mystrlen", longest}).status, 0) << "50 bytes are drawn";
}

TEST(Explore, DrawsTheRunAsTheReadmeShowsIt)
{
    std::ifstream file(README, std::ios::binary);
    const std::string readme{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(readme.empty()) << "cannot read " << README;
    const Drawing run = explore({"run"});
    EXPECT_NE(readme.find("```\n" + run.out + "```\n"), std::string::npos)
        << "the README's drawing of the run is not what explore run prints:\n"
        << run.out;
}

}  // namespace
