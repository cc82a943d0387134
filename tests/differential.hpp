// What the routines of 1.cpp did with one input, compared with an independent
// reference: the C library's strlen, strcpy and strchr, and a plain model of
// the trim, which has no counterpart there. Shared by the fuzzer, which calls
// the routines itself, and the replay of its corpus, which has them called in
// the copy's process.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace differential {

// An input's first byte is the character to search for; the rest, up to its
// first zero byte, is the string every routine is given.
struct Input {
    char wanted;
    std::string text;
};

inline Input as_given(std::span<const unsigned char> input)
{
    if (input.empty()) return {'\0', ""};
    const std::string rest(input.begin() + 1, input.end());
    return {static_cast<char>(input.front()), rest.substr(0, rest.find('\0'))};
}

// What the routines did: mystrlen's result; mystrcpy's destination after the
// copy; the index of the byte mystrchr found (nothing for nullptr); strip's
// result as an index, and its argument's bytes after it.
struct Observed {
    std::int32_t length = 0;
    std::string copy;
    std::optional<std::ptrdiff_t> match;
    std::optional<std::ptrdiff_t> front;
    std::string stripped;
};

// mystrcpy's destination: room for the copy and one byte to spare, so a byte
// written past it shows.
inline std::string destination(const Input &input)
{
    return std::string(input.text.size() + 2, '#');
}

// Where strip must put its result and its one terminator, from the trim's
// definition: leading spaces skipped, trailing spaces cut, nothing else.
struct Trim {
    std::size_t front;
    std::size_t cut;
};

inline Trim reference_trim(std::string_view text)
{
    const std::size_t front = text.find_first_not_of(' ');
    if (front == std::string_view::npos) return {text.size(), text.size()};
    return {front, text.find_last_not_of(' ') + 1};
}

// The routines that differ from the reference, as "mystrlen;strip;", or nothing.
inline std::string differences(const Input &input, const Observed &seen)
{
    const std::string &text = input.text;
    std::string found;

    if (seen.length < 0 || static_cast<std::size_t>(seen.length) != text.size()) found += "mystrlen;";

    std::string expected_copy = destination(input);
    std::strcpy(expected_copy.data(), text.c_str());
    if (seen.copy != expected_copy) found += "mystrcpy;";

    const char *const match = input.wanted == '\0' ? nullptr : std::strchr(text.c_str(), input.wanted);
    if (match == nullptr ? seen.match.has_value() : seen.match != match - text.c_str()) found += "mystrchr;";

    const Trim trim = reference_trim(text);
    std::string expected_bytes = text + '\0';
    expected_bytes[trim.cut] = '\0';
    if (seen.front != static_cast<std::ptrdiff_t>(trim.front) || seen.stripped != expected_bytes)
        found += "strip;";

    return found;
}

}  // namespace differential
