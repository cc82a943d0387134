// Bytes as C literals write them, both ways: read from text such as a\tb\xff
// and printed so that a C compiler, and explore, read them back to the same
// bytes. Shared by explore and the tests' failure messages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace c_literal {

// C's simple escapes, the letter after the backslash and the byte it stands
// for. Octal (\0, \12, \101) and hex (\x41) escapes are read and written
// apart, below; universal character names (\u00e9, \U0001f600) are read.
struct Escape {
    char letter;
    char byte;
};
inline constexpr Escape escapes[] = {
    {'a', '\a'},
    {'b', '\b'},
    {'f', '\f'},
    {'n', '\n'},
    {'r', '\r'},
    {'t', '\t'},
    {'v', '\v'},
    {'\\', '\\'},
    {'\'', '\''},
    {'"', '"'},
    {'?', '?'},
};

inline constexpr std::string_view hex_digits = "0123456789abcdef";

// The byte's two hex digits, as in ff.
inline std::string hex(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return {hex_digits[value / 16], hex_digits[value % 16]};
}

inline bool prints(char c)
{
    return c >= ' ' && c < '\x7f';
}

// Text for a terminal, with each control byte written as a hex escape
// (\x1b), so that none of them acts on the terminal; a tab stays.
inline std::string without_controls(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if ((code < 0x20 && c != '\t') || code == 0x7f)
            shown += "\\x" + hex(c);
        else
            shown += c;
    }
    return shown;
}

inline int digit_value(char c, int base)
{
    const std::size_t at = hex_digits.find(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    return at != std::string_view::npos && static_cast<int>(at) < base ? static_cast<int>(at) : -1;
}

// The byte c as it stands between two quote characters, when next is the byte
// after it (or '\0' for none): an octal or hex escape must not run on into a
// digit that follows it, so \xff before a hex digit is written \377.
inline std::string piece(char c, char next, char quote)
{
    if (c == '\\' || c == quote) return {'\\', c};
    if (prints(c)) return {c};
    for (const Escape &escape : escapes)
        if (escape.byte == c) return {'\\', escape.letter};
    if (c == '\0') return digit_value(next, 8) < 0 ? "\\0" : "\\000";
    // A hex escape takes every hex digit after it; three octal digits end there.
    if (digit_value(next, 16) < 0) return "\\x" + hex(c);
    const auto value = static_cast<unsigned char>(c);
    return {'\\',
            static_cast<char>('0' + value / 64),
            static_cast<char>('0' + value / 8 % 8),
            static_cast<char>('0' + value % 8)};
}

// The byte as it stands alone inside a literal between two quote characters.
inline std::string byte(char c, char quote)
{
    return piece(c, '\0', quote);
}

// The text in double quotes.
inline std::string string(std::string_view text)
{
    std::string literal = "\"";
    for (std::size_t i = 0; i < text.size(); ++i)
        literal += piece(text[i], i + 1 < text.size() ? text[i + 1] : '\0', '"');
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

// The bytes that text stands for inside a C literal, or why C would refuse it.
struct Read {
    std::string bytes;
    std::string error;  // empty when the text is valid
};

// The escape at the start of text, just after its backslash: the bytes it
// stands for, and how many characters of text it takes, or 0 and why it is
// refused.
struct Escaped {
    std::string bytes;
    std::size_t length;
    std::string error;
};

// The text in double quotes, cut to a line: when its literal would be longer
// than most characters, as many bytes as fit, then how many it has.
inline std::string quoted(std::string_view text, std::size_t most = 60)
{
    std::string literal = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string next = piece(text[i], i + 1 < text.size() ? text[i + 1] : '\0', '"');
        if (literal.size() + next.size() + 1 > most)
            return literal + "\"... (" + std::to_string(text.size()) + " bytes)";
        literal += next;
    }
    return literal + "\"";
}

// Whether text holds a control byte, which could end a line or drive a
// terminal; bytes from 128 up may be UTF-8's.
inline bool holds_control(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) { return !prints(c) && (c & 0x80) == 0; });
}

// Text for one line of a message, such as a path: as it stands, or in double
// quotes when it holds a control byte.
inline std::string printed(std::string_view text)
{
    return holds_control(text) ? string(text) : std::string(text);
}

