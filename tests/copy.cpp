#include "copy.hpp"

#include "tested_tree.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace copy {

namespace {

using copy_protocol::Answer;
using copy_protocol::Call;
using copy_protocol::Reply;
using copy_protocol::Request;
using copy_protocol::Routine;

// What one call may take of the copy's processor time, measured by these
// tests, not on the clock, so that load never stops a call that takes
// microseconds. Under an emulator everything runs many times slower.
constexpr double time_limit_seconds = COPY_TIME_LIMIT_SECONDS;

// What the start may take, as much as the program's run: a sanitizer's
// runtime maps its shadow memory then, whose page faults alone can pass a
// call's limit on a machine short of memory.
constexpr double start_time_limit_seconds = PROGRAM_TIME_LIMIT_MS / 1000.0;

// The limit of processor time for the replies from call `first` on; 0 is
// the start's.
double limit_for(std::uint32_t first)
{
    return first == 0 ? start_time_limit_seconds : time_limit_seconds;
}

// The longest argument a test lays: the longest string and its terminator.
constexpr std::size_t longest_argument = 70001;

// Each region's byte where no argument lies: different bytes, so that a
// byte copied from before or after one argument into another shows.
constexpr std::array<char, copy_protocol::regions> markers = {'Z', 'Y'};

std::size_t page_size()
{
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t region_size()
{
    const std::size_t page = page_size();
    return (longest_argument + page - 1) / page * page;
}

std::string seconds_in_words(double seconds)
{
    std::ostringstream words;
    words << seconds;
    return words.str();
}

double processor_seconds(pid_t pid)
{
    clockid_t clock = 0;
    timespec now = {};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// How long to wait for a reply when the process may take `left` seconds of
// processor time more: it cannot use them in less time on the clock, so the
// limit is seen about when it is reached. At most a call's whole limit, for
// a process whose clock could not be read.
int milliseconds_to_wait(double left)
{
    return std::max(1, static_cast<int>(std::ceil(std::min(left, time_limit_seconds) * 1000)));
}

// Only async-signal-safe calls between fork and exec. The process gets the
// three descriptors of the protocol, standard input from /dev/null, the
// tests' standard output and error (a sanitizer reports there), no
// environment, and cannot trace these tests even as root.
[[noreturn]] void exec_runner(char *const argv[], int requests, int replies, int memory)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    const int high_requests = fcntl(requests, F_DUPFD, 10);
    const int high_replies = fcntl(replies, F_DUPFD, 10);
    const int high_memory = fcntl(memory, F_DUPFD, 10);
    dup2(high_requests, copy_protocol::requests);
    dup2(high_replies, copy_protocol::replies);
    dup2(high_memory, copy_protocol::memory);
    dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
    close_range(copy_protocol::memory + 1, ~0U, 0);
    prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE);
    char *no_environment[] = {nullptr};
    execve(argv[0], argv, no_environment);
    _exit(127);
}

std::string signal_in_words(int signal)
{
    if (signal == SIGSEGV) return "a segmentation fault";
    if (signal == SIGBUS) return "a bus error";
    return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

std::string signal_name(int signal)
{
    const char *const abbreviation = sigabbrev_np(signal);
    return abbreviation == nullptr ? std::to_string(signal) : std::string("SIG") + abbreviation;
}

}  // namespace

std::string in_words(Placement at)
{
    return at == Placement::after_unreadable_page ? " (after an unreadable page)"
                                                  : " (before an unreadable page)";
}

std::string shown(const Pointer &pointer)
{
    switch (pointer.kind) {
    case Pointer::Kind::null:
        return "nullptr";
    case Pointer::Kind::into:
        if (pointer.index < 0) return pointer.argument + " - " + std::to_string(-pointer.index);
        return pointer.argument + " + " + std::to_string(pointer.index);
    case Pointer::Kind::outside:
        break;
    }
    return "a pointer outside every argument";
}

std::optional<std::ptrdiff_t> index(const Pointer &pointer)
{
    if (pointer.kind == Pointer::Kind::null) return std::nullopt;
    if (pointer.kind == Pointer::Kind::outside) return PTRDIFF_MIN;
    return pointer.index;
}

// ----- Arguments -----

Argument::Argument(
    std::span<char> region, std::string name, std::string_view bytes, Placement at, char marker)
    : region_(region), name_(std::move(name)),
      offset_(at == Placement::after_unreadable_page ? 0 : region.size() - bytes.size()), size_(bytes.size())
{
    if (bytes.size() > region.size()) throw std::length_error("an argument longer than its region");
    // memset and memcpy, not loops of the standard algorithms, which an
    // unoptimised build runs a byte at a time: a test lays thousands.
    std::memset(region_.data(), marker, region_.size());
    std::memcpy(region_.data() + offset_, bytes.data(), bytes.size());
    expected_.assign(region_.data(), region_.size());
}

// A reason that carries on the run before it, as a copy's bytes do one after
// another, lengthens that run: most bytes a test expects to change share one.
void Argument::expect(std::size_t index, char byte, std::string_view what)
{
    if (index >= size_) throw std::out_of_range("a byte expected outside the argument");
    expected_[offset_ + index] = byte;
    if (!reasons_.empty() && reasons_.back().last + 1 == index && reasons_.back().what == what)
        reasons_.back().last = index;
    else
        reasons_.push_back({index, index, std::string(what)});
}

std::string_view Argument::now(std::size_t from) const
{
    return {region_.data() + offset_ + from, size_ - from};
}

std::string Argument::describe(std::ptrdiff_t index) const
{
    const std::string byte = name_ + "[" + std::to_string(index) + "]";
    const auto size = static_cast<std::ptrdiff_t>(size_);
    if (index < 0) return byte + ", before " + name_ + ": it must be left as it was";
    if (index >= size)
        return byte + ", after the " + std::to_string(size_) + " bytes of " + name_ +
               ": it must be left as it was";
    // The byte's latest reason, as its latest expectation holds.
    const auto at = static_cast<std::size_t>(index);
    const auto reason = std::find_if(
        reasons_.rbegin(), reasons_.rend(), [&](const Reason &r) { return r.first <= at && at <= r.last; });
    return reason == reasons_.rend() ? byte + ": it must be left as it was" : byte + ", " + reason->what;
}

// Whether bytes, which start at byte `from` of the region, are as expected.
bool Argument::check(std::span<const char> bytes, std::string_view expected, std::size_t from) const
{
    if (std::memcmp(bytes.data(), expected.data(), bytes.size()) == 0) return true;
    const auto differs = std::ranges::mismatch(bytes, expected);
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(from) + (differs.in1 - bytes.begin());
    check::fail(describe(at - static_cast<std::ptrdiff_t>(offset_)),
                check::shown(*differs.in1),
                check::shown(*differs.in2));
    return false;
}

bool Argument::check() const
{
    return check(region_, expected_, 0);
}

bool Argument::check_around() const
{
    const std::string_view expected = expected_;
    const std::size_t end = offset_ + size_;
    return check(region_.first(offset_), expected.substr(0, offset_), 0) &&
           check(region_.subspan(end), expected.substr(end), end);
}

// ----- How a call ended -----

namespace {

struct Ending {
    enum class Kind { died, exited, stopped, out_of_memory, out_of_stack } kind;
    int signal = 0;
    int status = 0;
    std::uint64_t asked = 0;  // the bytes an allocation that was refused asked for, 0 when not known
};

// A size as "8 GiB", "64 KiB" or "1000 bytes".
std::string bytes_in_words(std::uint64_t bytes)
{
    constexpr std::array<std::pair<int, const char *>, 3> units = {
        {{30, " GiB"}, {20, " MiB"}, {10, " KiB"}}};
    for (const auto &[shift, unit] : units) {
        const std::uint64_t size = std::uint64_t{1} << shift;
        if (bytes != 0 && bytes % size == 0) return std::to_string(bytes / size) + unit;
    }
    return std::to_string(bytes) + " bytes";
}

// The copy's process's limit on a resource, which it inherits from these
// tests: ": its limit is 4 GiB of address space", or nothing if it has none.
std::string limit_in_words(int resource, std::string_view what)
{
    rlimit limit = {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "";
    return ": its limit is " + bytes_in_words(limit.rlim_cur) + " of " + std::string(what);
}

// The test fails with how the process ended, as a line for people and as
// facts for tools (ended, signal or exit_status, ending, ending_explore),
// with the call's facts if this is the test's first failure.
void fail(const Ending &ending, std::string_view waiting_for)
{
    const double seconds = waiting_for.empty() ? start_time_limit_seconds : time_limit_seconds;
    const std::string limit = " within " + seconds_in_words(seconds) + " s of processor time";
    const std::string in_start = " as it started, before it was ready for a call: in a static initializer?";
    const std::string what(waiting_for);
    std::string line;
    switch (ending.kind) {
    case Ending::Kind::stopped:
        line = what.empty() ? "stopped: the copy's process was not ready for a call" + limit +
                                  ": a loop that never ends in a static initializer?"
                            : "stopped: " + what + " did not return" + limit + ": a loop that never ends?";
        testing::Test::RecordProperty("ended", "stopped");
        break;
    case Ending::Kind::died:
        line = "died: " + signal_in_words(ending.signal) + (what.empty() ? in_start : " in " + what);
        testing::Test::RecordProperty("ended", "died");
        testing::Test::RecordProperty("signal", signal_name(ending.signal));
        break;
    case Ending::Kind::exited:
        line = "the copy's process ended with status " + std::to_string(ending.status) +
               (what.empty() ? in_start : " in " + what + ", before it returned");
        testing::Test::RecordProperty("ended", "exited");
        testing::Test::RecordProperty("exit_status", ending.status);
        break;
    case Ending::Kind::out_of_memory:
        line = "ran out of memory" +
               (what.empty() ? in_start
                             : ": " + what + " was refused " +
                                   (ending.asked == 0 ? "memory" : bytes_in_words(ending.asked))) +
               limit_in_words(RLIMIT_AS, "address space");
        testing::Test::RecordProperty("ended", "out of memory");
        break;
    case Ending::Kind::out_of_stack:
        line = "ran out of stack" + (what.empty() ? in_start : ": " + what + " overflowed its stack") +
               limit_in_words(RLIMIT_STACK, "stack");
        testing::Test::RecordProperty("ended", "out of stack");
        break;
    }
    testing::Test::RecordProperty("ending", line);
    check::record_the_call();
    const check::Calling *const calling = check::Calling::current();
    const bool watchable = calling != nullptr && !calling->explore().empty();
    // Explore's arguments for the call the process ended in, which may not
    // be the call of the test's first failed check.
    if (watchable) testing::Test::RecordProperty("ending_explore", calling->explore());
    ADD_FAILURE() << line << (watchable ? "\nwatch it: explore " + calling->explore() : "");
}

// How a call ended whose reply says it reached a limit of the process.
Ending limit_reached(const Reply &reply)
{
    if (reply.answer == Answer::stack_overflowed) return {Ending::Kind::out_of_stack};
    return {Ending::Kind::out_of_memory, 0, 0, static_cast<std::uint64_t>(reply.value)};
}

// The test fails with how the process ended: as it started (first 0), in
// the call numbered `number` when it is one of the request's, first to
// first + count - 1, and `named` names it, else in the test's current call.
void fail_in(const Ending &ending,
             std::uint32_t first,
             std::size_t count,
             std::optional<std::uint32_t> number,
             const Naming *named)
{
    if (first == 0) return fail(ending, "");
    if (named != nullptr && number && *number >= first && *number - first < count) {
        const Named call = (*named)(*number - first);
        const check::Calling calling(call.call, call.explore);
        return fail(ending, call.call);
    }
    const check::Calling *const calling = check::Calling::current();
    fail(ending, calling == nullptr ? "a call" : calling->call());
}

// An argument as the pointer a routine returned is read against it: its
// name and where it starts in its region.
struct Where {
    std::string_view name;
    std::size_t offset;
};

// The pointer a reply says the routine returned, into one of its arguments.
Pointer returned(const Reply &reply, std::span<const Where> arguments)
{
    if (reply.answer == Answer::null) return null();
    if (reply.answer == Answer::in_region && reply.region < arguments.size()) {
        const Where &argument = arguments[reply.region];
        return into(std::string(argument.name),
                    static_cast<std::ptrdiff_t>(reply.value) - static_cast<std::ptrdiff_t>(argument.offset));
    }
    return Pointer{Pointer::Kind::outside, "", 0};
}

// The names of the routine's pointer parameters, by place, as 1.cpp declares them.
std::array<std::string_view, copy_protocol::regions> parameters(Routine routine)
{
    if (routine == Routine::mystrcpy) return {"dst", "src"};
    return {"s", ""};
}

// What a call of a batch returned, as its reply says; its first argument
// starts at `first` in its region.
Returned returned(Routine routine, const Reply &reply, std::size_t first)
{
    switch (routine) {
    case Routine::mystrlen:
        return {static_cast<std::int32_t>(reply.value), null()};
    case Routine::mystrcpy:
        return {};
    case Routine::mystrchr:
    case Routine::strip:
    case Routine::split:
        break;
    }
    const Where s[] = {{parameters(routine)[0], first}};
    return {0, returned(reply, s)};
}

// The replies to a request's calls, numbered from `first` on, `count` of
// them, as they come through the pipe: each to the next call in order, or
// one that says a call of the request reached a limit of the process. Any
// other is none of the request's, and is passed over.
class Arriving {
public:
    Arriving(std::uint32_t first, std::size_t count) : first_(first), count_(count)
    {
        in_order_.reserve(count);
    }

    // What the pipe holds now, taken whole reply by whole reply: read's result.
    ssize_t read_from(int pipe)
    {
        const ssize_t read_now = read(pipe, bytes_.data() + got_, bytes_.size() - got_);
        if (read_now <= 0) return read_now;
        got_ += static_cast<std::size_t>(read_now);
        const std::size_t whole = got_ / sizeof(Reply) * sizeof(Reply);
        for (std::size_t at = 0; at < whole; at += sizeof(Reply)) {
            Reply reply = {};
            std::memcpy(&reply, bytes_.data() + at, sizeof reply);
            take(reply);
        }
        std::memmove(bytes_.data(), bytes_.data() + whole, got_ - whole);
        got_ -= whole;
        return read_now;
    }

    const std::optional<Reply> &limit_reached() const { return limit_; }
    bool all_came() const { return in_order_.size() == count_; }
    const std::vector<Reply> &in_order() const { return in_order_; }

private:
    void take(const Reply &reply)
    {
        const bool of_the_request = reply.number >= first_ && reply.number - first_ < count_;
        const bool at_a_limit = reply.answer == Answer::refused || reply.answer == Answer::stack_overflowed;
        if (of_the_request && at_a_limit && !limit_)
            limit_ = reply;
        else if (reply.number == first_ + in_order_.size())
            in_order_.push_back(reply);
    }

    std::uint32_t first_;
    std::size_t count_;
    std::vector<Reply> in_order_;
    std::optional<Reply> limit_;
    std::array<char, sizeof(Reply) *copy_protocol::most_calls> bytes_ = {};
    std::size_t got_ = 0;
};

std::size_t table_size()
{
    const std::size_t page = page_size();
    return (sizeof(copy_protocol::Table) + page - 1) / page * page;
}

}  // namespace

// ----- Batches -----

namespace {

// Marker bytes before and after each argument of a batch.
constexpr std::size_t margin = 64;

}  // namespace

Batch::Batch(std::array<std::span<char>, copy_protocol::regions> regions) : regions_(regions), free_()
{
    for (std::size_t place = 0; place < copy_protocol::regions; ++place) {
        expected_[place].assign(regions_[place].size(), markers.at(place));
        free_[place] = regions_[place].size();
    }
}

// The bytes expected where the calls' arguments lay are markers again, as
// every byte below them is.
void Batch::clear()
{
    for (std::size_t place = 0; place < copy_protocol::regions; ++place) {
        const std::size_t laid = regions_[place].size() - free_[place];
        std::memset(expected_[place].data() + free_[place], markers.at(place), laid);
        free_[place] = regions_[place].size();
    }
    routine_.reset();
    calls_.clear();
    arguments_.clear();
    reasons_.clear();
}

bool Batch::has_room(std::initializer_list<std::size_t> sizes) const
{
    if (calls_.size() >= copy_protocol::most_calls || sizes.size() > copy_protocol::regions) return false;
    std::size_t place = 0;
    for (const std::size_t size : sizes) {
        if (margin + size + margin > free_[place]) return false;
        ++place;
    }
    return true;
}

// Room for an argument of `size` bytes below those laid in the region, and
// its margins, all of it marker bytes, as expected after the calls too.
Slot Batch::room(std::size_t place, std::size_t size)
{
    if (margin + size + margin > free_.at(place))
        throw std::length_error("an argument that the batch has no room for");
    const Slot argument = {place, free_[place] - margin - size, size};
    const std::size_t start = argument.offset - margin;
    free_[place] = start;
    std::memset(regions_[place].data() + start, markers.at(place), margin + size + margin);
    std::memset(expected_[place].data() + start, markers.at(place), margin + size + margin);
    return argument;
}

Slot Batch::lay(std::size_t place, std::string_view bytes)
{
    const Slot argument = room(place, bytes.size());
    std::memcpy(regions_[place].data() + argument.offset, bytes.data(), bytes.size());
    std::memcpy(expected_[place].data() + argument.offset, bytes.data(), bytes.size());
    return argument;
}

void Batch::expect(const Slot &argument, std::size_t index, char byte, const char *what)
{
    expect(argument, index, std::string_view(&byte, 1), what);
}

void Batch::expect(const Slot &argument, std::size_t index, std::string_view bytes, const char *what)
{
    if (index > argument.size || bytes.size() > argument.size - index)
        throw std::out_of_range("bytes expected outside the argument");
    if (bytes.empty()) return;
    const std::size_t first = argument.offset + index;
    std::memcpy(expected_.at(argument.place).data() + first, bytes.data(), bytes.size());
    reasons_.push_back({argument.place, first, first + bytes.size() - 1, what});
}

void Batch::add(Routine routine, char character, std::initializer_list<Slot> arguments)
{
    if (routine_ && *routine_ != routine) throw std::logic_error("calls of two routines in one batch");
    if (calls_.size() >= copy_protocol::most_calls) throw std::length_error("more calls than a batch holds");
    routine_ = routine;
    Call call = {{}, character};
    Arguments laid = {{}, 0};
    for (const Slot &argument : arguments) {
        call.offsets[argument.place] = argument.offset;
        laid.slots.at(laid.count++) = argument;
    }
    calls_.push_back(call);
    arguments_.push_back(laid);
}

void Batch::mystrlen(const Slot &s)
{
    add(Routine::mystrlen, '\0', {s});
}

void Batch::mystrcpy(const Slot &dst, const Slot &src)
{
    add(Routine::mystrcpy, '\0', {dst, src});
}

void Batch::mystrchr(const Slot &s, char c)
{
    add(Routine::mystrchr, c, {s});
}

void Batch::strip(const Slot &s)
{
    add(Routine::strip, '\0', {s});
}

void Batch::split(const Slot &s, char separator)
{
    add(Routine::split, separator, {s});
}

std::string_view Batch::now(const Slot &argument) const
{
    return {regions_.at(argument.place).data() + argument.offset, argument.size};
}

bool Batch::holds(const Slot &argument) const
{
    const std::size_t start = argument.offset - margin;
    return std::memcmp(regions_.at(argument.place).data() + start,
                       expected_[argument.place].data() + start,
                       margin + argument.size + margin) == 0;
}

bool Batch::holds(std::size_t call) const
{
    const Arguments &arguments = arguments_.at(call);
    for (std::size_t k = 0; k < arguments.count; ++k)
        if (!holds(arguments.slots[k])) return false;
    return true;
}

bool Batch::check(const Slot &argument) const
{
    if (holds(argument)) return true;
    const std::size_t start = argument.offset - margin;
    const std::span<const char> laid =
        regions_[argument.place].subspan(start, margin + argument.size + margin);
    const std::string_view expected = std::string_view(expected_[argument.place]).substr(start, laid.size());
    const auto differs = std::ranges::mismatch(laid, expected);
    const std::ptrdiff_t at = (differs.in1 - laid.begin()) - static_cast<std::ptrdiff_t>(margin);
    check::fail(describe(argument, at), check::shown(*differs.in1), check::shown(*differs.in2));
    return false;
}

bool Batch::check(std::size_t call) const
{
    const Arguments &arguments = arguments_.at(call);
    bool every_byte = true;
    for (std::size_t k = 0; k < arguments.count; ++k) every_byte = check(arguments.slots[k]) && every_byte;
    return every_byte;
}

void Batch::lay_the_rest()
{
    for (std::size_t place = 0; place < copy_protocol::regions; ++place)
        std::memset(regions_[place].data(), markers.at(place), free_[place]);
}

// A byte below every argument is named from the lowest, the last call's.
bool Batch::check_the_rest() const
{
    for (std::size_t place = 0; place < copy_protocol::regions; ++place) {
        const std::span<const char> rest = regions_[place].first(free_[place]);
        const std::string_view expected = std::string_view(expected_[place]).substr(0, rest.size());
        if (std::memcmp(rest.data(), expected.data(), rest.size()) == 0) continue;
        const auto differs = std::ranges::mismatch(rest, expected);
        const auto at = static_cast<std::size_t>(differs.in1 - rest.begin());
        const std::string name(parameters(routine_.value_or(Routine::mystrlen))[place]);
        const std::string byte = name + "[-" + std::to_string(free_[place] + margin - at) + "]";
        check::fail(name.empty()
                        ? "a byte of memory that no argument of these calls takes: it must be left as it was"
                        : byte + " of the last of these calls, before the " + name +
                              " of every one: it must be left as it was",
                    check::shown(*differs.in1),
                    check::shown(*differs.in2));
        return false;
    }
    return true;
}

// argument[index] in words, as Argument names a byte, its name the parameter's.
std::string Batch::describe(const Slot &argument, std::ptrdiff_t index) const
{
    const std::string name(parameters(routine_.value_or(Routine::mystrlen))[argument.place]);
    const std::string byte = name + "[" + std::to_string(index) + "]";
    const auto size = static_cast<std::ptrdiff_t>(argument.size);
    if (index < 0) return byte + ", before " + name + ": it must be left as it was";
    if (index >= size)
        return byte + ", after the " + std::to_string(argument.size) + " bytes of " + name +
               ": it must be left as it was";
    const std::size_t at = argument.offset + static_cast<std::size_t>(index);
    const auto reason = std::find_if(reasons_.rbegin(), reasons_.rend(), [&](const Reason &r) {
        return r.place == argument.place && r.first <= at && at <= r.last;
    });
    return reason == reasons_.rend() ? byte + ": it must be left as it was" : byte + ", " + reason->what;
}

// ----- The process -----

Process::Process()
    : region_size_(region_size()), memory_size_(copy_protocol::regions * region_size_ + table_size())
{
    // A write to a process that has ended fails, and the wait that follows says how it ended.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    memory_fd_ = memfd_create("arguments", MFD_CLOEXEC);
    if (memory_fd_ < 0 || ftruncate(memory_fd_, static_cast<off_t>(memory_size_)) != 0)
        throw std::runtime_error("cannot make the memory for the copy's arguments");
    void *const mapping = mmap(nullptr, memory_size_, PROT_READ | PROT_WRITE, MAP_SHARED, memory_fd_, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("cannot map the memory for the copy's arguments");
    memory_ = static_cast<char *>(mapping);
    table_ = reinterpret_cast<copy_protocol::Table *>(memory_ + copy_protocol::regions * region_size_);
}

Process::~Process()
{
    end();
    munmap(memory_, memory_size_);
    close(memory_fd_);
}

Argument Process::lay(std::size_t place, std::string name, std::string_view bytes, Placement at)
{
    const std::span<char> region(memory_ + place * region_size_, region_size_);
    return {region, std::move(name), bytes, at, markers.at(place)};
}

Argument Process::room(std::size_t place, std::string name, std::size_t size, Placement at)
{
    return lay(place, std::move(name), std::string(size, markers.at(place)), at);
}

Batch Process::batch()
{
    return Batch(
        {std::span<char>(memory_, region_size_), std::span<char>(memory_ + region_size_, region_size_)});
}

bool Process::start()
{
    std::vector<std::string> command(tested_tree::runner_command.begin(), tested_tree::runner_command.end());
    command.push_back(std::to_string(region_size_));
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (std::string &word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    int requests[2];
    int replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes to the copy's process");
    pid_ = fork();
    if (pid_ == 0) exec_runner(argv.data(), requests[0], replies[1], memory_fd_);
    close(requests[0]);
    close(replies[1]);
    requests_ = requests[1];
    replies_ = replies[0];
    if (pid_ < 0) throw std::runtime_error("cannot start the copy's process");
    fcntl(replies_, F_SETFL, O_NONBLOCK);
    return await(0, 1, nullptr).has_value();
}

void Process::end()
{
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (requests_ >= 0) close(requests_);
    if (replies_ >= 0) close(replies_);
    requests_ = -1;
    replies_ = -1;
}

// The call the process was making when it ended, as it wrote it in the
// table; read once it has ended.
std::uint32_t Process::making() const
{
    return table_->making;
}

// The replies to the calls numbered from `first` on, `count` of them (the
// ready reply alone for the start, first 0), or nothing when the process
// ended or was stopped first, the test failed naming the call it was in.
// The request's calls take one call's limit of processor time together: a
// batch holds no more bytes than one region, nor more calls than the table,
// so that a copy takes no longer over them than over the longest argument.
std::optional<std::vector<Reply>> Process::await(std::uint32_t first, std::size_t count, const Naming *named)
{
    const double begun = processor_seconds(pid_);
    const double allowed = limit_for(first);
    Arriving replies(first, count);
    bool open = true;
    for (;;) {
        const ssize_t read_now = open ? replies.read_from(replies_) : -1;
        if (read_now > 0) {
            if (const auto limit = replies.limit_reached()) {
                end();
                fail_in(limit_reached(*limit), first, count, limit->number, named);
                return std::nullopt;
            }
            if (replies.all_came()) return replies.in_order();
            continue;
        }
        if (open && (read_now == 0 || errno != EAGAIN)) open = false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            end();
            if (WIFSIGNALED(status))
                fail_in({Ending::Kind::died, WTERMSIG(status)}, first, count, making(), named);
            else
                fail_in({Ending::Kind::exited, 0, WEXITSTATUS(status)}, first, count, making(), named);
            return std::nullopt;
        }
        const double used = processor_seconds(pid_) - begun;
        if (used > allowed) {
            end();
            fail_in({Ending::Kind::stopped}, first, count, making(), named);
            return std::nullopt;
        }
        pollfd replies_ready = {replies_, POLLIN, 0};
        poll(&replies_ready, open ? 1 : 0, milliseconds_to_wait(allowed - used));
    }
}

// The calls made in turn, their arguments written in the table for the
// process to take.
std::optional<std::vector<Reply>>
Process::request(Routine routine, std::span<const Call> calls, const Naming *named)
{
    if (calls.size() > copy_protocol::most_calls)
        throw std::length_error("more calls than one request makes");
    if (pid_ < 0 && !start()) return std::nullopt;
    std::ranges::copy(calls, table_->calls);
    const Request request = {calls_ + 1, routine, static_cast<std::uint16_t>(calls.size())};
    calls_ += request.count;
    // A write that fails means the process has ended, which the wait finds.
    static_cast<void>(write(requests_, &request, sizeof request));
    return await(request.number, calls.size(), named);
}

std::optional<Reply> Process::call(Routine routine, const Call &call)
{
    const auto replies = request(routine, {&call, 1}, nullptr);
    if (!replies) return std::nullopt;
    return replies->front();
}

std::optional<std::vector<Returned>> Process::call(Batch &batch, const Naming &named)
{
    if (batch.calls_.empty()) return std::vector<Returned>{};
    batch.lay_the_rest();
    std::optional<std::vector<Returned>> returned_by_each;
    const auto replies = request(*batch.routine_, batch.calls_, &named);
    if (replies) {
        returned_by_each.emplace();
        returned_by_each->reserve(replies->size());
        for (std::size_t k = 0; k < replies->size(); ++k)
            returned_by_each->push_back(
                returned(*batch.routine_, (*replies)[k], batch.arguments_[k].slots[0].offset));
    }
    return returned_by_each;
}

std::optional<std::int32_t> Process::mystrlen(const Argument &s)
{
    const auto reply = call(Routine::mystrlen, {{s.offset(), 0}, '\0'});
    if (!reply) return std::nullopt;
    return static_cast<std::int32_t>(reply->value);
}

bool Process::mystrcpy(const Argument &dst, const Argument &src)
{
    return call(Routine::mystrcpy, {{dst.offset(), src.offset()}, '\0'}).has_value();
}

std::optional<Pointer> Process::mystrchr(const Argument &s, char c)
{
    const auto reply = call(Routine::mystrchr, {{s.offset(), 0}, c});
    const Where arguments[] = {{s.name(), s.offset()}};
    return reply ? std::optional(returned(*reply, arguments)) : std::nullopt;
}

std::optional<Pointer> Process::strip(const Argument &s, std::size_t from)
{
    const auto reply = call(Routine::strip, {{s.offset() + from, 0}, '\0'});
    const Where arguments[] = {{s.name(), s.offset()}};
    return reply ? std::optional(returned(*reply, arguments)) : std::nullopt;
}

std::optional<Pointer> Process::split(const Argument &s, char separator)
{
    const auto reply = call(Routine::split, {{s.offset(), 0}, separator});
    const Where arguments[] = {{s.name(), s.offset()}};
    return reply ? std::optional(returned(*reply, arguments)) : std::nullopt;
}

}  // namespace copy
