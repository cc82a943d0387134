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
using copy_protocol::Reply;
using copy_protocol::Request;
using copy_protocol::Routine;

// What one call may take of the copy's processor time, measured by these
// tests, not on the clock, so that load never stops a call that takes
// microseconds. Under an emulator everything runs many times slower.
constexpr double time_limit_seconds = COPY_TIME_LIMIT_SECONDS;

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
// facts for tools (ended, signal or exit_status, ending), with the call's facts if
// this is the test's first failure.
void fail(const Ending &ending, std::string_view waiting_for)
{
    const std::string limit = " within " + seconds_in_words(time_limit_seconds) + " s of processor time";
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
    ADD_FAILURE() << line << (watchable ? "\nwatch it: explore " + calling->explore() : "");
}

// How a call ended whose reply says it reached a limit of the process.
Ending limit_reached(const Reply &reply)
{
    if (reply.answer == Answer::stack_overflowed) return {Ending::Kind::out_of_stack};
    return {Ending::Kind::out_of_memory, 0, 0, static_cast<std::uint64_t>(reply.value)};
}

// The pointer a reply says the routine returned, into one of its arguments.
std::optional<Pointer> returned(const Reply &reply, std::span<const Argument *const> arguments)
{
    if (reply.answer == Answer::null) return null();
    if (reply.answer == Answer::in_region && reply.region < arguments.size()) {
        const Argument &argument = *arguments[reply.region];
        return into(argument.name(),
                    static_cast<std::ptrdiff_t>(reply.value) -
                        static_cast<std::ptrdiff_t>(argument.offset()));
    }
    return Pointer{Pointer::Kind::outside, "", 0};
}

}  // namespace

// ----- The process -----

Process::Process() : region_size_(region_size())
{
    // A write to a process that has ended fails, and the wait that follows says how it ended.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    memory_fd_ = memfd_create("arguments", MFD_CLOEXEC);
    const std::size_t size = copy_protocol::regions * region_size_;
    if (memory_fd_ < 0 || ftruncate(memory_fd_, static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot make the memory for the copy's arguments");
    void *const mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory_fd_, 0);
    if (mapping == MAP_FAILED) throw std::runtime_error("cannot map the memory for the copy's arguments");
    memory_ = static_cast<char *>(mapping);
}

Process::~Process()
{
    end();
    munmap(memory_, copy_protocol::regions * region_size_);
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
    return await(0, "").has_value();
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

// The reply to request `number`, or nothing when the process ended or was
// stopped first (waiting_for is the call, empty for the start).
std::optional<Reply> Process::await(std::uint32_t number, std::string_view waiting_for)
{
    const double begun = processor_seconds(pid_);
    std::array<char, sizeof(Reply)> bytes = {};
    std::size_t got = 0;
    bool open = true;
    for (;;) {
        const ssize_t read_now = open ? read(replies_, bytes.data() + got, bytes.size() - got) : -1;
        if (read_now > 0) {
            got += static_cast<std::size_t>(read_now);
            if (got < bytes.size()) continue;
            got = 0;
            Reply reply = {};
            std::memcpy(&reply, bytes.data(), sizeof reply);
            if (reply.number != number) continue;
            if (reply.answer == Answer::refused || reply.answer == Answer::stack_overflowed) {
                end();
                fail(limit_reached(reply), waiting_for);
                return std::nullopt;
            }
            return reply;
        }
        if (open && (read_now == 0 || errno != EAGAIN)) open = false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            end();
            if (WIFSIGNALED(status))
                fail({Ending::Kind::died, WTERMSIG(status)}, waiting_for);
            else
                fail({Ending::Kind::exited, 0, WEXITSTATUS(status)}, waiting_for);
            return std::nullopt;
        }
        if (processor_seconds(pid_) - begun > time_limit_seconds) {
            end();
            fail({Ending::Kind::stopped}, waiting_for);
            return std::nullopt;
        }
        pollfd replies = {replies_, POLLIN, 0};
        poll(&replies, open ? 1 : 0, 10);
    }
}

std::optional<Reply> Process::call(Request request)
{
    if (pid_ < 0 && !start()) return std::nullopt;
    request.number = ++calls_;
    // A write that fails means the process has ended, which the wait finds.
    static_cast<void>(write(requests_, &request, sizeof request));
    const check::Calling *const calling = check::Calling::current();
    return await(request.number, calling == nullptr ? "a call" : calling->call());
}

std::optional<std::int32_t> Process::mystrlen(const Argument &s)
{
    const auto reply = call({0, Routine::mystrlen, '\0', {s.offset(), 0}});
    if (!reply) return std::nullopt;
    return static_cast<std::int32_t>(reply->value);
}

bool Process::mystrcpy(const Argument &dst, const Argument &src)
{
    return call({0, Routine::mystrcpy, '\0', {dst.offset(), src.offset()}}).has_value();
}

std::optional<Pointer> Process::mystrchr(const Argument &s, char c)
{
    const auto reply = call({0, Routine::mystrchr, c, {s.offset(), 0}});
    const Argument *const arguments[] = {&s};
    return reply ? returned(*reply, arguments) : std::nullopt;
}

std::optional<Pointer> Process::strip(const Argument &s, std::size_t from)
{
    const auto reply = call({0, Routine::strip, '\0', {s.offset() + from, 0}});
    const Argument *const arguments[] = {&s};
    return reply ? returned(*reply, arguments) : std::nullopt;
}

std::optional<Pointer> Process::split(const Argument &s, char separator)
{
    const auto reply = call({0, Routine::split, separator, {s.offset(), 0}});
    const Argument *const arguments[] = {&s};
    return reply ? returned(*reply, arguments) : std::nullopt;
}

}  // namespace copy
