// Calls of the routines in the copy's process, each checked as the tests of
// that routine check one: the call named for any failure it gives, what it
// returned compared with what it must, the bytes around its argument read back.
#pragma once

#include "check.hpp"
#include "copy.hpp"
#include "readable.hpp"

#include <string>
#include <string_view>

namespace checked_call {

// mystrchr(text, wanted) as a failure names it, with explore's arguments
// that draw it.
inline copy::Named mystrchr_named(std::string_view text, char wanted)
{
    return {"mystrchr(" + readable::literal(text) + ", " + readable::literal(wanted) + ")",
            check::explore_arguments("mystrchr", text, check::explore_character(wanted))};
}

// mystrchr(text, wanted) with text laid at `at`: false when the copy's process
// ended or was stopped instead, which the test's failure then says.
inline bool mystrchr(
    copy::Process &copy, const std::string &text, char wanted, const copy::Pointer &found, copy::Placement at)
{
    const copy::Named named = mystrchr_named(text, wanted);
    const check::Calling calling(named.call + copy::in_words(at), named.explore);
    const copy::Argument s = copy.lay(0, "s", copy::terminated(text), at);
    const auto got = copy.mystrchr(s, wanted);
    if (!got) return false;
    check::equal("the pointer mystrchr returned", *got, found);
    s.check();
    return true;
}

}  // namespace checked_call
