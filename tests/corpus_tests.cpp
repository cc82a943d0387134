// Replays the fuzzer's corpus as an ordinary test, so every build checks the
// inputs the fuzzer found interesting: each routine is called in the copy's
// process (copy.hpp), its arguments laid after an unreadable page and again
// before one.
#include "check.hpp"
#include "copy.hpp"
#include "differential.hpp"
#include "readable.hpp"
#include "tested_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using differential::Input;

// The call of the first routine named in differences, "mystrlen;strip;".
std::string first_call(const std::string &differences, const Input &input)
{
    const std::string routine = differences.substr(0, differences.find(';'));
    const std::string text = readable::literal(input.text);
    if (routine == "mystrcpy") return "mystrcpy(dst, " + text + ")";
    if (routine == "mystrchr") return "mystrchr(" + text + ", " + readable::literal(input.wanted) + ")";
    return routine + "(" + text + ")";
}

std::string explore_call(const std::string &routine, const Input &input)
{
    if (routine == "mystrchr")
        return check::explore_arguments(routine, input.text, check::explore_character(input.wanted));
    return check::explore_arguments(routine, input.text);
}

// Each routine called once on the input, its arguments laid at `at`, the
// bytes around them checked; nothing if the copy's process ended in a call.
std::optional<differential::Observed> observe(copy::Process &copy, const Input &input, copy::Placement at)
{
    const std::string where = copy::in_words(at);
    const std::string text = readable::literal(input.text);
    const std::string string = copy::terminated(input.text);
    differential::Observed seen;
    {
        const check::Calling calling("mystrlen(" + text + ")" + where, explore_call("mystrlen", input));
        const copy::Argument s = copy.lay(0, "s", string, at);
        const auto length = copy.mystrlen(s);
        if (!length) return std::nullopt;
        seen.length = *length;
        s.check();
    }
    {
        const check::Calling calling("mystrcpy(dst, " + text + ")" + where, explore_call("mystrcpy", input));
        const copy::Argument src = copy.lay(1, "src", string, at);
        const copy::Argument dst = copy.lay(0, "dst", differential::destination(input), at);
        if (!copy.mystrcpy(dst, src)) return std::nullopt;
        seen.copy = dst.now();
        dst.check_around();
        src.check();
    }
    {
        const check::Calling calling("mystrchr(" + text + ", " + readable::literal(input.wanted) + ")" +
                                         where,
                                     explore_call("mystrchr", input));
        const copy::Argument s = copy.lay(0, "s", string, at);
        const auto found = copy.mystrchr(s, input.wanted);
        if (!found) return std::nullopt;
        seen.match = copy::index(*found);
        s.check();
    }
    {
        const check::Calling calling("strip(" + text + ")" + where, explore_call("strip", input));
        const copy::Argument s = copy.lay(0, "s", string, at);
        const auto front = copy.strip(s);
        if (!front) return std::nullopt;
        seen.front = copy::index(*front);
        seen.stripped = s.now();
        s.check_around();
    }
    return seen;
}

std::vector<unsigned char> contents(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Corpus, EveryInputAgreesWithTheReference)
{
    // In the order of their names, so that the first failure is the same on every machine.
    std::vector<std::filesystem::path> paths;
    for (const auto &entry : std::filesystem::directory_iterator(tested_tree::corpus))
        paths.push_back(entry.path());
    std::ranges::sort(paths);
    copy::Process copy;
    for (const std::filesystem::path &path : paths) {
        const Input input = differential::as_given(contents(path));
        const check::Calling every_routine(
            "tests/corpus/" + path.filename().string() + ", an input the fuzzer kept: every routine on " +
            readable::literal(input.text) + ", mystrchr searching it for " + readable::literal(input.wanted));
        for (const copy::Placement at : copy::placements) {
            const auto seen = observe(copy, input, at);
            if (!seen) return;
            const std::string differences = differential::differences(input, *seen);
            if (differences.empty()) continue;
            const check::Calling first(first_call(differences, input) + copy::in_words(at),
                                       explore_call(differences.substr(0, differences.find(';')), input));
            check::equal(
                "the routines that differ from the C library's strlen, strcpy and strchr, and from a "
                "plain trim",
                differences,
                std::string());
        }
    }
    check::equal(std::string("whether ") + tested_tree::corpus + " holds any input", !paths.empty(), true);
    check::ran_every_case();
}

}  // namespace
