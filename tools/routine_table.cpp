// The table of the routines that explore runs.
#include "tools/routine_table.hpp"

#include <algorithm>

namespace routines {

namespace {

// Takes a pointer of any signature, deduced for each call, so routines with different parameters
// and results all yield one integer type that Entry::code can return.
std::uintptr_t address_of(auto function)
{
    return reinterpret_cast<std::uintptr_t>(function);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its
// entries, such as those of() returns, stay valid. Its lambdas capture nothing, which lets them
// convert to the plain function pointers that Entry holds; one that captured would not compile.
const std::vector<Entry> &all()
{
    using enum Argument;
    // Each call lambda indexes b by position in its entry's buffers, so the two must change
    // together: b[0] is the string, and b[1] exists only where a destination is named. run names
    // none and leaves b alone.
    static const std::vector<Entry> table = {
        {.routine = Routine::mystrlen,
         .name = "mystrlen",
         .function = "mystrlen",
         .arguments = {string},
         .takes = "one STRING",
         .example = "explore mystrlen 'ab\\0cd'",
         .title = "mystrlen(s)",
         .buffers = {"s"},
         .destination = false,
         .code = [](const Compiled &copy) { return address_of(copy.length); },
         .call = [](const Compiled &copy,
                    const std::vector<char *> &b,
                    char /*c*/) { return Returned{.length = copy.length(b[0])}; }},
        {.routine = Routine::mystrcpy,
         .name = "mystrcpy",
         .function = "mystrcpy",
         .arguments = {string},
         .takes = "one STRING",
         .example = "explore mystrcpy key",
         .title = "mystrcpy(dst, src)",
         .buffers = {"src", "dst"},
         .destination = true,
         .code = [](const Compiled &copy) { return address_of(copy.copy); },
         .call =
             [](const Compiled &copy, const std::vector<char *> &b, char /*c*/) {
                 // The destination goes first here though it is laid out second: b[1] is dst and
                 // b[0] is src. The copy's result shows in the buffers, so Returned keeps its
                 // defaults.
                 copy.copy(b[1], b[0]);
                 return Returned{};
             }},
        {.routine = Routine::mystrchr,
         .name = "mystrchr",
         .function = "mystrchr",
         .arguments = {string, character},
         .takes = "a STRING and a CHAR",
         .example = "explore mystrchr 'a=b' =",
         .title = "mystrchr(s, c)",
         .buffers = {"s"},
         .destination = false,
         .code = [](const Compiled &copy) { return address_of(copy.search); },
         .call = [](const Compiled &copy,
                    const std::vector<char *> &b,
                    char wanted) { return Returned{.pointer = copy.search(b[0], wanted)}; }},
        {.routine = Routine::strip,
         .name = "strip",
         .function = "strip",
         .arguments = {string},
         .takes = "one STRING",
         .example = "explore strip '  key  '",
         .title = "strip(s)",
         .buffers = {"s"},
         .destination = false,
         .code = [](const Compiled &copy) { return address_of(copy.trim); },
         .call = [](const Compiled &copy,
                    const std::vector<char *> &b,
                    char /*c*/) { return Returned{.pointer = copy.trim(b[0])}; }},
        {.routine = Routine::split,
         .name = "split",
         .function = "split",
         .arguments = {string},
         .takes = "one STRING",
         .example = "explore split 'key = value'",
         .title = "split(s, '=')",
         .buffers = {"s"},
         .destination = false,
         .code = [](const Compiled &copy) { return address_of(copy.split); },
         .call = [](const Compiled &copy,
                    const std::vector<char *> &b,
                    char /*c*/) { return Returned{.pointer = copy.split(b[0], '=')}; }},
        {.routine = Routine::run,
         .name = "run",
         .function = "main",
         .arguments = {},
         .takes = "no arguments",
         .example = "main's own run",
         .title = "main's run",
         .buffers = {},
         .destination = false,
         .code = [](const Compiled &copy) { return address_of(copy.run); },
         .call = [](const Compiled &copy,
                    const std::vector<char *> & /*b*/,
                    char /*c*/) { return Returned{.status = copy.run()}; }},
    };
    return table;
}

const Entry &of(Routine routine)
{
    // The search result is dereferenced unchecked, so every enumerator of Routine needs an entry
    // in the table.
    return *std::ranges::find(all(), routine, &Entry::routine);
}

bool takes_character(Routine routine)
{
    // Both calls of of() refer to the same entry, so the two iterators belong to one vector. For
    // run the list is empty, find gives end, and the answer is false.
    return std::ranges::find(of(routine).arguments, Argument::character) != of(routine).arguments.end();
}

std::vector<Function> functions_of(const Compiled &compiled)
{
    std::vector<Function> functions;
    // Uses function rather than name, so the entry for run is listed as main.
    for (const Entry &entry : all()) functions.push_back({entry.code(compiled), entry.function});
    // output_status has no entry in the table, as it cannot be asked for by itself, so it is added
    // by hand after the six routines, making seven.
    functions.push_back({address_of(compiled.output_status), "output_status"});
    return functions;
}

}  // namespace routines
