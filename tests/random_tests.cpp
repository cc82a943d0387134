// Each routine, and split, called ten thousand times on strings drawn at
// random, every call in one copy's process (copy.hpp), its arguments laid
// after an unreadable page or before one, and compared with the plain
// references of differential.hpp. Most strings are short; some run past every
// length at which a narrow index or a buffer of fixed size breaks, up to
// 70,000 bytes. Their bytes are drawn among the 255 values but zero, spaces
// and the byte searched for (mystrchr's, split's '=') far more often than the
// rest. One process takes every call of a test, so a routine that goes wrong
// only after thousands of calls shows too.
//
// The draws follow from a seed: CHECKS_SEED in the tests' environment, a
// decimal number, or the fixed seed 1 when it is unset or empty, so that the
// test command gives the same verdict every time. A test stops at its first
// failing call, whose name says its number and the seed; the same seed draws
// the same calls again:
//   CHECKS_SEED=N ctest --test-dir build/test -R '^Random\.'
//
// The bytes around each argument, and all of an argument the routine only
// reads, are read back after every call; a copy's bytes are compared with the
// reference's, which are all of its destination.
#include "check.hpp"
#include "copy.hpp"
#include "differential.hpp"
#include "readable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace random_calls {
namespace {

constexpr std::uint64_t fixed_seed = 1;

// Ten thousand calls a test, each of which takes tens of microseconds of
// these tests' processor time, most of it in the pipes to the copy's process
// and in laying its arguments. Built under AddressSanitizer, these tests take
// twice as long over each call or more: there, so that each test stays well
// inside its limit of processor time, they make the first 6,000, the same
// calls for the same seed, still past the 5,000th in one process.
#if defined(__SANITIZE_ADDRESS__)
constexpr int calls = 6000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int calls = 6000;
#else
constexpr int calls = 10000;
#endif
#else
constexpr int calls = 10000;
#endif

// The seed of the draws; nothing, the test failed, when CHECKS_SEED holds
// anything but a decimal number that fits in 64 bits.
std::optional<std::uint64_t> given_seed()
{
    const char *const given = std::getenv("CHECKS_SEED");
    if (given == nullptr || *given == '\0') return fixed_seed;
    const std::string_view text = given;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) return value;
    check::fail("CHECKS_SEED, the seed of the random calls",
                readable::literal(text),
                "a decimal number below 2^64, or nothing for the fixed seed " + std::to_string(fixed_seed));
    return std::nullopt;
}

// value, which fits, as a Number: a template, for std::size_t is
// std::uint64_t on some processors, where a cast to it would be useless (and
// warned of), and narrower on others.
template <class Number>
Number narrowed(std::uint64_t value)
{
    return static_cast<Number>(value);
}

// Numbers drawn from the seed, the same on every machine and with every
// compiler: splitmix64, whose every step the code below spells out. Each
// routine's test draws its own sequence.
class Draws {
public:
    Draws(std::uint64_t seed, std::uint64_t routine) : state_(seed ^ (routine * 0xd1b54a32d192ed03U)) {}

    std::uint64_t next()
    {
        state_ += 0x9e3779b97f4a7c15U;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
        z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
        return z ^ (z >> 31U);
    }

