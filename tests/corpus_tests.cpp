// Replays the fuzzer's corpus as an ordinary test, so every build checks the
// inputs the fuzzer found interesting.
#include "differential.hpp"
#include "readable.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// An input as the routines get it: the character to search for, then the string.
std::string described(const std::vector<unsigned char> &input)
{
    if (input.empty()) return "no bytes: the character '\\0' and the empty string";
    const std::string text(input.begin() + 1, input.end());
    return "the character " + readable::literal(static_cast<char>(input.front())) + ", then the string " +
           readable::literal(text);
}

TEST(Corpus, EveryInputAgreesWithTheReference)
{
    std::size_t replayed = 0;
    for (const auto &entry : std::filesystem::directory_iterator(CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
        EXPECT_EQ(differential::differences(input), "")
            << "tests/corpus/" << entry.path().filename().string() << ": " << described(input);
        ++replayed;
    }
    EXPECT_GT(replayed, 0U) << "no corpus in " << CORPUS;
}

}  // namespace
