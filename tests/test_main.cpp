// The tests' main: GoogleTest's, with a time limit on every test and a last
// word when a test dies. The routines of 1.cpp run in a process of their own
// (copy.hpp), which says how a call ended there; in the tests' own process, a
// call that loops forever, or faults, ends the test before any check can
// report, so the handlers write the call being made (check::calling_now) on
// standard error as one line:
//   died: a segmentation fault in CALL
//   stopped: CALL did not return within 2 s of processor time: a loop that never ends?
// and then, when explore can draw that call, "watch it: explore ARGUMENTS".
#include "check.hpp"

#include <gtest/gtest.h>

#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <csignal>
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

class TimeLimit : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &test) override
    {
        const std::string name = std::string(test.test_suite_name()) + "." + test.name();
        test_name_size = name.copy(test_name, sizeof test_name);
        arm(time_limit_seconds());
    }
    void OnTestEnd(const testing::TestInfo & /*test*/) override { arm(0); }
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

}  // namespace

int main(int argc, char **argv)
{
    // No process these tests start may trace this one or read its /proc
    // files, nor inherit a descriptor of its own: its results' among them.
    prctl(PR_SET_DUMPABLE, 0);
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    name_the_report_by_the_test(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const std::string words =
        " within " + std::to_string(time_limit_seconds()) + " s of processor time: a loop that never ends?";
    limit_in_words_size = words.copy(limit_in_words, sizeof limit_in_words);
    install(SIGPROF, stop_the_test, nullptr);
    install(SIGSEGV, name_the_dying_call, &earlier_segv);
    install(SIGBUS, name_the_dying_call, &earlier_bus);
    testing::UnitTest::GetInstance()->listeners().Append(new TimeLimit);
    return RUN_ALL_TESTS();
}
