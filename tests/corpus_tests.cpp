// Replays the fuzzer's corpus as an ordinary test, so every build checks the
// inputs the fuzzer found interesting.
#include "differential.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(Corpus, EveryInputAgreesWithTheReference)
{
    std::size_t replayed = 0;
    for (const auto &entry : std::filesystem::directory_iterator(CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
        EXPECT_EQ(differential::differences(input), "") << entry.path();
        ++replayed;
    }
    EXPECT_GT(replayed, 0U) << "no corpus in " << CORPUS;
}

}  // namespace
