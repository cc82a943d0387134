// The routines of 1.cpp as the program ships them, compiled once into an
// object of their own (routines.cpp) that every test links, so that a change
// to 1.cpp rebuilds one small unit rather than every test.
#pragma once

#include <cstdint>

extern "C" {
std::int32_t mystrlen(const char *s);
void mystrcpy(char *dst, const char *src);
char *mystrchr(const char *s, char c);
char *strip(char *s);
}

// 1.cpp's split, which is static there.
char *demonstration_split(char *s, char separator);
