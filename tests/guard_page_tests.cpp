// The routines never touch a byte outside the arguments they are given: for
// every length from 0 to 256, each string is laid against an unreadable page
// before it, then against one after it, so a stray read faults in the copy's
// process (copy.hpp), and every other byte around it holds markers that are
// read back after the call. Then each routine, split too, on long strings:
// on either side of every length at which an index or a count kept in an
// unsigned char, a short or an unsigned short, or a buffer of 1024 or 4096
// bytes, would break, and at 70,000 bytes, laid and read back the same way.
#include "check.hpp"
#include "checked_call.hpp"
#include "copy.hpp"
#include "readable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t longest = 256;

// Bytes 1 to 255 in turn, so every non-zero byte value occurs, '#' included.
std::string every_byte(std::size_t length)
{
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(1 + i % 255);
    return text;
}

std::string without(std::string text, char unwanted)
{
    std::replace(text.begin(), text.end(), unwanted, '.');
    return text;
}

// As the length grows, the start of a string laid against the page after it
// moves through every offset from an aligned address, 0 to 15 included.
TEST(GuardPage, MystrlenReadsNothingPastTheTerminator)
{
    copy::Process copy;
    for (std::size_t length = 0; length <= longest; ++length) {
        const std::string text = every_byte(length);
        for (const copy::Placement at : copy::placements) {
            const check::Calling calling("mystrlen(" + readable::literal(text) + ")" + copy::in_words(at),
                                         check::explore_arguments("mystrlen", text));
            const copy::Argument s = copy.lay(0, "s", copy::terminated(text), at);
            const auto got = copy.mystrlen(s);
            if (!got) return;
            check::equal("the length mystrlen returned", static_cast<std::size_t>(*got), length);
            s.check();
        }
    }
    check::ran_every_case();
}

// Laid before the unreadable page, the destination has room for exactly
// length + 1 bytes.
TEST(GuardPage, MystrcpyWritesNothingPastTheTerminator)
{
    copy::Process copy;
    for (std::size_t length = 0; length <= longest; ++length) {
        const std::string text = every_byte(length);
        for (const copy::Placement at : copy::placements) {
            const check::Calling calling("mystrcpy(dst, " + readable::literal(text) + ")" +
                                             copy::in_words(at),
                                         check::explore_arguments("mystrcpy", text));
            const copy::Argument src = copy.lay(1, "src", copy::terminated(text), at);
            copy::Argument dst = copy.room(0, "dst", length + 1, at);
            for (std::size_t i = 0; i < length; ++i) dst.expect(i, text[i], "a byte of the copy");
            dst.expect(length, '\0', "where the terminator belongs");
            if (!copy.mystrcpy(dst, src)) return;
            dst.check();
            src.check();
        }
    }
    check::ran_every_case();
}

TEST(GuardPage, MystrchrReadsNothingPastTheTerminator)
{
    struct Case {
        std::string text;
        char wanted;
        copy::Pointer found;
    };
    copy::Process copy;
    for (std::size_t length = 0; length <= longest; ++length) {
        const std::string text = without(every_byte(length), '#');
        std::string with_match = text;
        if (length > 0) with_match.back() = '#';
        const Case cases[] = {
            {text, '#', copy::null()},
            {text, '\0', copy::null()},
            {with_match,
             '#',
             length > 0 ? copy::into("s", static_cast<std::ptrdiff_t>(length) - 1) : copy::null()},
        };
        for (const Case &c : cases) {
            for (const copy::Placement at : copy::placements)
                if (!checked_call::mystrchr(copy, c.text, c.wanted, c.found, at)) return;
        }
    }
    check::ran_every_case();
}

TEST(GuardPage, StripTouchesNothingOutsideItsArgument)
{
    struct Case {
        std::string text;
        std::ptrdiff_t front;
        std::size_t cut;
    };
    copy::Process copy;
    for (std::size_t length = 0; length <= longest; ++length) {
        const std::string blanks(length, ' ');
        const auto after_blanks = static_cast<std::ptrdiff_t>(length);
        const Case cases[] = {
            {blanks, after_blanks, length},
            {"x" + blanks, 0, 1},
            {blanks + "x", after_blanks, length + 1},
            {blanks + "x" + blanks, after_blanks, length + 1},
        };
        for (const Case &c : cases) {
            for (const copy::Placement at : copy::placements) {
                const check::Calling calling("strip(" + readable::literal(c.text) + ")" + copy::in_words(at),
                                             check::explore_arguments("strip", c.text));
                copy::Argument s = copy.lay(0, "s", copy::terminated(c.text), at);
                s.expect(c.cut, '\0', "where strip's one cut belongs");
                const auto result = copy.strip(s);
                if (!result) return;
                check::equal("the pointer strip returned", *result, copy::into("s", c.front));
                s.check();
            }
        }
    }
    check::ran_every_case();
}

// The lengths of the long strings, each either side of where a routine that
// keeps its index or count in an unsigned char, a short or an unsigned short,
// or works in a buffer of its own of 1024 or 4096 bytes, goes wrong; and
// 70,000 bytes, the longest the copy's memory holds with its terminator.
constexpr std::size_t long_lengths[] = {
    255, 256, 257, 1023, 1024, 1025, 4095, 4096, 4097, 32767, 32768, 32769, 65535, 65536, 65537, 70000};

