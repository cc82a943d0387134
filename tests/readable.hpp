// What the tests' failure messages show, as a learner reads it: strings and
// bytes as C would write them ("a\tb\xff", 'x'), and pointers as indices.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace readable {

inline std::string hex(char c)
{
    const unsigned value = static_cast<unsigned char>(c);
    const char *const digits = "0123456789abcdef";
    return std::string{digits[value / 16], digits[value % 16]};
}

inline std::string byte(char c)
{
    if (c == '\0') return "\\0";
    if (c == '\t') return "\\t";
    if (c == '\n') return "\\n";
    if (c == '\\') return "\\\\";
    if (c == '"') return "\\\"";
    if (c >= ' ' && c < '\x7f') return std::string(1, c);
    return "\\x" + hex(c);
}

// The text in double quotes; a long one is cut, and its length said.
inline std::string literal(std::string_view text)
{
    constexpr std::size_t longest = 40;
    std::string quoted = "\"";
    for (const char c : text.substr(0, longest)) quoted += byte(c);
    quoted += "\"";
    if (text.size() > longest) quoted += "... (" + std::to_string(text.size()) + " bytes)";
    return quoted;
}

// The character in single quotes; a byte from 128 up also as the number a
// plain char holds, which is negative where char is signed.
inline std::string literal(char c)
{
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "'" + string at -O3.
    std::string quoted = "'";
    quoted += c == '\'' ? std::string("\\'") : byte(c);
    quoted += "'";
    if (static_cast<unsigned char>(c) < 0x80) return quoted;
    return quoted + " (the byte 0x" + hex(c) + ", which a plain char holds as " + std::to_string(int{c}) +
           (std::is_signed_v<char> ? ": char is signed here)" : ")");
}

// Where p points in the buffer at base, or -1 for nullptr.
inline std::ptrdiff_t index(const char *p, const char *base)
{
    return p == nullptr ? -1 : p - base;
}

}  // namespace readable
