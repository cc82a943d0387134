// How the tests report what the routines did, for people and for tools: the
// call a test is making is named, and each check compares what came back with
// what was expected. The first failed check of a test is also recorded as
// properties of the test in GoogleTest's structured output (call, checked,
// got, expected, explore), which the gallery's report reads, and so is the
// end of a test that ran every case (completed). If a call in the tests' own
// process never returns or faults, test_main.cpp's handlers write its name
// before the test ends (see calling_now).
#pragma once

#include "readable.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace check {

// The call being made and explore's arguments for it, as plain bytes, for
// the signal handlers, which may not allocate. Empty between calls.
struct CallingNow {
    char call[512];
    std::size_t call_size;
    char explore[512];
    std::size_t explore_size;
};
inline CallingNow calling_now = {};

// text as one word of a shell command line.
inline std::string shell_word(std::string_view text)
{
    std::string word = "'";
    for (const char c : text) word.append(c == '\'' ? "'\\''" : std::string(1, c));
    return word.append("'");
}

// explore's arguments for a routine's call on text (then the character, for
// mystrchr), or nothing when explore cannot draw it: it draws up to 50 bytes.
inline std::string
explore_arguments(std::string_view routine, std::string_view text, std::string_view character = {})
{
    if (text.size() > 50) return "";
    // Built piece by piece: g++ 12 at -O3 warns falsely of an overlap in a
    // string concatenated from a literal.
    const std::string literal = c_literal::string(text);
    std::string arguments = "--steps ";
    arguments.append(routine).append(" ").append(
        shell_word(std::string_view(literal).substr(1, literal.size() - 2)));
    if (!character.empty()) arguments.append(" ").append(shell_word(character));
    return arguments;
}

// The character as explore's CHAR argument takes it: as inside a C literal.
inline std::string explore_character(char c)
{
    return c_literal::byte(c, '\'');
}

// From construction to destruction, the test is making this call: it heads
// every failure message, and the handlers name it if it never returns.
class Calling {
public:
    // file and line, where the call is written, as std::source_location would
    // give them if clang++ 14 could with g++'s library.
    explicit Calling(const std::string &call,
                     const std::string &explore = "",
                     const char *file = __builtin_FILE(),
                     int line = __builtin_LINE())
        : trace_(file, line, call), call_(call), explore_(explore), outer_(calling_now)
    {
        calling_now.call_size = call.copy(calling_now.call, sizeof calling_now.call);
        calling_now.explore_size = explore.copy(calling_now.explore, sizeof calling_now.explore);
    }
    Calling(const Calling &) = delete;
    Calling &operator=(const Calling &) = delete;
    ~Calling()
    {
        calling_now = outer_;
        innermost() = outer_calling_;
    }

    static const Calling *current() { return innermost(); }
    const std::string &call() const { return call_; }
    const std::string &explore() const { return explore_; }

private:
    static const Calling *&innermost()
    {
        static const Calling *calling = nullptr;
        return calling;
    }

    testing::ScopedTrace trace_;
    std::string call_;
    std::string explore_;
    CallingNow outer_;
    const Calling *outer_calling_ = std::exchange(innermost(), this);
};

// Values as a learner reads them: strings and characters as C writes them,
// numbers as numbers.
inline std::string shown(std::string_view text)
{
    return readable::literal(text);
}
inline std::string shown(char c)
{
    return readable::literal(c);
}
inline std::string shown(bool b)
{
    return b ? "true" : "false";
}
template <class Number>
requires std::is_integral_v<Number> std::string shown(Number n)
{
    return std::to_string(n);
}

// The call being made, and explore's arguments for it, as facts of the
// test's first failure, for tools; nothing after the first.
inline void record_the_call()
{
    if (testing::Test::HasFailure()) return;
    const Calling *const calling = Calling::current();
    if (calling != nullptr) testing::Test::RecordProperty("call", calling->call());
    if (calling != nullptr && !calling->explore().empty())
        testing::Test::RecordProperty("explore", calling->explore());
}

// Written as a test's last statement: it ran every case, and was not cut
// short by a call that ended the copy's process.
inline void ran_every_case()
{
    testing::Test::RecordProperty("completed", "every case");
}

// Fails the test with what was checked, got and expected; the test's first
// failure is also recorded for tools.
inline void fail(std::string_view checked,
                 const std::string &got,
                 const std::string &expected,
                 const char *file = __builtin_FILE(),
                 int line = __builtin_LINE())
{
    if (!testing::Test::HasFailure()) {
        record_the_call();
        testing::Test::RecordProperty("checked", std::string(checked));
        testing::Test::RecordProperty("got", got);
        testing::Test::RecordProperty("expected", expected);
    }
    ADD_FAILURE_AT(file, line) << checked << "\n  got      " << got << "\n  expected " << expected;
}

// got == expected, or a failure that says what was checked.
template <class Got, class Expected>
bool equal(std::string_view checked,
           const Got &got,
           const Expected &expected,
           const char *file = __builtin_FILE(),
           int line = __builtin_LINE())
{
    if (got == expected) return true;
    fail(checked, shown(got), shown(expected), file, line);
    return false;
}

}  // namespace check
