// The routines exactly as the program ships them: 1.cpp is compiled, its
// main renamed by the build, into the object this test links.
#include "routines.hpp"

#include "check.hpp"
#include "readable.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// A byte no routine writes, so any byte still holding it was left alone.
constexpr char marker = 'Z';

TEST(Mystrlen, CountsBytesBeforeTheFirstTerminator)
{
    struct Case {
        std::string text;
        std::int32_t length;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"   key     =        value    ", 29},
        {"\t\n\r ", 4},
        {"\x80\xff\x01", 3},
        {"ab\0cd"s, 2},
        {std::string(70000, 'x'), 70000},
    };
    for (const Case &c : cases) {
        const check::Calling calling("mystrlen(" + readable::literal(c.text) + ")",
                                     check::explore_arguments("mystrlen", c.text));
        check::equal("the length mystrlen returned", mystrlen(c.text.c_str()), c.length);
    }
}

TEST(Mystrcpy, WritesExactlyLengthPlusOneBytes)
{
    const std::string sources[] = {
        "",
        "a",
        "   key     =        value    ",
        "\x80\xff\x7f",
        "ab\0cd"s,
    };
    for (const std::string &source : sources) {
        std::array<char, 64> destination;
        destination.fill(marker);
        const check::Calling calling("mystrcpy(destination, " + readable::literal(source) + ")",
                                     check::explore_arguments("mystrcpy", source));
        mystrcpy(destination.data(), source.c_str());

        const std::string_view copied(source.c_str());
        const std::size_t length = copied.size();
        check::equal("the bytes copied", std::string_view(destination.data(), length), copied);
        check::equal("destination[" + std::to_string(length) + "], where the terminator belongs",
                     destination[length],
                     '\0');
        for (std::size_t i = length + 1; i < destination.size(); ++i) {
            check::equal("destination[" + std::to_string(i) + "], past the terminator: it was written",
                         destination[i],
                         marker);
        }
    }
}

TEST(Mystrchr, FindsTheFirstMatchBeforeTheTerminator)
{
    constexpr std::ptrdiff_t absent = -1;  // as readable::index gives nullptr
    struct Case {
        std::string text;
        char wanted;
        std::ptrdiff_t index;
    };
    const Case cases[] = {
        {"key = value", 'k', 0},
        {"key = value", 'e', 1},
        {"a=b=c", '=', 1},
        {"key", '=', absent},
        {"", 'a', absent},
        {"key", '\0', absent},
        {"", '\0', absent},
        {"ab\0=b"s, '=', absent},
        {"\x7f\x80\xff", '\xff', 2},
        {"\xff\x80", '\x80', 1},
        {"\x80", '\x7f', absent},
    };
    for (const Case &c : cases) {
        const char *const text = c.text.c_str();
        const check::Calling calling(
            "mystrchr(" + readable::literal(c.text) + ", " + readable::literal(c.wanted) + ")",
            check::explore_arguments("mystrchr", c.text, check::explore_character(c.wanted)));
        check::equal("the index of the byte found, -1 for nullptr",
                     readable::index(mystrchr(text, c.wanted), text),
                     c.index);
    }
}

TEST(Strip, CutsTrailingSpacesAndReturnsTheFirstNonSpace)
{
    struct Case {
        std::string text;
        std::string stripped;
        std::ptrdiff_t front;  // index of the result in the argument
        std::size_t cut;       // index of the terminator strip writes
    };
    const Case cases[] = {
        {"key", "key", 0, 3},
        {"   key     ", "key", 3, 6},
        {" x", "x", 1, 2},
        {"x ", "x", 0, 1},
        {"\tkey ", "\tkey", 0, 4},
        {"key\t", "key\t", 0, 4},
        {" \t ", "\t", 1, 2},
        {" \t\n\v\f\r ", "\t\n\v\f\r", 1, 6},
        {"  a b  ", "a b", 2, 5},
        {"\xa0key\xa0", "\xa0key\xa0", 0, 5},
        {"", "", 0, 0},
        {"   ", "", 3, 3},
    };
    for (const Case &c : cases) {
        const check::Calling calling("strip(" + readable::literal(c.text) + ")",
                                     check::explore_arguments("strip", c.text));
        // Spaces lie just before the argument: a backward walk that runs past
        // its first byte would cut there. Markers after it catch stray writes.
        const std::string before = "Z   ";
        const std::string original = before + c.text + '\0' + std::string(8, marker);
        std::string buffer = original;
        char *const argument = buffer.data() + before.size();

        const char *const result = strip(argument);

        check::equal("the index of the byte strip returned", result - argument, c.front);
        check::equal("the string strip returned", std::string(result), c.stripped);
        std::string expected = original;
        expected[before.size() + c.cut] = '\0';
        check::equal("the buffer, which strip may change only by its one cut (4 bytes before the "
                     "argument shown first)",
                     buffer,
                     expected);

        const char *const again = strip(argument + c.front);
        check::equal("the index of the byte strip returned when given its own result",
                     again - argument,
                     result - argument);
        check::equal("the buffer after stripping the result again", buffer, expected);
    }
}

TEST(Split, CutsAtTheFirstSeparatorAndReturnsTheRest)
{
    struct Case {
        std::string text;
        std::string first;
        std::ptrdiff_t rest_at;  // index of the second part in the buffer
        std::string rest;
    };
    const Case cases[] = {
        {"   key     =        value    ", "   key     ", 12, "        value    "},
        {"a=b=c", "a", 2, "b=c"},
        {"=", "", 1, ""},
        {"key", "key", 3, ""},
        {"", "", 0, ""},
    };
    for (const Case &c : cases) {
        const check::Calling calling("split(" + readable::literal(c.text) + ", '=')",
                                     check::explore_arguments("split", c.text));
        std::string buffer = c.text;
        const char *const rest = demonstration_split(buffer.data(), '=');
        check::equal("the first part, as the line now reads", buffer.substr(0, buffer.find('\0')), c.first);
        check::equal("the index of the part split returned", rest - buffer.data(), c.rest_at);
        check::equal("the part split returned", std::string(rest), c.rest);
    }
}

}  // namespace
