// Runs the call a request names, on buffers the tool lays out, or main's own
// run with its output caught, and keeps what trace recorded and what the
// debug information says of it, read once the run is over.
#include "tools/observation.hpp"

#include "tools/source_file.hpp"
#include "tools/trace.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

// A byte that none of bytes holds, to fill the tool's room with.
char filler_for(const trace::Bytes &bytes)
{
    char filler = '\x7f';
    while (std::ranges::find(bytes, filler) != bytes.end()) --filler;
    return filler;
}

// The index in the buffer at first that p points to, or nothing for nullptr.
std::optional<std::ptrdiff_t> index_of(const char *p, std::uintptr_t first)
{
    if (p == nullptr) return std::nullopt;
    return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(p)) -
           static_cast<std::intptr_t>(first);
}

// What main printed to standard output, caught in a file of its own while
// this lives, and standard output given back after.
class CapturedOutput {
public:
    CapturedOutput()
    {
        if (file_ == nullptr || saved_ < 0 || std::fflush(stdout) != 0 ||
            dup2(fileno(file_), STDOUT_FILENO) < 0) {
            give_back();
            throw NotObserved("cannot catch main's output");
        }
    }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;
    ~CapturedOutput() { give_back(); }

    std::string text()
    {
        static_cast<void>(std::fflush(stdout));
        std::rewind(file_);
        std::string text;
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
        return text;
    }

private:
    void give_back()
    {
        static_cast<void>(std::fflush(stdout));
        if (saved_ >= 0) {
            static_cast<void>(dup2(saved_, STDOUT_FILENO));
            close(saved_);
        }
        if (file_ != nullptr) static_cast<void>(std::fclose(file_));
        saved_ = -1;
        file_ = nullptr;
    }

    std::FILE *file_ = std::tmpfile();
    int saved_ = dup(STDOUT_FILENO);
};

// Where the debug information places a function's variables in its frame,
// read from the trace's sight on entry to it.
std::vector<debug_info::Local> locals_at(std::uintptr_t return_address, const trace::Sight &sight)
{
    return debug_info::locals_at(return_address, sight.registers, sight.stack_first, sight.stack);
}

Observation observe_run(const Compiled &compiled)
{
    Observation seen;
    CapturedOutput captured;
    // Looked up before the run: the tool's own code called on the run's stack
    // before main would leave its bytes where main's frame is to be.
    const routines::Entry &run = routines::of(Routine::run);
    const std::vector<char *> no_buffers;
    seen.walk = trace::record_all(
        compiled, seen.filler, [&] { seen.status = run.call(compiled, no_buffers, '\0').status; }, locals_at);
    seen.printed = captured.text();
    seen.frame = debug_info::variables_of(reinterpret_cast<std::uintptr_t>(compiled.run));
    return seen;
}

// The variables of the function that made each access, the refused one's
// too, read from what the trace saw when it was made: once for each sight,
// which the bytes of one load or store share.
void read_variables(trace::Walk &walk)
{
    std::vector<std::optional<std::vector<debug_info::Value>>> read(walk.sights.size());
    const auto read_for = [&walk, &read](trace::Access &access) {
        if (!access.sight) return;
        std::optional<std::vector<debug_info::Value>> &values = read[*access.sight];
        const trace::Sight &sight = walk.sights[*access.sight];
        if (!values)
            values = debug_info::values_at(access.code + 1, sight.registers, sight.stack_first, sight.stack);
        access.variables = *values;
    };
    for (trace::Access &access : walk.accesses) read_for(access);
    if (walk.refused) read_for(*walk.refused);
}

// The line behind each access, and the lines of each file that they name.
void read_lines(Observation &seen)
{
    for (const trace::Access &access : seen.walk.accesses) {
        const std::optional<debug_info::Line> line = debug_info::line_at(access.code);
        if (!line) continue;
        seen.lines.try_emplace(access.code, *line);
        if (!seen.files.contains(line->file)) seen.files[line->file] = source_file::lines_of(line->file);
    }
}

// The buffers a routine is called with: its string, and a destination of
// the size that the string's length and a terminator take, holding the
// filler, for a routine that writes one.
std::vector<trace::Bytes> buffers_for(const Request &request, char filler)
{
    if (!routines::of(request.routine).destination) return {request.string};
    const auto terminator = std::ranges::find(request.string, '\0');
    return {request.string,
            trace::Bytes(static_cast<std::size_t>(terminator - request.string.begin()) + 1, filler)};
}

Observation observe_call(const Request &request, const Compiled &compiled)
{
    Observation seen;
    trace::Bytes held = request.string;
    if (routines::takes_character(request.routine)) held.push_back(request.c);
    seen.filler = filler_for(held);
    seen.given = buffers_for(request, seen.filler);
    const routines::Entry &routine = routines::of(request.routine);
    routines::Returned returned;
    seen.walk = trace::record(
        compiled,
        seen.given,
        seen.filler,
        [&](const std::vector<char *> &buffers) { returned = routine.call(compiled, buffers, request.c); },
        locals_at);
    seen.length = returned.length;
    seen.pointer = index_of(returned.pointer, seen.walk.firsts[0]);
    return seen;
}

}  // namespace

Observation observe(const Request &request, const Compiled &compiled)
{
    Observation seen =
        request.routine == Routine::run ? observe_run(compiled) : observe_call(request, compiled);
    read_variables(seen.walk);
    read_lines(seen);
    return seen;
}
