// Each routine, and split, called ten thousand times on strings drawn at
// random, every call in one copy's process (copy.hpp), and compared with the
// plain references of differential.hpp. Most strings are short; some run
// past every length at which a narrow index or a buffer of fixed size
// breaks, up to 70,000 bytes. Their bytes are drawn among the 255 values but
// zero, spaces and the byte searched for (mystrchr's, split's '=') far more
// often than the rest. One process takes every call of a test, so a routine
// that goes wrong only after thousands of calls shows too.
//
// The draws follow from a seed: CHECKS_SEED in the tests' environment, a
// decimal number, or the fixed seed 1 when it is unset or empty, so that the
// test command gives the same verdict every time. A test stops at its first
// failing call, whose name says its number and the seed; the same seed draws
// the same calls again:
//   CHECKS_SEED=N ctest --test-dir build/test -R '^Random\.'
//
// The calls are made in batches (copy::Batch), up to a region of arguments
// at a time, laid side by side between marker bytes rather than against the
// unreadable pages, which the guard-page tests lay every length against.
// After each batch, each call in turn is compared with the reference: what
// it returned, and every byte laid for it, all of an argument the routine
// only reads, all of a copy's destination, and the markers around each;
// then the markers below them all.
#include "check.hpp"
#include "checked_call.hpp"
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
#include <utility>
#include <vector>

namespace random_calls {
namespace {

constexpr std::uint64_t fixed_seed = 1;

// The calls of each test, in one copy's process.
constexpr int calls = 10000;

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

// A string of `length` bytes, none of them zero, drawn into text, which
// keeps its room from one string to the next. For each string a share of
// spaces is drawn (none, a sixteenth, a quarter, a half, nearly all or all)
// and one of `common` (none, a sixteenth or an eighth; none when it is '\0'),
// the other bytes among all 255 values; then, each one time in four, a run of
// spaces at the front and one at the back, and, one time in two, `common` at
// one place anywhere, so that a first match may lie anywhere in a long
// string too.
void draw_text(Draws &draws, std::size_t length, char common, std::string &text)
{
    constexpr std::uint64_t space_shares[] = {0, 1, 4, 8, 15, 16};
    const std::uint64_t spaces = space_shares[draws.below(std::size(space_shares))];
    const std::uint64_t drawn_commons = draws.below(3);
    const std::uint64_t commons = common == '\0' ? 0 : std::min<std::uint64_t>(drawn_commons, 16 - spaces);
    // What each of the 16 values of a byte's share gives: a space, `common`,
    // or the byte's value drawn with it, which `any` lets through. Looked up,
    // not branched on: an unoptimised build mispredicts a branch on a share
    // drawn at random at every other byte, and these tests draw millions.
    unsigned char given[16];
    unsigned char any[16];
    for (std::uint64_t share = 0; share < 16; ++share) {
        given[share] = share < spaces             ? ' '
                       : share < spaces + commons ? static_cast<unsigned char>(common)
                                                  : 0;
        any[share] = given[share] == 0 ? 0xff : 0;
    }
    text.assign(length, ' ');
    // Through a pointer: an unoptimised build calls a function for each [] of a string.
    char *const bytes = text.data();
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Four bytes from each number drawn: 4 bits for the share, 8 for the value.
        if (i % 4 == 0) bits = draws.next();
        const std::uint64_t share = bits & 15U;
        const std::uint64_t value = 1 + ((bits >> 4U) & 255U) % 255;
        bits >>= 16U;
        bytes[i] = static_cast<char>(given[share] | (value & any[share]));
    }
    if (length == 0) return;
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

// What follows each call's name: its number and the seed that draws it again.
std::string numbered(int call, std::uint64_t seed)
{
    return " [random call " + std::to_string(call) + " of " + std::to_string(calls) +
           ", CHECKS_SEED=" + std::to_string(seed) + "]";
}

// A call drawn: its string, and its character argument, mystrchr's or
// split's. Each call is drawn into the same one, which keeps its room.
struct Drawn {
    std::string text;
    char character = '\0';
};

// A string argument as it is laid: the text and the terminator after it,
// which a std::string keeps there.
std::string_view with_its_terminator(const std::string &text)
{
    return {text.c_str(), text.size() + 1};
}

// Each routine's calls: which sequence of draws they take, how one is drawn,
// named and laid, and what its check of the result says.

struct Mystrlen {
    static constexpr std::uint64_t sequence = 0;
    static constexpr const char *returns = "the length mystrlen returned";

