// The copy's process: runs the routines of 1.cpp (routines.cpp) on request,
// and nothing else. The tests start it, lay each call's arguments in memory
// that both map, and read every byte back themselves; this process says only
// what each call returned.
//   copy_runner REGION_SIZE
// Each region of the memory on descriptor copy_protocol::memory is mapped
// between two pages that cannot be read or written.
#include "copy_protocol.hpp"
#include "routines.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using copy_protocol::Answer;
using copy_protocol::Reply;
using copy_protocol::Request;
using copy_protocol::Routine;

struct Regions {
    char *start[copy_protocol::regions];
    std::size_t size;
};

Regions map_regions(std::size_t size)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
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

Reply call(const Regions &regions, const Request &request)
{
    char *const first = regions.start[0] + request.offsets[0];
    char *const second = regions.start[1] + request.offsets[1];
    switch (request.routine) {
    case Routine::mystrlen:
        return {0, Answer::length, 0, mystrlen(first)};
    case Routine::mystrcpy:
        mystrcpy(first, second);
        return {0, Answer::nothing, 0, 0};
    case Routine::mystrchr:
        return where(regions, mystrchr(first, request.character));
    case Routine::strip:
        return where(regions, strip(first));
    case Routine::split:
        return where(regions, demonstration_split(first, request.character));
    }
    std::exit(3);
}

bool read_request(Request &request)
{
    return read(copy_protocol::requests, &request, sizeof request) == static_cast<ssize_t>(sizeof request);
}

void send(const Reply &reply)
{
    if (write(copy_protocol::replies, &reply, sizeof reply) != static_cast<ssize_t>(sizeof reply))
        std::exit(3);
}

// An offset at which an argument of one byte still fits in its region.
bool fits(const Regions &regions, const Request &request)
{
    return std::ranges::all_of(request.offsets, [&](std::uint64_t offset) { return offset < regions.size; });
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    const Regions regions = map_regions(static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10)));
    send({0, Answer::ready, 0, 0});
    Request request = {};
    while (read_request(request)) {
        if (!fits(regions, request)) return 2;
        Reply reply = call(regions, request);
        reply.number = request.number;
        send(reply);
    }
    return 0;
}
