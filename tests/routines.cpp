// 1.cpp itself, its main renamed by the build, for the tests to link (see
// routines.hpp), and its static split handed out.
#include "1.cpp"

#include "routines.hpp"

char *demonstration_split(char *s, char separator)
{
    return split(s, separator);
}
