// Replays the fuzzer's corpus as an ordinary test, so every build checks the
// inputs the fuzzer found interesting.
#include "differential.hpp"
#include "readable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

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
    // In the order of their names, so that the first failure is the same on every machine.
    std::vector<std::filesystem::path> paths;
    for (const auto &entry : std::filesystem::directory_iterator(CORPUS)) paths.push_back(entry.path());
    std::ranges::sort(paths);
    for (const std::filesystem::path &path : paths) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<unsigned char> input((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
        SCOPED_TRACE("tests/corpus/" + path.filename().string() + ": " + described(input));
        EXPECT_EQ(differential::differences(input), "") << "the routines that differ from the C library's "
                                                           "strlen, strcpy and strchr, and from a plain trim";
    }
    EXPECT_FALSE(paths.empty()) << "no corpus in " << CORPUS;
}

}  // namespace
