// The baseline for the whole run: the program's job without its routines. It
// prints the same four lines through the same format strings, with the
// routines' results written in as constants, and checks that its output was
// written as the program does.
#include <cstdio>

int main()
{
    std::printf("str1 = %s\n", "   key     =        value    ");
    std::printf("str1 length is %d\n", 29);
    std::printf("'%s'\n", "key");
    std::printf("'%s'\n", "value");
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::perror("1: cannot write standard output");
    return 1;
}
