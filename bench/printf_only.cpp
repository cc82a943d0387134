// The baseline for the whole run: the program's four lines, printed with the
// same format strings and nothing else done.
#include <cstdio>

int main()
{
    std::printf("str1 = %s\n", "   key     =        value    ");
    std::printf("str1 length is %d\n", 29);
    std::printf("'%s'\n", "key");
    std::printf("'%s'\n", "value");
    return 0;
}
