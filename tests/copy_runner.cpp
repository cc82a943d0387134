// The copy's process: runs the routines of 1.cpp (routines.cpp) on request,
// and nothing else. The tests start it, lay each call's arguments in memory
// that both map, and read every byte back themselves; this process says only
// what each call returned.
//   copy_runner REGION_SIZE
// Each region of the memory on descriptor copy_protocol::memory is mapped
// between two pages that cannot be read or written; the table of calls after
// them is mapped elsewhere. A call that reaches the process's limit on its
// memory or its stack is answered with that.
#include "copy_protocol.hpp"
#include "routines.hpp"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using copy_protocol::Answer;
using copy_protocol::Call;
using copy_protocol::Reply;
using copy_protocol::Request;
using copy_protocol::Routine;
using copy_protocol::Table;

// The call being made, for a limit reached in it to say which.
std::uint32_t answering = 0;

std::size_t page_size()
{
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct Regions {
    char *start[copy_protocol::regions];
    std::size_t size;
};

Regions map_regions(std::size_t size)
{
    const std::size_t page = page_size();
    const std::size_t stride = size + page;
    const std::size_t reserved_size = copy_protocol::regions * stride + page;
    // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes no file, and -1 says so
    void *const reserved = mmap(nullptr, reserved_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) std::exit(3);
    Regions regions = {{}, size};
    for (std::size_t k = 0; k < copy_protocol::regions; ++k) {
        void *const at = static_cast<char *>(reserved) + page + k * stride;
        const auto offset = static_cast<off_t>(k * size);
        const int shared = MAP_SHARED | MAP_FIXED;
        void *const mapped = mmap(at, size, PROT_READ | PROT_WRITE, shared, copy_protocol::memory, offset);
        if (mapped != at) std::exit(3);
        regions.start[k] = static_cast<char *>(at);
    }
    return regions;
}

// The table after the regions of `size` bytes each.
Table *map_table(std::size_t size)
{
    const std::size_t page = page_size();
    const std::size_t table_size = (sizeof(Table) + page - 1) / page * page;
    const auto offset = static_cast<off_t>(copy_protocol::regions * size);
    void *const mapped =
        mmap(nullptr, table_size, PROT_READ | PROT_WRITE, MAP_SHARED, copy_protocol::memory, offset);
    if (mapped == MAP_FAILED) std::exit(3);
    return static_cast<Table *>(mapped);
}

// A pointer the routine returned, as an offset into the region it lies in.
Reply where(const Regions &regions, const char *p)
{
    if (p == nullptr) return {0, Answer::null, 0, 0};
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (std::uint32_t k = 0; k < copy_protocol::regions; ++k) {
        const auto start = reinterpret_cast<std::uintptr_t>(regions.start[k]);
        if (address >= start && address - start <= regions.size)
            return {0, Answer::in_region, k, static_cast<std::int64_t>(address - start)};
    }
    return {0, Answer::outside, 0, 0};
}

Reply make_call(const Regions &regions, Routine routine, const Call &call)
{
    char *const first = regions.start[0] + call.offsets[0];
    char *const second = regions.start[1] + call.offsets[1];
    switch (routine) {
    case Routine::mystrlen:
        return {0, Answer::length, 0, mystrlen(first)};
    case Routine::mystrcpy:
        mystrcpy(first, second);
        return {0, Answer::nothing, 0, 0};
    case Routine::mystrchr:
        return where(regions, mystrchr(first, call.character));
    case Routine::strip:
        return where(regions, strip(first));
    case Routine::split:
        return where(regions, demonstration_split(first, call.character));
    }
    std::exit(3);
}

// Says that the call reached a limit, then waits for the tests to end this
// process, so that they read this answer before they see it end.
[[noreturn]] void reached(Answer answer, std::size_t bytes)
{
    const Reply reply = {answering, answer, 0, static_cast<std::int64_t>(bytes)};
    static_cast<void>(write(copy_protocol::replies, &reply, sizeof reply));
    for (;;) pause();
}

// The lowest address the stack may grow to: the limit on its size below a
// local of main.
std::uintptr_t stack_end = 0;
std::uintptr_t stack_limit = 0;

// A fault from just above the stack's end down to its size again below it
// is the stack's overflow; any other is left to end the process as it would.
void on_fault(int /*signal*/, siginfo_t *info, void * /*context*/)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    constexpr std::uintptr_t slack = 1 << 16;
    if (address < stack_end + slack && address + stack_limit >= stack_end)
        reached(Answer::stack_overflowed, 0);
    static_cast<void>(std::signal(SIGSEGV, SIG_DFL));
}