    // A number from 0 to n - 1.
    std::size_t below(std::size_t n) { return narrowed<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// Every draw below is a statement of its own: the order in which a
// compiler evaluates the arguments of one call is its own, and a seed must
// draw the same calls with every compiler.

// A string's length: up to 4 bytes a third of the time, up to 40 another
// third, up to 300 a quarter, and less and less often longer: up to 2,000
// bytes one time in 16, up to 8,000 one time in 64, and one time in 256 up to
// 70,000, the longest the copy's memory holds, past every width of index.
// Every byte laid costs time, and the tables of guard_page_tests.cpp take
// every length where a narrow index or a fixed buffer breaks.
std::size_t drawn_length(Draws &draws)
{
    const std::size_t scale = draws.below(512);
    const std::size_t longest = scale < 2     ? 70000
                                : scale < 10  ? 8000
                                : scale < 42  ? 2000
                                : scale < 170 ? 300
                                : scale < 341 ? 40
                                              : 4;
    return draws.below(longest + 1);
}

// A string of `length` bytes, none of them zero. For each string a share of
// spaces is drawn (none, a sixteenth, a quarter, a half, nearly all or all)
// and one of `common` (none, a sixteenth or an eighth; none when it is '\0'),
// the other bytes among all 255 values; then, each one time in four, a run of
// spaces at the front and one at the back, and, one time in two, `common` at
// one place anywhere, so that a first match may lie anywhere in a long
// string too.
std::string drawn_text(Draws &draws, std::size_t length, char common)
{
    constexpr std::uint64_t space_shares[] = {0, 1, 4, 8, 15, 16};
    const std::uint64_t spaces = space_shares[draws.below(std::size(space_shares))];
    const std::uint64_t drawn_commons = draws.below(3);
    const std::uint64_t commons = common == '\0' ? 0 : std::min<std::uint64_t>(drawn_commons, 16 - spaces);
    std::string text(length, ' ');
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Four bytes from each number drawn: 4 bits for the share, 8 for the value.
        if (i % 4 == 0) bits = draws.next();
        const std::uint64_t share = bits & 15U;
        const std::uint64_t value = (bits >> 4U) & 255U;
        bits >>= 16U;
        text[i] = share < spaces             ? ' '
                  : share < spaces + commons ? common
                                             : static_cast<char>(1 + value % 255);
    }
    if (length == 0) return text;
    if (draws.below(4) == 0) {
        const std::size_t run = draws.below(length + 1);
        std::fill_n(text.begin(), run, ' ');
    }
    if (draws.below(4) == 0) {
        const std::size_t run = draws.below(length + 1);
        std::fill_n(text.end() - static_cast<std::ptrdiff_t>(run), run, ' ');
    }
    if (common != '\0' && draws.below(2) == 0) {
        const std::size_t at = draws.below(length);
        text[at] = common;
    }
    return text;
}

// The byte mystrchr searches for: '\0' one time in 16, the space one time in
// 8, else any of the 255 others.
char drawn_wanted(Draws &draws)
{
    const std::size_t kind = draws.below(16);
    if (kind == 0) return '\0';
    if (kind < 3) return ' ';
    return static_cast<char>(1 + draws.below(255));
}

copy::Placement drawn_placement(Draws &draws)
{
    return draws.below(2) == 0 ? copy::Placement::after_unreadable_page
                               : copy::Placement::before_unreadable_page;
}

// What follows each call's name: its number and the seed that draws it again.
std::string numbered(int call, std::uint64_t seed)
{
    return " [random call " + std::to_string(call) + " of " + std::to_string(calls) +
           ", CHECKS_SEED=" + std::to_string(seed) + "]";
}

// The argument's bytes are `expected`, all of them, or a failure that names
// the first that is not, as Argument::check names a byte.
bool holds(const copy::Argument &argument, std::string_view expected, std::size_t terminator)
{
    const std::string_view now = argument.now();
    if (now == expected) return true;
    const auto differs = std::ranges::mismatch(now, expected);
    const auto index = static_cast<std::size_t>(differs.in1 - now.begin());
    const std::string why = index == terminator ? "where the terminator belongs" : "a byte of the copy";
    check::fail(argument.name() + "[" + std::to_string(index) + "], " + why,
                check::shown(*differs.in1),
                check::shown(*differs.in2));
    return false;
}

TEST(Random, MystrlenAgreesWithTheReference)
{
    const auto seed = given_seed();
    if (!seed) return;
    Draws draws(*seed, 0);
    copy::Process copy;
    for (int call = 1; call <= calls; ++call) {
        const std::size_t length = drawn_length(draws);
        const std::string text = drawn_text(draws, length, '\0');
        const copy::Placement at = drawn_placement(draws);
        const check::Calling calling("mystrlen(" + readable::literal(text) + ")" + copy::in_words(at) +
                                         numbered(call, *seed),
                                     check::explore_arguments("mystrlen", text));
        const copy::Argument s = copy.lay(0, "s", copy::terminated(text), at);
        const auto got = copy.mystrlen(s);
        if (!got) return;
        check::equal("the length mystrlen returned",
                     std::int64_t{*got},
                     static_cast<std::int64_t>(differential::reference_length(text)));
        s.check();
        if (testing::Test::HasFailure()) return;
    }
    check::ran_every_case();
}

// The destination has room for exactly the copy, laid as the source is.
TEST(Random, MystrcpyAgreesWithTheReference)
{
    const auto seed = given_seed();
    if (!seed) return;
    Draws draws(*seed, 1);
    copy::Process copy;
    for (int call = 1; call <= calls; ++call) {
        const std::size_t length = drawn_length(draws);
        const std::string text = drawn_text(draws, length, ' ');
        const copy::Placement at = drawn_placement(draws);
        const check::Calling calling("mystrcpy(dst, " + readable::literal(text) + ")" + copy::in_words(at) +
                                         numbered(call, *seed),
                                     check::explore_arguments("mystrcpy", text));
        const copy::Argument src = copy.lay(1, "src", copy::terminated(text), at);
        const copy::Argument dst = copy.room(0, "dst", text.size() + 1, at);
        const std::string before(dst.now());
        if (!copy.mystrcpy(dst, src)) return;
        holds(dst, differential::reference_copy(text, before), text.size());
        dst.check_around();
        src.check();
        if (testing::Test::HasFailure()) return;
    }
    check::ran_every_case();
}

TEST(Random, MystrchrAgreesWithTheReference)
{
    const auto seed = given_seed();
    if (!seed) return;
    Draws draws(*seed, 2);
    copy::Process copy;
    for (int call = 1; call <= calls; ++call) {
        const char wanted = drawn_wanted(draws);
        const std::size_t length = drawn_length(draws);
        const std::string text = drawn_text(draws, length, wanted);
        const copy::Placement at = drawn_placement(draws);
        const check::Calling calling(
            "mystrchr(" + readable::literal(text) + ", " + readable::literal(wanted) + ")" +
                copy::in_words(at) + numbered(call, *seed),
            check::explore_arguments("mystrchr", text, check::explore_character(wanted)));
        const copy::Argument s = copy.lay(0, "s", copy::terminated(text), at);
        const auto got = copy.mystrchr(s, wanted);
        if (!got) return;
        const auto match = differential::reference_match(text, wanted);
        check::equal("the pointer mystrchr returned", *got, match ? copy::into("s", *match) : copy::null());
        s.check();
        if (testing::Test::HasFailure()) return;
    }
    check::ran_every_case();
}

TEST(Random, StripAgreesWithTheReference)
{
    const auto seed = given_seed();
    if (!seed) return;
    Draws draws(*seed, 3);
    copy::Process copy;
    for (int call = 1; call <= calls; ++call) {
        const std::size_t length = drawn_length(draws);
        const std::string text = drawn_text(draws, length, ' ');
        const copy::Placement at = drawn_placement(draws);
        const check::Calling calling("strip(" + readable::literal(text) + ")" + copy::in_words(at) +
                                         numbered(call, *seed),
                                     check::explore_arguments("strip", text));
        copy::Argument s = copy.lay(0, "s", copy::terminated(text), at);
        const differential::Trim trim = differential::reference_trim(text);
        s.expect(trim.cut, '\0', "where strip's one cut belongs");
        const auto front = copy.strip(s);
        if (!front) return;
        check::equal(
            "the pointer strip returned", *front, copy::into("s", static_cast<std::ptrdiff_t>(trim.front)));
        s.check();
        if (testing::Test::HasFailure()) return;
    }
    check::ran_every_case();
}

// split as the program calls it, at '='.
TEST(Random, SplitAgreesWithTheReference)
{
    const auto seed = given_seed();
    if (!seed) return;
    Draws draws(*seed, 4);
    copy::Process copy;
    for (int call = 1; call <= calls; ++call) {
        const std::size_t length = drawn_length(draws);
        const std::string text = drawn_text(draws, length, '=');
        const copy::Placement at = drawn_placement(draws);
        const check::Calling calling("split(" + readable::literal(text) + ", '=')" + copy::in_words(at) +
                                         numbered(call, *seed),
                                     check::explore_arguments("split", text));
        copy::Argument s = copy.lay(0, "s", copy::terminated(text), at);
        const differential::Split split = differential::reference_split(text, '=');
        if (split.cut) s.expect(*split.cut, '\0', "where split's cut belongs");
        const auto rest = copy.split(s, '=');
        if (!rest) return;
        check::equal(
            "the pointer split returned", *rest, copy::into("s", static_cast<std::ptrdiff_t>(split.rest)));
        s.check();
        if (testing::Test::HasFailure()) return;
    }
    check::ran_every_case();
}

}  // namespace
}  // namespace random_calls
