// Reads explore's command line into a request, or refuses it in words.
#include "tools/command_line.hpp"

#include "tools/c_literal.hpp"
#include "tools/words.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace command_line {

namespace {

// The usage's lines, around those of the routines, whose calls stand in a
// column this wide.
constexpr std::string_view usage_heading =
    "usage: explore [--steps] [--release] [--json] [--html FILE] [--] ROUTINE ARGUMENTS\n";
constexpr std::size_t call_width = 30;
constexpr std::string_view usage_options =
    "  --steps    every byte read and written, in order    explore --steps strip '  key  '\n"
    "  --release  the optimised build's accesses           explore --release --steps strip ''\n"
    "  --json     the walk as JSON, every access in order   explore --json strip '  key  '\n"
    "  --html FILE  the walk as a page to step through      explore --html strip.html strip '  key  '\n"
    "  --help, -h this help\n"
    "Options go before ROUTINE; -- ends them. What follows ROUTINE is its arguments, as in explore strip -h\n"
    "STRING and CHAR are written as inside a C literal: \\0 \\t \\n \\\\ \\\" \\x41 \\101 \\u00e9 ...\n";

std::string words_of(const std::vector<routines::Argument> &arguments)
{
    std::string words;
    for (const routines::Argument argument : arguments)
        words += argument == routines::Argument::string ? " STRING" : " CHAR";
    return words;
}

}  // namespace

std::string usage()
{
    std::string text(usage_heading);
    for (const routines::Entry &routine : routines::all()) {
        std::string call = "explore " + std::string(routine.name) + words_of(routine.arguments);
        call.resize(std::max(call_width, call.size() + 2), ' ');
        text += "  " + call + std::string(routine.example) + "\n";
    }
    return text + std::string(usage_options);
}

namespace {

// The longest string drawn: a page of memory's worth.
constexpr std::size_t longest = 4096;

std::vector<char> read_bytes(std::string_view text)
{
    const c_literal::Read literal = c_literal::read(text);
    if (!literal.error.empty()) throw Refused(literal.error);
    return {literal.bytes.begin(), literal.bytes.end()};
}

// A string argument and the terminator after it, as a C string literal lays it.
std::vector<char> string_argument(std::string_view text)
{
    std::vector<char> bytes = read_bytes(text);
    if (bytes.size() > longest)
        throw Refused("the string is " + std::to_string(bytes.size()) + " bytes; explore draws at most " +
                      std::to_string(longest));
    bytes.push_back('\0');
    return bytes;
}

char char_argument(std::string_view text)
{
    const std::vector<char> bytes = read_bytes(text);
    if (bytes.size() != 1)
        throw Refused("CHAR must be one byte, as in = or \\xff; " +
                      c_literal::quoted(std::string_view(bytes.data(), bytes.size())) + " is " +
                      words::plural(bytes.size(), "byte"));
    return bytes.front();
}

void expect_arguments(const std::vector<std::string_view> &arguments,
                      std::size_t wanted,
                      std::string_view what)
{
    if (arguments.size() - 1 < wanted)
        throw Refused(std::string(arguments[0]) + " needs " + std::string(what));
    if (arguments.size() - 1 > wanted)
        throw Refused("too many arguments: " + std::string(arguments[0]) + " takes " + std::string(what));
}

// The routine and its arguments, into request.
void read_call(const std::vector<std::string_view> &arguments, Request &request)
{
    if (arguments.empty()) throw Refused("no routine given");
    const std::vector<routines::Entry> &all = routines::all();
    const auto named = std::ranges::find(all, arguments[0], &routines::Entry::name);
    if (named == all.end()) throw Refused("unknown routine " + c_literal::quoted(arguments[0]));
    request.routine = named->routine;
    expect_arguments(arguments, named->arguments.size(), named->takes);
    // The STRING is read first, so that of two bad arguments it is the one refused.
    for (std::size_t i = 0; i < named->arguments.size(); ++i) {
        if (named->arguments[i] == routines::Argument::string)
            request.string = string_argument(arguments[i + 1]);
        else
            request.c = char_argument(arguments[i + 1]);
    }
}

}  // namespace

// The options come before the routine, up to a -- if there is one; what
// follows them is the routine and its arguments, each taken as it stands, so
// that a STRING may start with -.
std::optional<Request> read(const std::vector<std::string_view> &arguments)
{
    Request request;
    std::size_t rest = 0;
    for (; rest < arguments.size() && arguments[rest].starts_with("-"); ++rest) {
        const std::string_view option = arguments[rest];
        if (option == "--") {
            ++rest;
            break;
        }
        if (option == "--help" || option == "-h") return std::nullopt;
        if (option == "--steps")
            request.steps = true;
        else if (option == "--release")
            request.release = true;
        else if (option == "--json")
            request.json = true;
        else if (option == "--html") {
            if (++rest == arguments.size()) throw Refused("--html needs a FILE to write the page to");
            request.html = arguments[rest];
            request.steps = true;
        } else
            throw Refused("unknown option " + c_literal::quoted(option));
    }
    read_call({arguments.begin() + static_cast<std::ptrdiff_t>(rest), arguments.end()}, request);
    return request;
}

}  // namespace command_line
