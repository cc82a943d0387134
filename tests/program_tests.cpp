// The built program run as a process: its exact output, what it ignores, how
// it fails when its output cannot be written, and what it imports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Stdin { inherited, random, closed };
enum class Stdout { captured, full, closed };

struct Launch {
    std::vector<std::string> args = {};
    bool empty_environment = false;
    Stdin input = Stdin::inherited;
    Stdout output = Stdout::captured;
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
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

// Only async-signal-safe calls happen between fork and exec.
[[noreturn]] void exec_child(const Launch &launch, char *const argv[], int out, int err)
{
    if (launch.input == Stdin::random) dup2(open("/dev/urandom", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
    if (launch.output == Stdout::full) dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
    if (launch.output == Stdout::captured) dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // Closed last, so that no file opened above can take their place.
    if (launch.input == Stdin::closed) close(STDIN_FILENO);
    if (launch.output == Stdout::closed) close(STDOUT_FILENO);
    char *no_environment[] = {nullptr};
    execve(argv[0], argv, launch.empty_environment ? no_environment : environ);
    _exit(127);
}

Outcome run(const std::string &program, const Launch &launch)
{
    std::vector<std::string> words = {program};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) exec_child(launch, argv.data(), out[1], err[1]);
    close(out[1]);
    close(err[1]);
    // Both outputs are far smaller than a pipe holds, so reading one after the
    // other cannot block the child.
    Outcome outcome{read_all(out[0]), read_all(err[0])};
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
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
    const Launch launches[] = {
        {},
        {.args = {"--help", "", "key = value", "-"}},
        {.empty_environment = true},
        {.input = Stdin::random},
        {.input = Stdin::closed},
        {.args = {"x"}, .empty_environment = true, .input = Stdin::closed},
    };
    for (const Launch &launch : launches) {
        SCOPED_TRACE(testing::Message() << "launch " << &launch - launches);
        const Outcome outcome = run(PROGRAM, launch);
        EXPECT_EQ(outcome.out, expected);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
    }
}

TEST(Program, ReportsOutputThatCannotBeWritten)
{
    for (const Stdout output : {Stdout::full, Stdout::closed}) {
        SCOPED_TRACE(output == Stdout::full ? "output on /dev/full" : "output closed");
        const Outcome outcome = run(PROGRAM, {.output = output});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("cannot write standard output"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "not one line: " << outcome.err;
    }
}

// The routines are hand-written, so no string or memory function of the C
// library may appear; only start-up and standard I/O are imported.
TEST(Program, ImportsOnlyStartUpAndStandardIo)
{
    const std::set<std::string> allowed = {
        "__libc_start_main",
        "__cxa_finalize",
        "__gmon_start__",
        "_ITM_deregisterTMCloneTable",
        "_ITM_registerTMCloneTable",
        "printf",
        "fflush",
        "ferror",
        "perror",
        "stdout",
    };
    const Outcome listing = run(NM, {.args = {"-D", "--undefined-only", "--format=posix", PROGRAM}});
    ASSERT_EQ(listing.status, 0) << listing.err;

    std::istringstream lines(listing.out);
    std::set<std::string> imported;
    std::string name;
    std::string rest;
    while (lines >> name && std::getline(lines, rest)) imported.insert(name.substr(0, name.find('@')));
    EXPECT_TRUE(imported.contains("printf")) << "listing not understood:\n" << listing.out;
    for (const std::string &symbol : imported) EXPECT_TRUE(allowed.contains(symbol)) << symbol;
}

}  // namespace
