// What the tests' failure messages show, as a learner reads it: strings and
// bytes as C would write them ("a\tb\xff", 'x'), and pointers as indices.
#pragma once

#include "tools/c_literal.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace readable {

// The text in double quotes; a long one is cut, at a space if it has one
// near the cut, never inside a word, and its length said.
inline std::string literal(std::string_view text)
{
    constexpr std::size_t longest = 40;
    if (text.size() <= longest) return c_literal::string(text);
    const std::size_t space = text.substr(0, longest + 1).find_last_of(' ');
    const std::size_t cut = space != std::string_view::npos && space >= longest / 2 ? space : longest;
    return c_literal::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

// The character in single quotes; a byte from 128 up also as the number a
// plain char holds, which is negative where char is signed.
inline std::string literal(char c)
{
    if (static_cast<unsigned char>(c) < 0x80) return c_literal::character(c);
    return c_literal::character(c) + " (the byte 0x" + c_literal::hex(c) + ", which a plain char holds as " +
           std::to_string(int{c}) + (std::is_signed_v<char> ? ": char is signed here)" : ")");
}

// Where p points in the buffer at base, or -1 for nullptr.
inline std::ptrdiff_t index(const char *p, const char *base)
{
    return p == nullptr ? -1 : p - base;
}

}  // namespace readable
