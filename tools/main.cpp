// The entry of the explore tool, on the committed 1.cpp. Its work is in
// explore.cpp, which the tests call on faulty copies too.
#include "tools/explore.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

// The committed 1.cpp, traced by the build.
extern const Compiled committed_as_written;
extern const Compiled committed_as_released;

int main(int argc, char **argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const Drawing drawing = explore(arguments, {committed_as_written, committed_as_released});
    static_cast<void>(std::fputs(drawing.out.c_str(), stdout));
    static_cast<void>(std::fputs(drawing.err.c_str(), stderr));
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return drawing.status;
    std::perror("explore: cannot write standard output");
    return 1;
}
