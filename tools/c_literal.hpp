// Bytes as a C literal writes them: =, \t, \0, \xff. Shared by explore's
// drawings and the tests' failure messages.
#pragma once

#include <string>
#include <string_view>

namespace c_literal {

// The byte's two hex digits, as in ff.
inline std::string hex(char byte)
{
    const unsigned value = static_cast<unsigned char>(byte);
    const char *const digits = "0123456789abcdef";
    return {digits[value / 16], digits[value % 16]};
}

// The byte as it stands inside a literal between two quote characters.
inline std::string byte(char c, char quote)
{
    if (c == '\0') return "\\0";
    if (c == '\t') return "\\t";
    if (c == '\n') return "\\n";
    if (c == '\\' || c == quote) return {'\\', c};
    if (c >= ' ' && c < '\x7f') return {c};
    return "\\x" + hex(c);
}

// The text in double quotes.
inline std::string string(std::string_view text)
{
    std::string literal = "\"";
    for (const char c : text) literal += byte(c, '"');
    return literal + "\"";
}

// The byte in single quotes. Appended piece by piece: g++ 12 warns falsely
// (-Wrestrict) on "'" + a string at -O3.
inline std::string character(char c)
{
    std::string literal = "'";
    literal += byte(c, '\'');
    literal += "'";
    return literal;
}

}  // namespace c_literal
