// The copy of 1.cpp under test, seen from the tests: its routines run in a
// process of its own (copy_runner.cpp), which these tests start and which
// never runs their code, nor they its. The tests lay each argument in memory
// both map, between marker bytes and against an unreadable page, and after
// the call read every byte back themselves; the copy's process says only
// what the routine returned. If it dies, exits, runs out of processor time or
// reaches its limit on memory or stack in a call, the test fails naming that
// call. Many calls of one routine can be made on one request (Batch), their
// arguments laid side by side, for tests that make thousands.
#pragma once

#include "check.hpp"
#include "copy_protocol.hpp"

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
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

// Where an argument of a batch lies: the region of its place (0 or 1), its
// first byte there and its size.
struct Slot {
    std::size_t place;
    std::size_t offset;
    std::size_t size;
};

// Calls of one routine that the copy's process makes on one request, in
// turn, each on arguments of its own (Process::batch, Process::call), for
// tests that make thousands: the arguments of each are laid side by side
// in the regions, mid-region, between margins of marker bytes, and every
// byte below them holds its marker too. The calls' arguments are laid from
// the regions' ends down: a write past the end of an argument, however far,
// lands in its margin or in the bytes of a call made before it, which are
// final when the batch is read back. A batch is made once, then cleared to
// lay the next.
class Batch {
public:
    // Whether a further call fits whose arguments, in places 0, 1, take these sizes.
    bool has_room(std::initializer_list<std::size_t> sizes) const;

    // bytes laid as an argument of place `place` of the next call.
    Slot lay(std::size_t place, std::string_view bytes);

    // Room of `size` bytes for the routine to write, laid the same way; its
    // bytes are the region's marker.
    Slot room(std::size_t place, std::size_t size);

    // After the call, argument[index] must hold byte; `what` says why, as in
    // "where the terminator belongs", a literal, which the batch keeps as it
    // is. Every other byte laid must be as it was.
    void expect(const Slot &argument, std::size_t index, char byte, const char *what);

    // The same for the bytes from argument[index] on.
    void expect(const Slot &argument, std::size_t index, std::string_view bytes, const char *what);

    // The next call, on arguments laid for it; every call of a batch is of
    // one routine, whose parameters name its arguments.
    void mystrlen(const Slot &s);
    void mystrcpy(const Slot &dst, const Slot &src);
    void mystrchr(const Slot &s, char c);
    void strip(const Slot &s);
    void split(const Slot &s, char separator);

    // Whether every byte laid for the arguments of the call of index `call`,
    // their margins too, is as expected, failing nothing.
    bool holds(std::size_t call) const;

    // The same, or a failure naming the first byte that is not.
    bool check(std::size_t call) const;

    // Whether every byte of the regions below the calls' arguments and their
    // margins still holds its marker, or a failure naming the first that does not.
    bool check_the_rest() const;

    // The argument's bytes as they are now.
    std::string_view now(const Slot &argument) const;

    // No calls, and every byte of the regions free again.
    void clear();

private:
    friend class Process;

    // A call's arguments, by place: the first `count` slots.
    struct Arguments {
        std::array<Slot, copy_protocol::regions> slots;
        std::size_t count;
    };

    // Bytes of a region that must change, from `first` to `last`, and why.
    struct Reason {
        std::size_t place;
        std::size_t first;
        std::size_t last;
        const char *what;
    };

    explicit Batch(std::array<std::span<char>, copy_protocol::regions> regions);
    // Every byte of the regions below the calls' arguments and their margins
    // laid with its marker, whatever was there before: done as they are made.
    void lay_the_rest();
    void add(copy_protocol::Routine routine, char character, std::initializer_list<Slot> arguments);
    bool holds(const Slot &argument) const;
    bool check(const Slot &argument) const;
    std::string describe(const Slot &argument, std::ptrdiff_t index) const;

    std::array<std::span<char>, copy_protocol::regions> regions_;
    // Each region's bytes as they must be after the calls, where laid.
    std::array<std::string, copy_protocol::regions> expected_;
    // In each region, the bytes below those laid: the next argument's margin ends there.
    std::array<std::size_t, copy_protocol::regions> free_;
    std::optional<copy_protocol::Routine> routine_;
    std::vector<copy_protocol::Call> calls_;
    std::vector<Arguments> arguments_;  // each call's
    std::vector<Reason> reasons_;
};

// What a call of a batch returned: mystrlen's length, or the pointer
// mystrchr, strip or split returned; mystrcpy returns nothing.
struct Returned {
    std::int32_t length = 0;
    Pointer pointer;
    bool operator==(const Returned &) const = default;
};

// A call's name, and explore's arguments for it, as check::Calling takes them.
struct Named {
    std::string call;
    std::string explore;
};

// The name of a batch's call, given its index in the batch.
using Naming = std::function<Named(std::size_t)>;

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

    // An empty batch, laid in the memory of this process's calls, which
    // every argument and batch of the process shares: nothing else is laid
    // there from its first argument until it is made and checked.
    Batch batch();

    // The batch's calls made, what each returned in their order; nothing
    // when the process ended or was stopped in one, the test failed naming
    // the call as `named` names it by its index in the batch.
    std::optional<std::vector<Returned>> call(Batch &batch, const Naming &named);

private:
    std::optional<copy_protocol::Reply> call(copy_protocol::Routine routine, const copy_protocol::Call &call);
    std::optional<std::vector<copy_protocol::Reply>>
    request(copy_protocol::Routine routine, std::span<const copy_protocol::Call> calls, const Naming *named);
    bool start();
    std::optional<std::vector<copy_protocol::Reply>>
    await(std::uint32_t first, std::size_t count, const Naming *named);
    std::uint32_t making() const;
    void end();

    std::size_t region_size_;
    std::size_t memory_size_;
    char *memory_ = nullptr;
    copy_protocol::Table *table_ = nullptr;
    int memory_fd_ = -1;
    int requests_ = -1;
    int replies_ = -1;
    pid_t pid_ = -1;
    std::uint32_t calls_ = 0;
};

}  // namespace copy
