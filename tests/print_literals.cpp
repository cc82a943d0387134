// Prints, for the tests to compile, each string and byte of a table as
// c_literal writes it, beside its bytes as numbers: C must read back the same.
#include "tools/c_literal.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

void print_bytes(std::FILE *out, std::string_view bytes)
{
    for (const char byte : bytes) std::fprintf(out, " %d,", static_cast<unsigned char>(byte));
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string strings[] = {
        "",
        "key = value",
        "\xff"s + "ab",
        "\x7f" "f",
        "\0"s + "1",
        "\0"s + "8",
        "a\0b"s,
        "\1" "2",
        "tab\there\nnewline\r\v\f\a\b",
        "quote \" apostrophe ' backslash \\ question ?",
        "\x80\x81\xfe\xff",
        "\x1b[0m",
    };
    std::FILE *const out = argc == 2 ? std::fopen(argv[1], "w") : nullptr;
    if (out == nullptr) return 1;
    std::fprintf(out, "// Made by print_literals: the literal as printed, then its bytes.\n");
    for (const std::string &bytes : strings) {
        std::fprintf(out, "{std::string(%s, sizeof %s - 1), {", c_literal::string(bytes).c_str(),
                     c_literal::string(bytes).c_str());
        print_bytes(out, bytes);
        std::fprintf(out, "}},\n");
    }
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        std::fprintf(out, "{std::string(1, %s), {", c_literal::character(byte).c_str());
        print_bytes(out, std::string(1, byte));
        std::fprintf(out, "}},\n");
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
