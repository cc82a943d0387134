// The built program run as a process: its exact output, what it ignores, how
// it fails when its output cannot be written, and what it imports. A build for
// another processor runs it through the build's emulator.
#include "check.hpp"
#include "printed.hpp"
#include "tested_tree.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Stdin { inherited, random, closed };
enum class Stdout { captured, full, closed, reader_gone, terminal_gone };

struct Launch {
    std::vector<std::string> args = {};
    bool empty_environment = false;
    Stdin input = Stdin::inherited;
    Stdout output = Stdout::captured;
    bool sigpipe_ignored = false;
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, if it exited
    int signal = 0;   // the signal that killed it, if one did
};

// The program's run may take this many milliseconds of processor time, and
// ten times as many on the clock, and 3 s more for a loaded machine: a loop
// that never ends is ended by SIGPROF (or, if it ignores that, by SIGXCPU a
// second later), and one that waits forever by SIGALRM.
constexpr int time_limit_ms = PROGRAM_TIME_LIMIT_MS;
constexpr unsigned clock_limit_seconds = time_limit_ms / 100 + 3;

bool out_of_time(const Outcome &outcome)
{
    return outcome.signal == SIGPROF || outcome.signal == SIGXCPU || outcome.signal == SIGALRM;
}

std::string time_limit_in_words()
{
    if (time_limit_ms % 1000 == 0) return std::to_string(time_limit_ms / 1000) + " s";
    return std::to_string(time_limit_ms) + " ms";
}

// How the run ended, in words.
std::string ending(const Outcome &outcome)
{
    if (out_of_time(outcome))
        return "still running after " + time_limit_in_words() +
               " of processor time, so the test ended it: a loop that never ends?";
    if (outcome.signal != 0)
        return "ended by signal " + std::to_string(outcome.signal) + " (" + strsignal(outcome.signal) + ")";
    return "exit status " + std::to_string(outcome.status);
}

// The first line where got and expected differ, as a failure, or nothing
// when they are the same.
void expect_lines(std::string_view what, const std::string &got, const std::string &expected)
{
    std::istringstream got_lines(got);
    std::istringstream expected_lines(expected);
    std::string got_line;
    std::string expected_line;
    for (int number = 1;; ++number) {
        const bool more_got = static_cast<bool>(std::getline(got_lines, got_line));
        const bool more_expected = static_cast<bool>(std::getline(expected_lines, expected_line));
        const std::string checked = "line " + std::to_string(number) + " of " + std::string(what);
        if (!more_got && !more_expected) break;
        if (more_got != more_expected) {
            check::fail(checked,
                        more_got ? check::shown(got_line) : "no such line",
                        more_expected ? check::shown(expected_line) : "no such line");
            return;
        }
        if (!check::equal(checked, got_line, expected_line)) return;
    }
    check::equal(std::string(what) + ", whole", got, expected);
}

// What the program wrote on standard error against what it should have. The
// failure shows a long text cut short, so a text that differs is also
// written out whole: a sanitizer's report in it is read from there.
void expect_error_output(const std::string &got, const std::string &expected)
{
    if (check::equal("what it wrote on standard error", got, expected)) return;
    std::cerr << "what the program wrote on standard error, whole:\n" << got << "\n";
}

std::string read_all(int fd)
{
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// The terminal end of a pseudo-terminal whose other end has been closed, as
// when a terminal window is closed: every write to it fails with EIO. Output
// to a terminal is line-buffered, so those writes fail inside printf, and
// only the stream's error flag is left to show it.
int terminal_gone()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return -1;
    const char *const name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    const int terminal = name == nullptr ? -1 : open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    close(master);
    return terminal;
}

