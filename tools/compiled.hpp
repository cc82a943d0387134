// The functions of one traced copy of 1.cpp, as tools/traced.cpp compiles it,
// for trace.hpp to record and explore to call. A header of its own, so that
// each traced copy compiles in no time.
#pragma once

#include <cstdint>
#include <string_view>

// The 1.cpp that a traced copy was compiled from: its path, its bytes as the
// compiler read them, and the folder of the build that compiled it.
struct Source {
    std::string_view path;
    std::string_view bytes;
    std::string_view build;
};

struct Compiled {
    std::int32_t (*length)(const char *s);     // mystrlen
    void (*copy)(char *dst, const char *src);  // mystrcpy
    char *(*search)(const char *s, char c);    // mystrchr
    char *(*trim)(char *s);                    // strip
    char *(*split)(char *s, char separator);
    int (*output_status)();
    int (*run)();  // main
    Source source;
};

// A copy of 1.cpp traced twice: unoptimised, every access the source makes
// in its order, and optimised as the Release build is. The build names each
// copy's pair: committed_as_written and committed_as_released for 1.cpp.
struct Traced {
    const Compiled &as_written;
    const Compiled &as_released;
};
