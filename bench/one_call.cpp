// One call of one routine on a string of the given length, laid out as the
// benchmarks lay theirs, for bench/linearity to count under callgrind:
//   one_call mystrlen|mystrcpy|mystrchr|strip LENGTH
// The routines are linked in from 1.cpp's own object, so that no call is
// inlined and callgrind finds each under its name. Exits 0 when the routine
// gave the right result.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" {
std::int32_t mystrlen(const char *s);
void mystrcpy(char *dst, const char *src);
char *mystrchr(const char *s, char c);
char *strip(char *s);
}

namespace {

bool call(std::string_view routine, std::size_t length)
{
    std::string text(length, 'x');
    if (routine == "mystrlen") return static_cast<std::size_t>(mystrlen(text.c_str())) == length;
    if (routine == "mystrcpy") {
        std::string copy(length, '\0');
        mystrcpy(copy.data(), text.c_str());
        return copy == text;
    }
    // '=' never occurs in the text, so the search walks the whole string.
    if (routine == "mystrchr") return mystrchr(text.c_str(), '=') == nullptr;
    // A quarter of blanks at each end, so the trim walks in from both.
    text.replace(0, length / 4, length / 4, ' ');
    text.replace(length - length / 4, length / 4, length / 4, ' ');
    return strip(text.data()) == text.data() + length / 4 && text.find('\0') == length - length / 4;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string_view routines[] = {"mystrlen", "mystrcpy", "mystrchr", "strip"};
    if (argc != 3 || std::ranges::count(routines, argv[1]) == 0) {
        static_cast<void>(std::fputs("usage: one_call mystrlen|mystrcpy|mystrchr|strip LENGTH\n", stderr));
        return 2;
    }
    return call(argv[1], std::strtoul(argv[2], nullptr, 10)) ? 0 : 1;
}