// The fault of an overflow is handled on a stack of its own. A handler that
// is there already, the sanitizers', which report an overflow themselves, is
// left in place.
void watch_the_stack(const void *top)
{
    struct sigaction present = {};
    rlimit limit = {};
    if (sigaction(SIGSEGV, nullptr, &present) != 0 || present.sa_handler != SIG_DFL ||
        getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    stack_limit = limit.rlim_cur;
    stack_end = reinterpret_cast<std::uintptr_t>(top) - stack_limit;
    static char handler_stack[1 << 16];
    const stack_t alternate = {handler_stack, 0, sizeof handler_stack};
    struct sigaction handler = {};
    handler.sa_sigaction = on_fault;
    handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&handler.sa_mask);
    if (sigaltstack(&alternate, nullptr) == 0) sigaction(SIGSEGV, &handler, nullptr);
}

bool read_request(Request &request)
{
    return read(copy_protocol::requests, &request, sizeof request) == static_cast<ssize_t>(sizeof request);
}

void send(const Reply *replies, std::size_t count)
{
    const std::size_t size = count * sizeof(Reply);
    if (write(copy_protocol::replies, replies, size) != static_cast<ssize_t>(size)) std::exit(3);
}

// An offset at which an argument of one byte still fits in its region.
bool fits(const Regions &regions, const Call &call)
{
    return std::ranges::all_of(call.offsets, [&](std::uint64_t offset) { return offset < regions.size; });
}

// The request's calls copied from the table into `calls` before any is
// made, so that nothing a call writes there changes the calls after it:
// false when the request asks for more calls than the table holds, or for
// one on an argument outside its region.
bool copy_calls(const Table &table, const Regions &regions, const Request &request, Call *calls)
{
    if (request.count == 0 || request.count > copy_protocol::most_calls) return false;
    std::memcpy(calls, table.calls, request.count * sizeof(Call));
    return std::all_of(calls, calls + request.count, [&](const Call &call) { return fits(regions, call); });
}

// Makes the calls in turn, writing the number of each in the table and in
// `answering` before it, and sends their replies together.
void make_calls(Table &table, const Regions &regions, const Request &request, const Call *calls)
{
    static Reply replies[copy_protocol::most_calls];
    for (std::uint32_t k = 0; k < request.count; ++k) {
        const std::uint32_t number = request.number + k;
        table.making = number;
        answering = number;
        replies[k] = make_call(regions, request.routine, calls[k]);
        replies[k].number = number;
    }
    send(replies, request.count);
}

}  // namespace

// The copy's calls of malloc, calloc and realloc are linked to these
// (-Wl,--wrap), which answer an allocation the process's limit refuses.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier): the names --wrap gives
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *block, std::size_t size);

void *__wrap_malloc(std::size_t size)
{
    void *const block = __real_malloc(size);
    if (block == nullptr && size > 0) reached(Answer::refused, size);
    return block;
}

void *__wrap_calloc(std::size_t count, std::size_t size)
{
    void *const block = __real_calloc(count, size);
    if (block == nullptr && count > 0 && size > 0)
        reached(Answer::refused, count <= SIZE_MAX / size ? count * size : 0);
    return block;
}

void *__wrap_realloc(void *block, std::size_t size)
{
    void *const moved = __real_realloc(block, size);
    if (moved == nullptr && size > 0) reached(Answer::refused, size);
    return moved;
}
// NOLINTEND(bugprone-reserved-identifier)
}

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    watch_the_stack(&argc);
    std::set_new_handler([] { reached(Answer::refused, 0); });
    const auto size = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    const Regions regions = map_regions(size);
    Table &table = *map_table(size);
    const Reply ready = {0, Answer::ready, 0, 0};
    send(&ready, 1);
    Request request = {};
    static Call calls[copy_protocol::most_calls];
    while (read_request(request)) {
        if (!copy_calls(table, regions, request, calls)) return 2;
        make_calls(table, regions, request, calls);
    }
    return 0;
}
