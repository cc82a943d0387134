/*
 * Runs a command with its standard output on a pipe and reads that to its end before waiting,
 * since a child blocked on a full pipe would never exit.
 */
#include "printed.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

Printed printed_by(std::vector<std::string> command)
{
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (std::string &word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    // The child's standard output, a dup2 copy, does not keep the close-on-exec flag.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Before the reading: while a write end is open here, read never reports the end.
    close(out[1]);
    Printed printed;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0)
        printed.out.append(chunk, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    // A failed spawn or a death by signal leaves the status -1.
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        printed.status = WEXITSTATUS(status);
    return printed;
}
