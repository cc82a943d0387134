// Runs the routines of 1.cpp on one input and compares every result with an
// independent reference: the C library's strlen, strcpy and strchr, and a
// plain model of the trim, which has no counterpart there. Shared by the
// fuzzer and its replay.
#pragma once

#include "routines.hpp"

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace differential {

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

// The first byte is the character to search for; the rest, up to its first
// zero byte, is the string. Returns what differed, or nothing.
inline std::string differences(std::span<const unsigned char> input)
{
    const char wanted = input.empty() ? '\0' : static_cast<char>(input.front());
    std::vector<char> buffer(input.begin() + (input.empty() ? 0 : 1), input.end());
    buffer.push_back('\0');
    const char *const text = buffer.data();
    const std::size_t length = std::strlen(text);
    std::string found;

    if (static_cast<std::size_t>(mystrlen(text)) != length) found += "mystrlen;";

    // One byte to spare after the copy, so a byte written past it shows.
    std::vector<char> copy(length + 2, '#');
    std::vector<char> expected_copy = copy;
    mystrcpy(copy.data(), text);
    std::strcpy(expected_copy.data(), text);
    if (copy != expected_copy) found += "mystrcpy;";

    const char *const expected_match = wanted == '\0' ? nullptr : std::strchr(text, wanted);
    if (mystrchr(text, wanted) != expected_match) found += "mystrchr;";

    std::vector<char> stripped = buffer;
    const Trim trim = reference_trim(text);
    std::vector<char> expected_bytes = buffer;
    expected_bytes[trim.cut] = '\0';
    if (strip(stripped.data()) != stripped.data() + trim.front || stripped != expected_bytes)
        found += "strip;";

    return found;
}

}  // namespace differential
