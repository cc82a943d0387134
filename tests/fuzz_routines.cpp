// libFuzzer target: the routines called in this process on each input; any
// difference from the reference aborts, and libFuzzer saves the input that
// caused it.
#include "differential.hpp"
#include "routines.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

differential::Observed observe(const differential::Input &input)
{
    const std::string text = input.text + '\0';
    differential::Observed seen;
    seen.length = mystrlen(text.c_str());
    seen.copy = differential::destination(input);
    mystrcpy(seen.copy.data(), text.c_str());
    const char *const match = mystrchr(text.c_str(), input.wanted);
    if (match != nullptr) seen.match = match - text.c_str();
    seen.stripped = text;
    seen.front = strip(seen.stripped.data()) - seen.stripped.data();
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const differential::Input input = differential::as_given({data, size});
    const std::string found = differential::differences(input, observe(input));
    if (!found.empty()) {
        static_cast<void>(std::fprintf(stderr, "differs from the reference: %s\n", found.c_str()));
        std::abort();
    }
    return 0;
}
