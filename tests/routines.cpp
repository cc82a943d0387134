// 1.cpp itself, its main renamed by the build, for the tests to link (see
// routines.hpp), and its static split handed out.
#include "routines.hpp"

#include "1.cpp"

char *demonstration_split(char *s, char separator)
{
    return split(s, separator);
}
