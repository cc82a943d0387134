// The tests' main: GoogleTest's, with a time limit on every test and a last
// word when a test dies. The routines of 1.cpp run in a process of their own
// (copy.hpp), which says how a call ended there; in the tests' own process, a
// call that loops forever, or faults, ends the test before any check can
// report, so the handlers write the call being made (check::calling_now) on
// standard error as one line:
//   died: a segmentation fault in CALL
//   stopped: CALL did not return within 2 s of processor time: a loop that never ends?
// and then, when explore can draw that call, "watch it: explore ARGUMENTS".
// It is the reaper of every process its tests start, and ends each one a
// test left at that test's end, so that tests run in one process each start
// as they would alone. Given --output_in_results, as the gallery runs them
// all in one process, it keeps each test's output, with that of every
// process the test started, as the property "output" of the test's results.
#include "check.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <string_view>

namespace {

// Processor time, not time on the clock, so that a loaded machine never
// stops a test that runs in milliseconds. An emulator runs them slower, and
// valgrind tens of times slower.
int time_limit_seconds()
{
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND) return 20 * TIME_LIMIT_SECONDS;
#endif
    return TIME_LIMIT_SECONDS;
}

// The running test's name, for a stop between calls, and the limit in
// words; both made ahead, for nothing that allocates is safe in a handler.
char test_name[256];
std::size_t test_name_size = 0;
char limit_in_words[128];
std::size_t limit_in_words_size = 0;

void say(std::string_view text)
{
    static_cast<void>(write(STDERR_FILENO, text.data(), text.size()));
}

void say_what_was_running()
{
    if (check::calling_now.call_size > 0)
        say({check::calling_now.call, check::calling_now.call_size});
    else
        say({test_name, test_name_size});
}

void say_how_to_watch_it()
{
    if (check::calling_now.explore_size == 0) return;
    say("\nwatch it: explore ");
    say({check::calling_now.explore, check::calling_now.explore_size});
}

void stop_the_test(int /*signal*/)
{
    say("\nstopped: ");
    say_what_was_running();
    say(check::calling_now.call_size > 0 ? " did not return" : " did not end");
    say({limit_in_words, limit_in_words_size});
    say_how_to_watch_it();
    say("\n");
    _exit(1);
}

// The handlers that were there before ours: the default action, or a
// sanitizer's, which then reports the fault itself.
struct sigaction earlier_segv;
struct sigaction earlier_bus;

// Says what died, gives the signal back to the earlier handler, and returns:
// the faulting access runs again, and that handler meets it.
void name_the_dying_call(int signal)
{
    say(signal == SIGSEGV ? "\ndied: a segmentation fault in " : "\ndied: a bus error in ");
    say_what_was_running();
    say_how_to_watch_it();
    say("\n");
    sigaction(SIGSEGV, &earlier_segv, nullptr);
    sigaction(SIGBUS, &earlier_bus, nullptr);
}

void arm(int seconds)
{
    itimerval limit = {};
    limit.it_value.tv_sec = seconds;
    setitimer(ITIMER_PROF, &limit, nullptr);
}

// The processes this one started that have not been reaped, and those that
// outlived their parents, which this one inherits as their reaper.
std::set<pid_t> children()
{
    std::set<pid_t> found;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream listed(task.path() / "children");
        pid_t pid = 0;
        while (listed >> pid) found.insert(pid);
    }
    return found;
}

void end_what_the_test_left()
{
    for (auto left = children(); !left.empty(); left = children()) {
        for (const pid_t pid : left) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        for (const pid_t pid : left) waitpid(pid, nullptr, 0);
    }
}

// Each test's standard output and error, its processes' among them, caught
// in a file of its own while it runs, and kept in its results: as much as a
// report shows, and said to be cut past that.
class OutputInResults : public testing::EmptyTestEventListener {
    static constexpr std::size_t kept_bytes = 64 << 10;
    // Held by this process alone: no process a test starts inherits them.
    int output_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int error_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int caught_ = -1;

    static void flush()
    {
        std::cout.flush();
        static_cast<void>(std::fflush(nullptr));
    }
    void OnTestStart(const testing::TestInfo & /*test*/) override
    {
        flush();
        caught_ = memfd_create("test output", MFD_CLOEXEC);
        dup2(caught_, STDOUT_FILENO);
        dup2(caught_, STDERR_FILENO);
    }
    void OnTestEnd(const testing::TestInfo & /*test*/) override
    {
        flush();
        dup2(output_, STDOUT_FILENO);
        dup2(error_, STDERR_FILENO);
        std::string text(kept_bytes, '\0');
        const ssize_t got = pread(caught_, text.data(), text.size(), 0);
        text.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (lseek(caught_, 0, SEEK_END) > static_cast<off_t>(kept_bytes))
            text += "\n[the output is cut here, at 64 KiB]\n";
        close(caught_);
        testing::Test::RecordProperty("output", text);
    }
};

class TimeLimit : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &test) override
    {
        const std::string name = std::string(test.test_suite_name()) + "." + test.name();
        test_name_size = name.copy(test_name, sizeof test_name);
        arm(time_limit_seconds());
    }
    void OnTestEnd(const testing::TestInfo & /*test*/) override
    {
        arm(0);
        end_what_the_test_left();
    }
};

void install(int signal, void (*handler)(int), struct sigaction *earlier)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigaction(signal, &action, earlier);
}

// ctest runs each test as a process of its own, its name the filter: a
// structured report asked for in a folder (GTEST_OUTPUT=json:DIR/) is named
// by the test too, so that tests run at once never write one file. Set
// before GoogleTest starts, which opens the report then.
void name_the_report_by_the_test(int argc, char **argv)
{
    const std::string output = GTEST_FLAG_GET(output);
    if (!output.ends_with('/')) return;
    const std::string_view option = "--gtest_filter=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(option))
            GTEST_FLAG_SET(output, output + std::string(argument.substr(option.size())) + ".json");
    }
}

bool output_in_results(int argc, char **argv)
{
    return std::find(argv + 1, argv + argc, std::string_view("--output_in_results")) != argv + argc;
}

}  // namespace

int main(int argc, char **argv)
{
    // No process these tests start may trace this one or read its /proc
    // files, nor inherit a descriptor of its own: its results' among them.
    prctl(PR_SET_DUMPABLE, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    name_the_report_by_the_test(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const std::string words =
        " within " + std::to_string(time_limit_seconds()) + " s of processor time: a loop that never ends?";
    limit_in_words_size = words.copy(limit_in_words, sizeof limit_in_words);
    install(SIGPROF, stop_the_test, nullptr);
    install(SIGSEGV, name_the_dying_call, &earlier_segv);
    install(SIGBUS, name_the_dying_call, &earlier_bus);
    // Events at a test's end reach the listeners last added first: what the
    // test left is ended before its output is read.
    if (output_in_results(argc, argv))
        testing::UnitTest::GetInstance()->listeners().Append(new OutputInResults);
    testing::UnitTest::GetInstance()->listeners().Append(new TimeLimit);
    return RUN_ALL_TESTS();
}