TEST(GuardPage, MystrlenCountsLongStrings)
{
    copy::Process copy;
    for (const std::size_t length : long_lengths) {
        const std::string text = every_byte(length);
        for (const copy::Placement at : copy::placements) {
            const check::Calling calling("mystrlen(" + readable::literal(text) + ")" + copy::in_words(at));
            const copy::Argument s = copy.lay(0, "s", copy::terminated(text), at);
            const auto got = copy.mystrlen(s);
            if (!got) return;
            check::equal("the length mystrlen returned", static_cast<std::size_t>(*got), length);
            s.check();
        }
    }
    check::ran_every_case();
}

// The destination has room for exactly length + 1 bytes, and every byte of
// both regions is read back, as for the short strings.
TEST(GuardPage, MystrcpyCopiesLongStrings)
{
    copy::Process copy;
    for (const std::size_t length : long_lengths) {
        const std::string text = every_byte(length);
        for (const copy::Placement at : copy::placements) {
            const check::Calling calling("mystrcpy(dst, " + readable::literal(text) + ")" +
                                         copy::in_words(at));
            const copy::Argument src = copy.lay(1, "src", copy::terminated(text), at);
            copy::Argument dst = copy.room(0, "dst", length + 1, at);
            for (std::size_t i = 0; i < length; ++i) dst.expect(i, text[i], "a byte of the copy");
            dst.expect(length, '\0', "where the terminator belongs");
            if (!copy.mystrcpy(dst, src)) return;
            dst.check();
            src.check();
        }
    }
    check::ran_every_case();
}

// '#' found at the last byte and in the middle, and not found; '\0' never.
TEST(GuardPage, MystrchrSearchesLongStrings)
{
    struct Case {
        std::string text;
        char wanted;
        copy::Pointer found;
    };
    copy::Process copy;
    for (const std::size_t length : long_lengths) {
        const std::string text = without(every_byte(length), '#');
        const auto last = static_cast<std::ptrdiff_t>(length) - 1;
        const auto middle = static_cast<std::ptrdiff_t>(length / 2);
        std::string at_the_end = text;
        at_the_end.back() = '#';
        std::string in_the_middle = at_the_end;
        in_the_middle[length / 2] = '#';
        const Case cases[] = {
            {at_the_end, '#', copy::into("s", last)},
            {in_the_middle, '#', copy::into("s", middle)},
            {text, '#', copy::null()},
            {text, '\0', copy::null()},
        };
        for (const Case &c : cases) {
            for (const copy::Placement at : copy::placements)
                if (!checked_call::mystrchr(copy, c.text, c.wanted, c.found, at)) return;
        }
    }
    check::ran_every_case();
}

// Every byte but the space, from 1 to 255 in turn.
std::string no_blank(std::size_t length)
{
    std::string text = every_byte(length);
    std::replace(text.begin(), text.end(), ' ', '.');
    return text;
}

TEST(GuardPage, StripTrimsLongStrings)
{
    struct Case {
        std::string text;
        std::ptrdiff_t front;
        std::size_t cut;
    };
    copy::Process copy;
    for (const std::size_t length : long_lengths) {
        const std::size_t third = length / 3;
        const Case cases[] = {
            {std::string(length, ' '), static_cast<std::ptrdiff_t>(length), length},
            {std::string(third, ' ') + no_blank(third) + std::string(length - 2 * third, ' '),
             static_cast<std::ptrdiff_t>(third),
             2 * third},
            {no_blank(1) + std::string(length - 1, ' '), 0, 1},
            {std::string(length - 1, ' ') + no_blank(1), static_cast<std::ptrdiff_t>(length) - 1, length},
            {no_blank(length), 0, length},
        };
        for (const Case &c : cases) {
            for (const copy::Placement at : copy::placements) {
                const check::Calling calling("strip(" + readable::literal(c.text) + ")" + copy::in_words(at));
                copy::Argument s = copy.lay(0, "s", copy::terminated(c.text), at);
                s.expect(c.cut, '\0', "where strip's one cut belongs");
                const auto result = copy.strip(s);
                if (!result) return;
                check::equal("the pointer strip returned", *result, copy::into("s", c.front));
                s.check();
            }
        }
    }
    check::ran_every_case();
}

// '=' as the last byte and in the middle, and nowhere.
TEST(GuardPage, SplitCutsLongStrings)
{
    struct Case {
        std::string text;
        std::optional<std::size_t> cut;
        std::ptrdiff_t rest_at;
    };
    copy::Process copy;
    for (const std::size_t length : long_lengths) {
        const std::string text = without(every_byte(length), '=');
        std::string at_the_end = text;
        at_the_end.back() = '=';
        std::string in_the_middle = at_the_end;
        in_the_middle[length / 2] = '=';
        const auto end = static_cast<std::ptrdiff_t>(length);
        const Case cases[] = {
            {at_the_end, length - 1, end},
            {in_the_middle, length / 2, static_cast<std::ptrdiff_t>(length / 2) + 1},
            {text, std::nullopt, end},
        };
        for (const Case &c : cases) {
            for (const copy::Placement at : copy::placements) {
                const check::Calling calling("split(" + readable::literal(c.text) + ", '=')" +
                                             copy::in_words(at));
                copy::Argument s = copy.lay(0, "s", copy::terminated(c.text), at);
                if (c.cut) s.expect(*c.cut, '\0', "where split's cut belongs");
                const auto rest = copy.split(s, '=');
                if (!rest) return;
                check::equal("the pointer split returned", *rest, copy::into("s", c.rest_at));
                s.check();
            }
        }
    }
    check::ran_every_case();
}

}  // namespace
