// Records the walks of calls of traced copies of 1.cpp, as explore does, and
// prints each access with the variables that explore read for it, for gdb
// to read the same variables at the same instructions (tests/variables-test).
//   variables_walk --copies
//   variables_walk COPY as_written|as_released ARGUMENT... [/ COPY ...]
// The arguments are explore's, a routine or run and its strings. Prints one
// JSON object a line for each load or store: the copy that made it, its first
// byte's address, the address that the trace's call returns to, the line that
// explore names, and the variables as numbers (a pointer's address, an
// integer's value) or what explore said of them.
// Exits with 77 where explore reads no variables.
#include "tools/command_line.hpp"
#include "tools/compiled.hpp"
#include "tools/debug_info.hpp"
#include "tools/observation.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "traced_copies.inc"

namespace {

const Compiled *compiled_of(std::string_view name, std::string_view build)
{
    for (const NamedCopy &named : traced_copies)
        if (named.name == name)
            return build == "as_written" ? &named.copy.as_written : &named.copy.as_released;
    return nullptr;
}

std::string kind_of(debug_info::Value::Kind kind)
{
    switch (kind) {
    case debug_info::Value::Kind::pointer:
        return "pointer";
    case debug_info::Value::Kind::integer:
        return "integer";
    case debug_info::Value::Kind::character:
        return "character";
    case debug_info::Value::Kind::optimised_out:
        return "optimised out";
    case debug_info::Value::Kind::not_known:
        break;
    }
    return "not known";
}

std::string json_of(const debug_info::Value &value)
{
    const bool pointer = value.kind == debug_info::Value::Kind::pointer;
    return "{\"name\":\"" + value.name + "\",\"kind\":\"" + kind_of(value.kind) +
           "\",\"value\":" + (pointer ? std::to_string(value.address) : std::to_string(value.number)) + "}";
}

// Each load or store of copy's walk once, at its first byte.
void print_walk(std::string_view copy, const Observation &seen)
{
    std::size_t rest_of_access = 0;
    for (const trace::Access &access : seen.walk.accesses) {
        if (rest_of_access > 0) {
            --rest_of_access;
            continue;
        }
        rest_of_access = access.width - 1;
        const auto source = seen.lines.find(access.code);
        std::string variables;
        for (const debug_info::Value &value : access.variables)
            variables += (variables.empty() ? "" : ",") + json_of(value);
        const std::string line =
            "{\"copy\":\"" + std::string(copy) + "\",\"address\":" + std::to_string(access.address) +
            ",\"returns_to\":" + std::to_string(access.code + 1) +
            ",\"line\":" + std::to_string(source == seen.lines.end() ? 0 : source->second.number) +
            ",\"write\":" + (access.write ? "true" : "false") + ",\"variables\":[" + variables + "]}\n";
        static_cast<void>(std::fputs(line.c_str(), stdout));
    }
}

// One call: COPY BUILD and explore's arguments; false when they are not one.
bool walk(const std::vector<std::string_view> &call)
{
    const Compiled *const compiled = call.size() < 3 ? nullptr : compiled_of(call[0], call[1]);
    if (compiled == nullptr) return false;
    const std::optional<Request> request = command_line::read({call.begin() + 2, call.end()});
    if (!request) return false;
    const Observation seen = observe(*request, *compiled);
    // main's own output went to a file of its own; this program's follows it.
    print_walk(call[0], seen);
    return std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "--copies") {
        for (const NamedCopy &named : traced_copies) std::printf("%s\n", std::string(named.name).c_str());
        return 0;
    }
    if (!debug_info::reads_variables() || !debug_info::available()) return 77;
    std::vector<std::string_view> call;
    for (const std::string_view argument : arguments) {
        if (argument != "/") {
            call.push_back(argument);
            continue;
        }
        if (!walk(call)) return 2;
        call.clear();
    }
    return call.empty() || walk(call) ? 0 : 2;
}