// The code point in UTF-8, as C lays a universal character name in a string.
inline std::string utf8(unsigned code)
{
    const auto unit = [](unsigned bits) { return static_cast<char>(bits); };
    if (code < 0x80) return {unit(code)};
    if (code < 0x800) return {unit(0xc0 | code >> 6), unit(0x80 | (code & 0x3f))};
    if (code < 0x10000)
        return {unit(0xe0 | code >> 12), unit(0x80 | (code >> 6 & 0x3f)), unit(0x80 | (code & 0x3f))};
    return {unit(0xf0 | code >> 18),
            unit(0x80 | (code >> 12 & 0x3f)),
            unit(0x80 | (code >> 6 & 0x3f)),
            unit(0x80 | (code & 0x3f))};
}

// The escape as the argument wrote it, its backslash back on, cut after ten
// characters: a hex escape may run on for thousands.
inline std::string written(std::string_view text, std::size_t length)
{
    const std::size_t most = 10;
    return "\\" + std::string(text.substr(0, std::min(length, most))) + (length > most ? "..." : "");
}

// \u and exactly four hex digits, or \U and eight: a character by its code
// point, which C refuses below 0xa0 (but for $, @ and `), among the
// surrogates, and above 0x10ffff.
inline Escaped universal(std::string_view text)
{
    const std::size_t digits = text[0] == 'u' ? 4 : 8;
    unsigned code = 0;
    for (std::size_t i = 1; i <= digits; ++i) {
        const int digit = i < text.size() ? digit_value(text[i], 16) : -1;
        if (digit < 0)
            return {"",
                    0,
                    "\\" + std::string(1, text[0]) + " takes exactly " + std::to_string(digits) +
                        " hex digits"};
        // Eight digits may pass 0x10ffff, but never so far as to wrap.
        code = std::min(code * 16 + static_cast<unsigned>(digit), 0x1000000U);
    }
    const std::string named = written(text, digits + 1);
    if (code < 0xa0 && code != '$' && code != '@' && code != '`')
        return {"", 0, named + " names a character below 0xa0, which C writes as itself or with \\x"};
    if (code >= 0xd800 && code <= 0xdfff) return {"", 0, named + " names a surrogate, which is no character"};
    if (code > 0x10ffff) return {"", 0, named + " is above 0x10ffff, the last character there is"};
    return {utf8(code), digits + 1, ""};
}

// An octal escape of up to three digits, or \x and every hex digit after it.
inline Escaped numeric(std::string_view text)
{
    const bool is_hex = text[0] == 'x';
    const int base = is_hex ? 16 : 8;
    const std::size_t first = is_hex ? 1 : 0;
    const std::size_t most = is_hex ? text.size() : 3;
    std::size_t end = first;
    unsigned value = 0;
    while (end < text.size() && end - first < most && digit_value(text[end], base) >= 0) {
        // Past 0xff the escape is refused, so the value need grow no further.
        if (value <= 0xff)
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit_value(text[end], base));
        ++end;
    }
    if (end == first) {
        if (is_hex) return {"", 0, "\\x used with no following hex digits"};
        if (prints(text[0])) return {"", 0, "unknown escape sequence \\" + std::string(1, text[0])};
        return {"", 0, "unknown escape sequence: \\ before the byte 0x" + hex(text[0])};
    }
    if (value > 0xff)
        return {
            "",
            0,
            std::string(is_hex ? "hex" : "octal") + " escape sequence out of range: " + written(text, end) +
                " is above 0xff" +
                (is_hex ? " (it takes every hex digit after it: before a hex digit, write the byte in octal, "
                          "as in \\377)"
                        : "")};
    return {std::string(1, static_cast<char>(value)), end, ""};
}

inline Escaped escaped(std::string_view text)
{
    if (text.empty()) return {"", 0, "a lone \\ at the end: write \\\\ for a backslash"};
    for (const Escape &escape : escapes)
        if (escape.letter == text[0]) return {std::string(1, escape.byte), 1, ""};
    if (text[0] == 'u' || text[0] == 'U') return universal(text);
    return numeric(text);
}

inline Read read(std::string_view text)
{
    Read read;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            read.bytes += text[i];
            continue;
        }
        const Escaped escape = escaped(text.substr(i + 1));
        if (!escape.error.empty()) return {"", escape.error};
        read.bytes += escape.bytes;
        i += escape.length;
    }
    return read;
}

}  // namespace c_literal
