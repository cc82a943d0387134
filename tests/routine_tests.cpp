// The routines exactly as the program ships them, each case made with its
// arguments laid after an unreadable page and again before one (the search
// for every byte, in batches, between marker bytes): 1.cpp runs in a process
// of its own (copy.hpp), and every byte around each argument is read back
// after the call.
#include "check.hpp"
#include "checked_call.hpp"
#include "copy.hpp"
#include "readable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

// The bytes of the argument from index on, up to its first terminator: the
// string a returned pointer points to.
std::string string_at(const copy::Argument &argument, std::ptrdiff_t index)
{
    // The cast turns a negative index into a huge one, so callers pass 0 or an index that within
    // has accepted.
    const std::string_view bytes = argument.now(static_cast<std::size_t>(index));
    // With no terminator in the bytes, find gives npos and substr keeps them all, so the search
    // cannot run past the argument.
    return std::string(bytes.substr(0, bytes.find('\0')));
}

// Guards string_at: a result that is null, in another argument or out of range is not read
// through. The sign is tested before the cast, since -1 as a size_t would be a huge number.
bool within(const copy::Argument &argument, const copy::Pointer &pointer)
{
    return pointer.kind == copy::Pointer::Kind::into && pointer.argument == argument.name() &&
           pointer.index >= 0 && static_cast<std::size_t>(pointer.index) < argument.now().size();
}