// Only async-signal-safe calls happen between fork and exec; terminal is
// opened before the fork, because ptsname is not one of them.
[[noreturn]] void exec_child(
    const Launch &launch, char *const argv[], char *const environment[], int out, int err, int terminal)
{
    // A group of its own, ended with it, so that nothing it starts outlives the test.
    setpgid(0, 0);
    if (launch.input == Stdin::random) dup2(open("/dev/urandom", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
    if (launch.output == Stdout::full) dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
    if (launch.output == Stdout::captured) dup2(out, STDOUT_FILENO);
    if (launch.output == Stdout::terminal_gone) dup2(terminal, STDOUT_FILENO);
    int no_reader[2];
    if (launch.output == Stdout::reader_gone && pipe(no_reader) == 0) {
        close(no_reader[0]);
        dup2(no_reader[1], STDOUT_FILENO);
    }
    static_cast<void>(signal(SIGPIPE, launch.sigpipe_ignored ? SIG_IGN : SIG_DFL));
    dup2(err, STDERR_FILENO);
    // Kept across execve: a run that never ends is ended.
    // A timer of processor time, unlike one of the clock, is kept across execve.
    itimerval limit = {};
    limit.it_value.tv_sec = time_limit_ms / 1000;
    limit.it_value.tv_usec = static_cast<suseconds_t>(time_limit_ms % 1000) * 1000;
    setitimer(ITIMER_PROF, &limit, nullptr);
    const rlim_t backstop = time_limit_ms / 1000 + 1;
    const rlimit processor_time = {backstop, backstop + 1};
    setrlimit(RLIMIT_CPU, &processor_time);
    alarm(clock_limit_seconds);
    // Closed last, so that no file opened above can take their place.
    if (launch.input == Stdin::closed) close(STDIN_FILENO);
    if (launch.output == Stdout::closed) close(STDOUT_FILENO);
    char *no_environment[] = {nullptr};
    execve(argv[0], argv, launch.empty_environment ? no_environment : environment);
    _exit(127);
}

// The tests' environment but for GoogleTest's settings, which say where the
// results go: the program is 1.cpp, whose code may write there.
std::vector<char *> environment_but_googletest()
{
    std::vector<char *> kept;
    for (char **variable = environ; *variable != nullptr; ++variable)
        if (!std::string_view(*variable).starts_with("GTEST_")) kept.push_back(*variable);
    kept.push_back(nullptr);
    return kept;
}

// Runs command, its first word a full path, with the launch's arguments after it.
Outcome run(std::vector<std::string> command, const Launch &launch)
{
    command.insert(command.end(), launch.args.begin(), launch.args.end());
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (std::string &word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    const int terminal = launch.output == Stdout::terminal_gone ? terminal_gone() : -1;
    if (launch.output == Stdout::terminal_gone && terminal < 0)
        return {.out = "", .err = "cannot open a pseudo-terminal"};
    const std::vector<char *> environment = environment_but_googletest();
    const pid_t child = fork();
    if (child == 0) exec_child(launch, argv.data(), environment.data(), out[1], err[1], terminal);
    close(out[1]);
    close(err[1]);
    if (terminal >= 0) close(terminal);
    // Both outputs are far smaller than a pipe holds, so reading one after the
    // other cannot block the child.
    Outcome outcome{read_all(out[0]), read_all(err[0])};
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child) return outcome;
    kill(-child, SIGKILL);
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

std::vector<std::string> program()
{
    return {tested_tree::program_command.begin(), tested_tree::program_command.end()};
}

std::string expected_output()
{
    std::ifstream file(tested_tree::expected_output, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Program, PrintsTheSameFourLinesWhateverItIsGiven)
{
    const std::string expected = expected_output();
    ASSERT_FALSE(expected.empty()) << "cannot read " << tested_tree::expected_output;
    struct Case {
        const char *given;
        Launch launch;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"arguments", {.args = {"--help", "", "key = value", "-"}}},
        {"an empty environment", {.empty_environment = true}},
        {"random bytes on standard input", {.input = Stdin::random}},
        {"standard input closed", {.input = Stdin::closed}},
        {"an argument, an empty environment and standard input closed",
         {.args = {"x"}, .empty_environment = true, .input = Stdin::closed}},
    };
    for (const Case &c : cases) {
        const check::Calling calling(std::string("the program run with ") + c.given);
        const Outcome outcome = run(program(), c.launch);
        // A run that ends wrongly is the first of many: each other case
        // would wait as long, or have a sanitizer write its report again.
        if (!check::equal("how the program ended", ending(outcome), std::string("exit status 0"))) {
            expect_error_output(outcome.err, "");
            return;
        }
        expect_lines("what the program printed", outcome.out, expected);
        expect_error_output(outcome.err, "");
    }
    check::ran_every_case();
}

TEST(Program, ReportsOutputThatCannotBeWritten)
{
    struct Case {
        const char *output;
        Launch launch;
        std::string reason;  // what the C library says of the failed write
    };
    const Case cases[] = {
        {"on /dev/full", {.output = Stdout::full}, "No space left on device"},
        {"closed", {.output = Stdout::closed}, "Bad file descriptor"},
        {"to a pipe without a reader, SIGPIPE ignored",
         {.output = Stdout::reader_gone, .sigpipe_ignored = true},
         "Broken pipe"},
        {"to a terminal that has gone", {.output = Stdout::terminal_gone}, "Input/output error"},
    };
    for (const Case &c : cases) {
        const check::Calling calling(std::string("the program run with its output ") + c.output);
        const Outcome outcome = run(program(), c.launch);
        const bool ended_well =
            check::equal("how the program ended", ending(outcome), std::string("exit status 1"));
        expect_error_output(outcome.err, "1: cannot write standard output: " + c.reason + "\n");
        if (!ended_well) return;  // the first of many, as above
    }
    check::ran_every_case();
}

// As with any Unix tool, writing to a pipe whose reader has gone raises SIGPIPE,
// and unless the signal is ignored it ends the program before it can report.
TEST(Program, IsEndedBySigpipeWhenItsReaderHasGone)
{
    const check::Calling calling("the program run with its output to a pipe without a reader");
    const Outcome outcome = run(program(), {.output = Stdout::reader_gone});
    check::equal("how the program ended",
                 ending(outcome),
                 ending({.out = "", .err = "", .status = -1, .signal = SIGPIPE}));
    expect_error_output(outcome.err, "");
    check::ran_every_case();
}

// The C and C++ library's string, memory and heap functions, by name: the
// routines are hand-written and nothing is allocated. Their fortified __*_chk
// forms and ARM's __aeabi_mem* (what ARM compilers call to copy or clear
// memory) count as the functions themselves.
bool is_string_memory_or_heap_function(std::string_view symbol)
{
    if (symbol.starts_with("__") && symbol.ends_with("_chk")) {
        symbol.remove_prefix(2);
        symbol.remove_suffix(4);
    }
    const std::string_view string_or_memory[] = {"str", "stp", "mem", "wcs", "bcmp", "bzero", "__aeabi_mem"};
    const std::string_view new_or_delete[] = {"_Znw", "_Zna", "_Zdl", "_Zda"};  // their mangled names
    const std::string_view heap[] = {"malloc", "calloc", "realloc", "free"};
    const auto begins_symbol = [symbol](std::string_view prefix) { return symbol.starts_with(prefix); };
    return std::ranges::any_of(string_or_memory, begins_symbol) ||
           std::ranges::any_of(new_or_delete, begins_symbol) || std::ranges::count(heap, symbol) > 0;
}

TEST(Program, ImportsNoStringMemoryOrHeapFunction)
{
    std::vector<std::string> command(tested_tree::nm_command.begin(), tested_tree::nm_command.end());
    command.insert(command.end(), {"-D", "--undefined-only", "--format=posix", tested_tree::program});
    const Printed listing = printed_by(command);
    ASSERT_EQ(listing.status, 0) << "nm could not list the program's imports";
    const check::Calling calling("the program's imports, as nm lists them");

    std::istringstream lines(listing.out);
    std::set<std::string> imported;
    std::string name;
    std::string rest;
    while (lines >> name && std::getline(lines, rest)) imported.insert(name.substr(0, name.find('@')));
    check::equal("whether the listing, understood, imports printf", imported.contains("printf"), true);
    for (const std::string &symbol : imported)
        check::equal("whether " + symbol + " is a string, memory or heap function",
                     is_string_memory_or_heap_function(symbol),
                     false);
    check::ran_every_case();
}

}  // namespace
