// Throughput of the routines exactly as the program ships them (1.cpp compiled
// in, with the program's flags), beside the C library's counterparts.

// Everything compiled after this starts PLACEMENT bytes past a 64-byte
// boundary, so that each build times the same loops at another placement.
asm(".text\n.p2align 6\n.skip PLACEMENT\n");

#include "1.cpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One call on text; scratch has room for a copy of it.
using Routine = void (*)(char *text, char *scratch);

void call_mystrlen(char *text, char * /*scratch*/)
{
    benchmark::DoNotOptimize(mystrlen(text));
}
void call_strlen(char *text, char * /*scratch*/)
{
    benchmark::DoNotOptimize(std::strlen(text));
}
void call_mystrcpy(char *text, char *scratch)
{
    mystrcpy(scratch, text);
}
void call_strcpy(char *text, char *scratch)
{
    benchmark::DoNotOptimize(std::strcpy(scratch, text));
}
// '=' never occurs in the text, so each search walks the whole string.
void call_mystrchr(char *text, char * /*scratch*/)
{
    benchmark::DoNotOptimize(mystrchr(text, '='));
}
void call_strchr(char *text, char * /*scratch*/)
{
    benchmark::DoNotOptimize(std::strchr(text, '='));
}

std::size_t length_of(const benchmark::State &state)
{
    return static_cast<std::size_t>(state.range(0));
}

void walk(benchmark::State &state, Routine routine)
{
    std::string text(length_of(state), 'x');
    std::vector<char> scratch(text.size() + 1);
    for (auto _ : state) {
        routine(text.data(), scratch.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A quarter of blanks at each end, so the trim walks in from both.
void trim(benchmark::State &state)
{
    const std::size_t length = length_of(state);
    std::string text(length, ' ');
    text.replace(length / 4, length / 2, length / 2, 'x');
    const std::size_t cut = length / 4 + length / 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strip(text.data()));
        text[cut] = ' ';  // undoes the cut, so every call sees the same text
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 16 bytes to 1 MiB in powers of 4.
void lengths(benchmark::internal::Benchmark *family)
{
    family->RangeMultiplier(4)->Range(16, 1 << 20);
}

BENCHMARK_CAPTURE(walk, mystrlen, call_mystrlen)->Name("mystrlen")->Apply(lengths);
BENCHMARK_CAPTURE(walk, strlen, call_strlen)->Name("strlen")->Apply(lengths);
BENCHMARK_CAPTURE(walk, mystrcpy, call_mystrcpy)->Name("mystrcpy")->Apply(lengths);
BENCHMARK_CAPTURE(walk, strcpy, call_strcpy)->Name("strcpy")->Apply(lengths);
BENCHMARK_CAPTURE(walk, mystrchr, call_mystrchr)->Name("mystrchr")->Apply(lengths);
BENCHMARK_CAPTURE(walk, strchr, call_strchr)->Name("strchr")->Apply(lengths);
BENCHMARK(trim)->Name("strip")->Apply(lengths);

}  // namespace
