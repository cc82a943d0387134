// The entry of the explore tool, on the 1.cpp of its tree. Its work is in
// explore.cpp, which the tests call on the committed copy and faulty ones.
#include "tools/explore.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

// The tree's 1.cpp, traced by the build.
extern const Compiled tree_as_written;
extern const Compiled tree_as_released;

int main(int argc, char **argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const Drawing drawing = explore(arguments, {tree_as_written, tree_as_released});
    static_cast<void>(std::fputs(drawing.out.c_str(), stdout));
    static_cast<void>(std::fputs(drawing.err.c_str(), stderr));
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return drawing.status;
    std::perror("explore: cannot write standard output");
    return 1;
}
