// What the routines of 1.cpp did with one input, compared with an independent
// reference: the C library's strlen, strcpy and strchr, and plain models of
// the trim and the split, which have no counterpart there. Shared by the
// fuzzer, which calls the routines itself, the replay of its corpus, and the
// random calls of random_tests.cpp, which have them called in the copy's
// process.
#pragma once

#include <cstddef>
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

// Each routine's reference on text, a string without its terminator and with
// no zero byte in it (an Input's text, or a random one).

// mystrlen's result: the C library's strlen.
inline std::size_t reference_length(const std::string &text)
{
    return std::strlen(text.c_str());
}

// mystrcpy's destination after the copy, from its bytes before it: the C
// library's strcpy into them.
inline std::string reference_copy(const std::string &text, std::string destination)
{
    std::strcpy(destination.data(), text.c_str());
    return destination;
}

// The index of the byte mystrchr must find, nothing for nullptr: the C
// library's strchr, but that the terminator never matches.
inline std::optional<std::ptrdiff_t> reference_match(const std::string &text, char wanted)
{
    const char *const match = wanted == '\0' ? nullptr : std::strchr(text.c_str(), wanted);
    if (match == nullptr) return std::nullopt;
    return match - text.c_str();
}

// Where strip must put its result and its one terminator, from the trim's
// definition: leading spaces skipped, trailing spaces cut, nothing else.
struct Trim {
    std::size_t front;
    std::size_t cut;
};

inline Trim reference_trim(std::string_view text)
{
    // Through a pointer and a size: an unoptimised build calls a function
    // for each [] and size() of a string_view.
    const char *const bytes = text.data();
    const std::size_t size = text.size();
    std::size_t front = 0;
    while (front < size && bytes[front] == ' ') ++front;
    std::size_t cut = size;
    while (cut > front && bytes[cut - 1] == ' ') --cut;
    return {front, cut};
}

// What split must do, from its definition: the index of the separator it
// cuts with a terminator, nothing when the text has none, and the index of
// the part it returns, after the cut, or the terminator when there is no cut.
struct Split {
    std::optional<std::size_t> cut;
    std::size_t rest;
};

inline Split reference_split(std::string_view text, char separator)
{
    const std::size_t cut = separator == '\0' ? std::string_view::npos : text.find(separator);
    if (cut == std::string_view::npos) return {std::nullopt, text.size()};
    return {cut, cut + 1};
}

// The routines that differ from the reference, as "mystrlen;strip;", or nothing.
inline std::string differences(const Input &input, const Observed &seen)
{
    const std::string &text = input.text;
    std::string found;

    if (seen.length < 0 || static_cast<std::size_t>(seen.length) != reference_length(text))
        found += "mystrlen;";

    if (seen.copy != reference_copy(text, destination(input))) found += "mystrcpy;";

    if (seen.match != reference_match(text, input.wanted)) found += "mystrchr;";

    const Trim trim = reference_trim(text);
    std::string expected_bytes = text + '\0';
    expected_bytes[trim.cut] = '\0';
    if (seen.front != static_cast<std::ptrdiff_t>(trim.front) || seen.stripped != expected_bytes)
        found += "strip;";

    return found;
}

}  // namespace differential