TEST(Mystrlen, CountsBytesBeforeTheFirstTerminator)
{
    struct Case {
        // A std::string rather than a char pointer, so that "ab\0cd"s keeps the bytes after its
        // inner terminator: five are laid out, and the length must still be 2.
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
    copy::Process copy;
    for (const Case &c : cases) {
        for (const copy::Placement at : copy::placements) {
            const check::Calling calling("mystrlen(" + readable::literal(c.text) + ")" + copy::in_words(at),
                                         check::explore_arguments("mystrlen", c.text));
            const copy::Argument s = copy.lay(0, "s", copy::terminated(c.text), at);
            const auto length = copy.mystrlen(s);
            // An empty result means there is no length to compare; returning here also leaves out
            // ran_every_case, which is reached only after the last case.
            if (!length) return;
            check::equal("the length mystrlen returned", *length, c.length);
            s.check();
        }
    }
    check::ran_every_case();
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
    copy::Process copy;
    for (const std::string &source : sources) {
        for (const copy::Placement at : copy::placements) {
            const check::Calling calling("mystrcpy(dst, " + readable::literal(source) + ")" +
                                             copy::in_words(at),
                                         check::explore_arguments("mystrcpy", source));
            // Built from c_str(), so it ends at the first terminator: for "ab\0cd"s it is "ab",
            // and dst gets room for 3 bytes although src is laid out whole.
            const std::string_view copied(source.c_str());
            const copy::Argument src = copy.lay(1, "src", copy::terminated(source), at);
            // Room for exactly the copy: laid before the unreadable page, it ends there.
            copy::Argument dst = copy.room(0, "dst", copied.size() + 1, at);
            // Each byte of the copy is expected by itself. For an empty source the loop does
            // nothing, and the terminator at index 0 is the one byte expected.
            for (std::size_t i = 0; i < copied.size(); ++i) dst.expect(i, copied[i], "a byte of the copy");
            dst.expect(copied.size(), '\0', "where the terminator belongs");
            if (!copy.mystrcpy(dst, src)) return;
            dst.check();
            src.check();
        }
    }
    check::ran_every_case();
}

TEST(Mystrchr, FindsTheFirstMatchBeforeTheTerminator)
{
    constexpr std::ptrdiff_t absent = -1;
    struct Case {
        std::string text;
        char wanted;
        std::ptrdiff_t index;  // of the match in s, or absent
    };
    // Looking for '\0' must find nothing, where the standard strchr would return the terminator's
    // address. The bytes from 128 up must match as plain chars, whatever their sign.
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
    copy::Process copy;
    for (const Case &c : cases) {
        // A match at index 0 is a real pointer into s, so only -1 stands for null.
        const copy::Pointer found = c.index == absent ? copy::null() : copy::into("s", c.index);
        for (const copy::Placement at : copy::placements)
            if (!checked_call::mystrchr(copy, c.text, c.wanted, found, at)) return;
    }
    check::ran_every_case();
}

// A call of mystrchr, and the index of the match it must find, or -1.
struct Search {
    std::string text;
    char wanted;
    std::ptrdiff_t index;
};

// Each byte value from 1 to 255 searched for in a string of every other
// value: found as its first byte, in its middle (before a second one at its
// end), as its last byte, and not found; and '\0' never found.
std::vector<Search> every_byte_searched_for()
{
    std::vector<Search> searches;
    for (int value = 1; value <= 255; ++value) {
        const auto wanted = static_cast<char>(value);
        std::string others;
        for (int other = 1; other <= 255; ++other)
            if (other != value) others += static_cast<char>(other);
        const std::size_t half = others.size() / 2;
        searches.push_back({wanted + others, wanted, 0});
        searches.push_back({others.substr(0, half) + wanted + others.substr(half) + wanted,
                            wanted,
                            static_cast<std::ptrdiff_t>(half)});
        searches.push_back({others + wanted, wanted, static_cast<std::ptrdiff_t>(others.size())});
        searches.push_back({others, wanted, -1});
    }
    std::string every_value;
    for (int value = 1; value <= 255; ++value) every_value += static_cast<char>(value);
    searches.push_back({every_value, '\0', -1});
    return searches;
}

// The batch's searches made, and each checked: the pointer it returned and
// every byte laid for it. False when the copy's process ended or was
// stopped in one, or a byte below them all changed.
bool each_found(copy::Process &copy, copy::Batch &batch, std::span<const Search> searches)
{
    const copy::Naming naming = [searches](std::size_t k) {
        return checked_call::mystrchr_named(searches[k].text, searches[k].wanted);
    };
    const auto returned = copy.call(batch, naming);
    if (!returned) return false;
    for (std::size_t k = 0; k < searches.size(); ++k) {
        const Search &search = searches[k];
        const copy::Pointer found = search.index < 0 ? copy::null() : copy::into("s", search.index);
        if ((*returned)[k].pointer == found && batch.holds(k)) continue;
        const copy::Named name = checked_call::mystrchr_named(search.text, search.wanted);
        const check::Calling calling(name.call, name.explore);
        check::equal("the pointer mystrchr returned", (*returned)[k].pointer, found);
        batch.check(k);
    }
    return batch.check_the_rest();
}

// The 1,021 searches are made in batches (copy::Batch), laid side by side
// between marker bytes: one request a batch, not one a call. The tests of
// guard_page_tests.cpp lay every length against an unreadable page.
TEST(Mystrchr, FindsEveryByteAtTheStartTheMiddleAndTheEnd)
{
    const std::vector<Search> searches = every_byte_searched_for();
    copy::Process copy;
    copy::Batch batch = copy.batch();
    for (std::span<const Search> left = searches; !left.empty();) {
        std::size_t laid = 0;
        while (laid < left.size() && batch.has_room({left[laid].text.size() + 1})) {
            batch.mystrchr(batch.lay(0, copy::terminated(left[laid].text)), left[laid].wanted);
            ++laid;
        }
        if (!each_found(copy, batch, left.first(laid))) return;
        left = left.subspan(laid);
        batch.clear();
    }
    check::ran_every_case();
}

TEST(Strip, CutsTrailingSpacesAndReturnsTheFirstNonSpace)
{
    struct Case {
        std::string text;
        std::string stripped;
        std::ptrdiff_t front;  // index of the result in the argument
        // It is front plus the length of stripped: for "   key     " 3 + 3 = 6. With nothing to
        // cut, as in "key", it is the index of the terminator already there.
        std::size_t cut;       // index of the terminator strip writes
    };
    // Only the space character counts as blank: tabs, newlines and the byte 0xa0 stay, and they
    // shield the spaces inside them. In a string of spaces alone, front and cut meet at the old
    // terminator.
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
    copy::Process copy;
    for (const Case &c : cases) {
        for (const copy::Placement at : copy::placements) {
            const check::Calling calling("strip(" + readable::literal(c.text) + ")" + copy::in_words(at),
                                         check::explore_arguments("strip", c.text));
            copy::Argument s = copy.lay(0, "s", copy::terminated(c.text), at);
            s.expect(c.cut, '\0', "where strip's one cut belongs");
            const auto result = copy.strip(s);
            if (!result) return;
            check::equal("the pointer strip returned", *result, copy::into("s", c.front));
            // A wrong pointer has already been compared above, so here it only skips the reading.
            if (within(s, *result))
                check::equal("the string strip returned", string_at(s, result->index), c.stripped);
            s.check();

            const check::Calling again("strip(s + " + std::to_string(c.front) +
                                       "), s as the first strip left it" + copy::in_words(at));
            // What is left has no space at either end, so a second strip must return the same
            // place, still counted from the start of s. Its cut falls on the zero already written,
            // so the expectations set before the first call still hold.
            const auto second = copy.strip(s, static_cast<std::size_t>(c.front));
            if (!second) return;
            check::equal(
                "the pointer strip returned when given its own result", *second, copy::into("s", c.front));
            s.check();
        }
    }
    check::ran_every_case();
}

TEST(Split, CutsAtTheFirstSeparatorAndReturnsTheRest)
{
    struct Case {
        std::string text;
        std::string first;
        // One past the separator, or the length of the text when there is none: 11 + 1 = 12 in the
        // first case, 3 for "key".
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
    copy::Process copy;
    for (const Case &c : cases) {
        for (const copy::Placement at : copy::placements) {
            const check::Calling calling("split(" + readable::literal(c.text) + ", '=')" + copy::in_words(at),
                                         check::explore_arguments("split", c.text));
            copy::Argument s = copy.lay(0, "s", copy::terminated(c.text), at);
            // The first part is shorter than the text only when a separator was found, and its
            // length is then the separator's index. For "=" byte 0 must become a terminator; for
            // "key" 3 < 3 fails and no byte may change.
            if (c.first.size() < c.text.size()) s.expect(c.first.size(), '\0', "where split's cut belongs");
            const auto rest = copy.split(s, '=');
            if (!rest) return;
            // Read from the buffer after the call, so it ends at the cut and shows a missing or
            // misplaced one.
            check::equal("the first part, as the line now reads", string_at(s, 0), c.first);
            check::equal("the pointer split returned", *rest, copy::into("s", c.rest_at));
            if (within(s, *rest)) check::equal("the part split returned", string_at(s, rest->index), c.rest);
            s.check();
        }
    }
    check::ran_every_case();
}

}  // namespace
