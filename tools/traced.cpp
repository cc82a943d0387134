// 1.cpp once more, built so that every load and store first reports its
// address to tools/trace.cpp, for explore to draw the walk of the code as
// compiled. It is built twice, unoptimised and optimised, and the build gives
// each copy's names a prefix (traced among them), so both link into one tool.
#include "1.cpp"

#include "tools/compiled.hpp"

// traced_source: the bytes of the 1.cpp included above, which the build
// writes just before it compiles this copy.
#include "traced_source.inc"

extern const Compiled traced = {
    mystrlen, mystrcpy, mystrchr, strip, split, output_status, main, traced_source};
