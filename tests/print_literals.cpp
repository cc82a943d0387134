// Prints, for the tests to compile, each string and byte of a table as
// c_literal writes it, beside its bytes as numbers: C must read back the same.
#include "tools/c_literal.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// The literal as printed, and then its bytes as numbers. Appended piece by
// piece: g++ 12 warns falsely (-Wrestrict) on "{" + a string at -O3.
std::string entry(const std::string &literal, std::string_view bytes)
{
    std::string line = "{";
    line += literal;
    line += ", {";
    for (const char byte : bytes) {
        line += ' ';
        line += std::to_string(static_cast<unsigned char>(byte));
        line += ',';
    }
    line += "}},\n";
    return line;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string strings[] = {
        "",
        "key = value",
        "\xff"s + "ab",
        "\x7f"s + "f",
        "\0"s + "1",
        "\0"s + "8",
        "a\0b"s,
        "\1"s + "2",
        "tab\there\nnewline\r\v\f\a\b",
        "quote \" apostrophe ' backslash \\ question ?",
        "\x80\x81\xfe\xff",
        "\x1b[0m",
    };
    std::string printed = "// Made by print_literals: the literal as printed, then its bytes.\n";
    for (const std::string &bytes : strings) {
        const std::string literal = c_literal::string(bytes);
        printed += entry("std::string(" + literal + ", sizeof " + literal + " - 1)", bytes);
    }
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        printed += entry("std::string(1, " + c_literal::character(byte) + ")", std::string(1, byte));
    }
    std::FILE *const out = argc == 2 ? std::fopen(argv[1], "w") : nullptr;
    if (out == nullptr) return 1;
    if (std::fputs(printed.c_str(), out) < 0) {
        static_cast<void>(std::fclose(out));
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
