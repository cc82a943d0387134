// The entry of the explore tool. Its work is in explore.cpp, which shares a
// unit with 1.cpp and so cannot hold a main of its own.
#include "tools/explore.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char **argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const Drawing drawing = explore(arguments);
    static_cast<void>(std::fputs(drawing.out.c_str(), stdout));
    static_cast<void>(std::fputs(drawing.err.c_str(), stderr));
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return drawing.status;
    std::perror("explore: cannot write standard output");
    return 1;
}
