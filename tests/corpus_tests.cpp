// Replays the fuzzer's corpus as an ordinary test, so every build checks the
// inputs the fuzzer found interesting.
#include "check.hpp"
#include "differential.hpp"
#include "readable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An input's first byte is the character to search for; the rest, up to its
// first zero byte, is the string every routine is given.
struct Input {
    char wanted;
    std::string text;
};

Input as_given(const std::vector<unsigned char> &input)
{
    if (input.empty()) return {'\0', ""};
    const std::string rest(input.begin() + 1, input.end());
    return {static_cast<char>(input.front()), rest.substr(0, rest.find('\0'))};
}

// The call of the first routine named in differences, "mystrlen;strip;".
std::string first_call(const std::string &differences, const Input &input)
{
    const std::string routine = differences.substr(0, differences.find(';'));
    const std::string text = readable::literal(input.text);
    if (routine == "mystrcpy") return "mystrcpy(destination, " + text + ")";
    if (routine == "mystrchr") return "mystrchr(" + text + ", " + readable::literal(input.wanted) + ")";
    return routine + "(" + text + ")";
}

std::string explore_call(const std::string &differences, const Input &input)
{
    const std::string routine = differences.substr(0, differences.find(';'));
    if (routine == "mystrchr")
        return check::explore_arguments(routine, input.text, check::explore_character(input.wanted));
    return check::explore_arguments(routine, input.text);
}

TEST(Corpus, EveryInputAgreesWithTheReference)
{
    // In the order of their names, so that the first failure is the same on every machine.
    std::vector<std::filesystem::path> paths;
    for (const auto &entry : std::filesystem::directory_iterator(CORPUS)) paths.push_back(entry.path());
    std::ranges::sort(paths);
    for (const std::filesystem::path &path : paths) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                               std::istreambuf_iterator<char>());
        const Input input = as_given(bytes);
        const check::Calling every_routine(
            "tests/corpus/" + path.filename().string() + ", an input the fuzzer kept: every routine on " +
            readable::literal(input.text) + ", mystrchr searching it for " + readable::literal(input.wanted));
        const std::string differences = differential::differences(bytes);
        if (differences.empty()) continue;
        const check::Calling first(first_call(differences, input), explore_call(differences, input));
        check::equal("the routines that differ from the C library's strlen, strcpy and strchr, and from a "
                     "plain trim",
                     differences,
                     std::string());
    }
    check::equal("whether " CORPUS " holds any input", !paths.empty(), true);
}

}  // namespace
