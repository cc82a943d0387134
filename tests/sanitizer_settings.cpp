// The sanitizers' settings for the program and the copy's process, which run
// with no environment of the tests' making. The leak check is off: the copy
// may call no allocator (its imports are checked), so the check could find
// nothing, and it would take 4 ms at every exit of the program.
// NOLINTBEGIN(bugprone-reserved-identifier): the name the runtime looks for.
extern "C" const char *__asan_default_options();

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}
// NOLINTEND(bugprone-reserved-identifier)
