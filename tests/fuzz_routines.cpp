// libFuzzer target: any difference from the reference aborts, and libFuzzer
// saves the input that caused it.
#include "differential.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string found = differential::differences({data, size});
    if (!found.empty()) {
        static_cast<void>(std::fprintf(stderr, "differs from the reference: %s\n", found.c_str()));
        std::abort();
    }
    return 0;
}
