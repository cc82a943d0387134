// The built program run as a process: its exact output, what it ignores, how
// it fails when its output cannot be written, and what it imports. A build for
// another processor runs it through the build's emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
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
[[noreturn]] void exec_child(const Launch &launch, char *const argv[], int out, int err, int terminal)
{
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
    // Closed last, so that no file opened above can take their place.
    if (launch.input == Stdin::closed) close(STDIN_FILENO);
    if (launch.output == Stdout::closed) close(STDOUT_FILENO);
    char *no_environment[] = {nullptr};
    execve(argv[0], argv, launch.empty_environment ? no_environment : environ);
    _exit(127);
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
    const pid_t child = fork();
    if (child == 0) exec_child(launch, argv.data(), out[1], err[1], terminal);
    close(out[1]);
    close(err[1]);
    if (terminal >= 0) close(terminal);
    // Both outputs are far smaller than a pipe holds, so reading one after the
    // other cannot block the child.
    Outcome outcome{read_all(out[0]), read_all(err[0])};
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child) return outcome;
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

// The program's command line: the emulator's words, if the build has one, then
// the program. The emulator is a full path, as execve needs.
std::vector<std::string> program()
{
    return {COMMAND};
}

std::string expected_output()
{
    std::ifstream file(EXPECTED_OUTPUT, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Program, PrintsTheSameFourLinesWhateverItIsGiven)
{
    const std::string expected = expected_output();
    ASSERT_FALSE(expected.empty()) << "cannot read " << EXPECTED_OUTPUT;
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
        SCOPED_TRACE(testing::Message() << "the program run with " << c.given);
        const Outcome outcome = run(program(), c.launch);
        EXPECT_EQ(outcome.out, expected) << "what the program printed";
        EXPECT_EQ(outcome.err, "") << "what it wrote on standard error";
        EXPECT_EQ(outcome.status, 0) << "its exit status";
    }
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
        SCOPED_TRACE(testing::Message() << "the program run with its output " << c.output);
        const Outcome outcome = run(program(), c.launch);
        EXPECT_EQ(outcome.status, 1) << "the program's exit status";
        EXPECT_EQ(outcome.err, "1: cannot write standard output: " + c.reason + "\n")
            << "what it wrote on standard error";
    }
}

// As with any Unix tool, writing to a pipe whose reader has gone raises SIGPIPE,
// and unless the signal is ignored it ends the program before it can report.
TEST(Program, IsEndedBySigpipeWhenItsReaderHasGone)
{
    const Outcome outcome = run(program(), {.output = Stdout::reader_gone});
    EXPECT_EQ(outcome.signal, SIGPIPE) << "the signal that ended the program, where SIGPIPE is signal "
                                       << SIGPIPE << "; it exited with status " << outcome.status;
    EXPECT_EQ(outcome.err, "");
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
    const Outcome listing = run({NM}, {.args = {"-D", "--undefined-only", "--format=posix", PROGRAM}});
    ASSERT_EQ(listing.status, 0) << listing.err;

    std::istringstream lines(listing.out);
    std::set<std::string> imported;
    std::string name;
    std::string rest;
    while (lines >> name && std::getline(lines, rest)) imported.insert(name.substr(0, name.find('@')));
    EXPECT_TRUE(imported.contains("printf")) << "listing not understood:\n" << listing.out;
    for (const std::string &symbol : imported)
        EXPECT_FALSE(is_string_memory_or_heap_function(symbol)) << symbol;
}

}  // namespace