    static void draw(Draws &draws, Drawn &call)
    {
        const std::size_t length = drawn_length(draws);
        draw_text(draws, length, '\0', call.text);
    }

    static copy::Named named(std::string_view text, char /*character*/)
    {
        return {"mystrlen(" + readable::literal(text) + ")", check::explore_arguments("mystrlen", text)};
    }

    static bool fits(const copy::Batch &batch, const Drawn &call)
    {
        return batch.has_room({call.text.size() + 1});
    }

    static copy::Returned lay(copy::Batch &batch, const Drawn &call)
    {
        batch.mystrlen(batch.lay(0, with_its_terminator(call.text)));
        return {static_cast<std::int32_t>(differential::reference_length(call.text)), copy::null()};
    }
};

// The destination has room for exactly the copy.
struct Mystrcpy {
    static constexpr std::uint64_t sequence = 1;
    static constexpr const char *returns = "what mystrcpy returned";

    static void draw(Draws &draws, Drawn &call)
    {
        const std::size_t length = drawn_length(draws);
        draw_text(draws, length, ' ', call.text);
    }

    static copy::Named named(std::string_view text, char /*character*/)
    {
        return {"mystrcpy(dst, " + readable::literal(text) + ")", check::explore_arguments("mystrcpy", text)};
    }

    static bool fits(const copy::Batch &batch, const Drawn &call)
    {
        const std::size_t size = call.text.size() + 1;
        return batch.has_room({size, size});
    }

    static copy::Returned lay(copy::Batch &batch, const Drawn &call)
    {
        const copy::Slot dst = batch.room(0, call.text.size() + 1);
        const copy::Slot src = batch.lay(1, with_its_terminator(call.text));
        const std::string copied = differential::reference_copy(call.text, std::string(batch.now(dst)));
        batch.expect(dst, 0, copied, "a byte of the copy");
        batch.expect(dst, call.text.size(), '\0', "where the terminator belongs");
        batch.mystrcpy(dst, src);
        return {};
    }
};

struct Mystrchr {
    static constexpr std::uint64_t sequence = 2;
    static constexpr const char *returns = "the pointer mystrchr returned";

    static void draw(Draws &draws, Drawn &call)
    {
        call.character = drawn_wanted(draws);
        const std::size_t length = drawn_length(draws);
        draw_text(draws, length, call.character, call.text);
    }

    static copy::Named named(std::string_view text, char wanted)
    {
        return checked_call::mystrchr_named(text, wanted);
    }

    static bool fits(const copy::Batch &batch, const Drawn &call)
    {
        return batch.has_room({call.text.size() + 1});
    }

    static copy::Returned lay(copy::Batch &batch, const Drawn &call)
    {
        batch.mystrchr(batch.lay(0, with_its_terminator(call.text)), call.character);
        const auto match = differential::reference_match(call.text, call.character);
        return {0, match ? copy::into("s", *match) : copy::null()};
    }
};

struct Strip {
    static constexpr std::uint64_t sequence = 3;
    static constexpr const char *returns = "the pointer strip returned";

    static void draw(Draws &draws, Drawn &call)
    {
        const std::size_t length = drawn_length(draws);
        draw_text(draws, length, ' ', call.text);
    }

    static copy::Named named(std::string_view text, char /*character*/)
    {
        return {"strip(" + readable::literal(text) + ")", check::explore_arguments("strip", text)};
    }

    static bool fits(const copy::Batch &batch, const Drawn &call)
    {
        return batch.has_room({call.text.size() + 1});
    }

    static copy::Returned lay(copy::Batch &batch, const Drawn &call)
    {
        const copy::Slot s = batch.lay(0, with_its_terminator(call.text));
        const differential::Trim trim = differential::reference_trim(call.text);
        batch.expect(s, trim.cut, '\0', "where strip's one cut belongs");
        batch.strip(s);
        return {0, copy::into("s", static_cast<std::ptrdiff_t>(trim.front))};
    }
};

// split as the program calls it, at '='.
struct Split {
    static constexpr std::uint64_t sequence = 4;
    static constexpr const char *returns = "the pointer split returned";

    static void draw(Draws &draws, Drawn &call)
    {
        call.character = '=';
        const std::size_t length = drawn_length(draws);
        draw_text(draws, length, call.character, call.text);
    }

    static copy::Named named(std::string_view text, char /*separator*/)
    {
        return {"split(" + readable::literal(text) + ", '=')", check::explore_arguments("split", text)};
    }

