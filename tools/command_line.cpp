// Reads explore's command line into a request, or refuses it in words.
#include "tools/command_line.hpp"

#include "tools/c_literal.hpp"
#include "tools/words.hpp"

#include <string>
#include <vector>

namespace command_line {

const char *const usage =
    "usage: explore [--steps] [--release] [--json] [--html FILE] [--] ROUTINE ARGUMENTS\n"
    "  explore mystrlen STRING       explore mystrlen 'ab\\0cd'\n"
    "  explore mystrcpy STRING       explore mystrcpy key\n"
    "  explore mystrchr STRING CHAR  explore mystrchr 'a=b' =\n"
    "  explore strip STRING          explore strip '  key  '\n"
    "  explore split STRING          explore split 'key = value'\n"
    "  explore run                   main's own run\n"
    "  --steps    every byte read and written, in order    explore --steps strip '  key  '\n"
    "  --release  the optimised build's accesses           explore --release --steps strip ''\n"
    "  --json     the walk as JSON, every access in order   explore --json strip '  key  '\n"
    "  --html FILE  the walk as a page to step through      explore --html strip.html strip '  key  '\n"
    "  --help, -h this help\n"
    "Options go before ROUTINE; -- ends them. What follows ROUTINE is its arguments, as in explore strip -h\n"
    "STRING and CHAR are written as inside a C literal: \\0 \\t \\n \\\\ \\\" \\x41 \\101 \\u00e9 ...\n";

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
    const std::string_view routine = arguments[0];
    const std::pair<std::string_view, Routine> routines[] = {{"mystrlen", Routine::mystrlen},
                                                             {"mystrcpy", Routine::mystrcpy},
                                                             {"mystrchr", Routine::mystrchr},
                                                             {"strip", Routine::strip},
                                                             {"split", Routine::split},
                                                             {"run", Routine::run}};
    const auto *const named =
        std::ranges::find(routines, routine, &std::pair<std::string_view, Routine>::first);
    if (named == std::end(routines)) throw Refused("unknown routine " + c_literal::quoted(routine));
    request.routine = named->second;
    if (request.routine == Routine::run) {
        expect_arguments(arguments, 0, "no arguments");
        return;
    }
    if (request.routine == Routine::mystrchr) {
        expect_arguments(arguments, 2, "a STRING and a CHAR");
        // The STRING is read first, so that of two bad arguments it is the one refused.
        request.string = string_argument(arguments[1]);
        request.c = char_argument(arguments[2]);
        return;
    }
    expect_arguments(arguments, 1, "one STRING");
    request.string = string_argument(arguments[1]);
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
