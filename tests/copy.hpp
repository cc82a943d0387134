// The copy of 1.cpp under test, seen from the tests: its routines run in a
// process of its own (copy_runner.cpp), which these tests start and which
// never runs their code, nor they its. The tests lay each argument in memory
// both map, between marker bytes and against an unreadable page, and after
// the call read every byte back themselves; the copy's process says only
// what the routine returned. If it dies, exits, runs out of processor time or
// reaches its limit on memory or stack in a call, the test fails naming that
// call.
#pragma once

#include "check.hpp"
#include "copy_protocol.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace copy {

// Where a call's arguments lie, each in a region of its own: each one right
// after an unreadable page, marker bytes after it, or right before one,
// marker bytes before it. Between them, every byte before and after each
// argument either faults when touched or shows when written.
enum class Placement { after_unreadable_page, before_unreadable_page };
inline constexpr Placement placements[] = {Placement::after_unreadable_page,
                                           Placement::before_unreadable_page};

// The placement in words, for a call's name: " (after an unreadable page)".
std::string in_words(Placement at);

// A pointer a routine returned, as an index into one of the call's arguments.
struct Pointer {
    enum class Kind { null, into, outside };
    Kind kind = Kind::null;
    std::string argument;
    std::ptrdiff_t index = 0;
    bool operator==(const Pointer &) const = default;
};

inline Pointer null()
{
    return {};
}
inline Pointer into(std::string argument, std::ptrdiff_t index)
{
    return {Pointer::Kind::into, std::move(argument), index};
}

// As a learner reads it: "nullptr", "s + 3", "s - 1".
std::string shown(const Pointer &pointer);

// The index a pointer gives into its argument; nullptr gives nothing, and a
// pointer outside every argument an index no argument has.
std::optional<std::ptrdiff_t> index(const Pointer &pointer);

// An argument laid in a region of the memory: its bytes at the placement,
// and the region's marker byte everywhere else in it.
class Argument {
public:
    Argument(std::span<char> region, std::string name, std::string_view bytes, Placement at, char marker);

    const std::string &name() const { return name_; }
    std::size_t offset() const { return offset_; }

    // After the call, argument[index] must hold byte; `what` says why, as in
    // "where the terminator belongs". Every other byte of the region must be
    // as it was laid.
    void expect(std::size_t index, char byte, std::string_view what);

    // Reads every byte of the region back: true if each is as expected, else
    // a failure naming the first that is not.
    bool check() const;

    // The same for the bytes before and after the argument alone, for a
    // test that judges the argument's own bytes otherwise.
    bool check_around() const;

    // The argument's bytes as they are now, from offset `from` on.
    std::string_view now(std::size_t from = 0) const;

private:
    // Bytes of the argument that must change, from `first` to `last`, and why.
    struct Reason {
        std::size_t first;
        std::size_t last;
        std::string what;
    };

    bool check(std::span<const char> bytes, std::string_view expected, std::size_t from) const;
    std::string describe(std::ptrdiff_t index) const;

    std::span<char> region_;
    std::string name_;
    std::size_t offset_;
    std::size_t size_;
    std::string expected_;
    std::vector<Reason> reasons_;  // runs of bytes expected to change for one reason, in the order given
};

// text and its terminator, as a string argument is laid.
inline std::string terminated(std::string_view text)
{
    return std::string(text) + '\0';
}

// The copy's process, started at the first call and again at the first call
// after it ended; ended with this object. Each routine returns nothing once
// the process has ended or been stopped in the call, the test failed by then.
class Process {
public:
    Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process();

    // bytes laid as the argument of place `place` (0 or 1) in the next call.
    Argument lay(std::size_t place, std::string name, std::string_view bytes, Placement at);

    // Room of `size` bytes for the routine to write, laid the same way; its
    // bytes are the region's marker.
    Argument room(std::size_t place, std::string name, std::size_t size, Placement at);

    std::optional<std::int32_t> mystrlen(const Argument &s);
    bool mystrcpy(const Argument &dst, const Argument &src);
    std::optional<Pointer> mystrchr(const Argument &s, char c);
    // strip(s + from)
    std::optional<Pointer> strip(const Argument &s, std::size_t from = 0);
    std::optional<Pointer> split(const Argument &s, char separator);

private:
    std::optional<copy_protocol::Reply> call(copy_protocol::Request request);
    bool start();
    std::optional<copy_protocol::Reply> await(std::uint32_t number, std::string_view waiting_for);
    void end();

    std::size_t region_size_;
    char *memory_ = nullptr;
    int memory_fd_ = -1;
    int requests_ = -1;
    int replies_ = -1;
    pid_t pid_ = -1;
    std::uint32_t calls_ = 0;
};

}  // namespace copy