    static bool fits(const copy::Batch &batch, const Drawn &call)
    {
        return batch.has_room({call.text.size() + 1});
    }

    static copy::Returned lay(copy::Batch &batch, const Drawn &call)
    {
        const copy::Slot s = batch.lay(0, with_its_terminator(call.text));
        const differential::Split split = differential::reference_split(call.text, call.character);
        if (split.cut) batch.expect(s, *split.cut, '\0', "where split's cut belongs");
        batch.split(s, call.character);
        return {0, copy::into("s", static_cast<std::ptrdiff_t>(split.rest))};
    }
};

// A test's calls of one routine, drawn from the seed, made in batches in one
// copy's process, and each checked against the reference in turn. A call is
// named only if it fails: writing a name takes longer than the call.
template <class Routine>
class RandomCalls {
public:
    explicit RandomCalls(std::uint64_t seed)
        : seed_(seed), draws_(seed, Routine::sequence), batch_(copy_.batch())
    {
        laid_.reserve(copy_protocol::most_calls);
    }

    // Whether every call agreed with the reference; the test failed at the
    // first that did not, or when the copy's process ended in one.
    bool agree()
    {
        Drawn call;
        for (int number = 1; number <= calls; ++number) {
            Routine::draw(draws_, call);
            if (!Routine::fits(batch_, call) && !make_the_batch()) return false;
            laid_.push_back({texts_.size(), call.text.size(), call.character, Routine::lay(batch_, call)});
            texts_.append(call.text);
        }
        return make_the_batch();
    }

private:
    // A drawn call laid in the batch: where its string is kept among the
    // batch's, its character argument, and what it must return.
    struct Laid {
        std::size_t text_at;
        std::size_t text_size;
        char character;
        copy::Returned returns;
    };

    // The calls laid made and checked, the batch empty again after them.
    bool make_the_batch()
    {
        const int first = made_ + 1;
        const int last = made_ + static_cast<int>(laid_.size());
        const check::Calling calling("random calls " + std::to_string(first) + " to " + std::to_string(last) +
                                     " of " + std::to_string(calls) +
                                     ", CHECKS_SEED=" + std::to_string(seed_));
        const auto returned = copy_.call(batch_, [&](std::size_t k) { return named(k); });
        if (!returned) return false;
        for (std::size_t k = 0; k < laid_.size(); ++k) {
            if ((*returned)[k] == laid_[k].returns && batch_.holds(k)) continue;
            report(k, (*returned)[k]);
            return false;
        }
        if (!batch_.check_the_rest()) return false;
        made_ = last;
        laid_.clear();
        texts_.clear();
        batch_.clear();
        return true;
    }

    // The call of index k in the batch fails, with each way in which it
    // does not agree.
    void report(std::size_t k, const copy::Returned &returned) const
    {
        const copy::Named name = named(k);
        const check::Calling calling(name.call, name.explore);
        check::equal(Routine::returns, returned.length, laid_[k].returns.length);
        check::equal(Routine::returns, returned.pointer, laid_[k].returns.pointer);
        batch_.check(k);
    }

    copy::Named named(std::size_t k) const
    {
        const Laid &call = laid_[k];
        copy::Named name =
            Routine::named(std::string_view(texts_).substr(call.text_at, call.text_size), call.character);
        name.call += numbered(made_ + 1 + static_cast<int>(k), seed_);
        return name;
    }

    std::uint64_t seed_;
    Draws draws_;
    copy::Process copy_;
    copy::Batch batch_;
    std::vector<Laid> laid_;  // the batch's calls
    std::string texts_;       // their strings, one after another
    int made_ = 0;            // the calls made and checked before them
};

template <class Routine>
void agrees_with_the_reference()
{
    const auto seed = given_seed();
    if (!seed) return;
    RandomCalls<Routine> random_calls(*seed);
    if (random_calls.agree()) check::ran_every_case();
}

TEST(Random, MystrlenAgreesWithTheReference)
{
    agrees_with_the_reference<Mystrlen>();
}

TEST(Random, MystrcpyAgreesWithTheReference)
{
    agrees_with_the_reference<Mystrcpy>();
}

TEST(Random, MystrchrAgreesWithTheReference)
{
    agrees_with_the_reference<Mystrchr>();
}

TEST(Random, StripAgreesWithTheReference)
{
    agrees_with_the_reference<Strip>();
}

TEST(Random, SplitAgreesWithTheReference)
{
    agrees_with_the_reference<Split>();
}

}  // namespace
}  // namespace random_calls
