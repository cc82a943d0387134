// Where the checks find what they test: the copy's process, the program and
// the files of the tree they were built in. tests/tested_tree.cpp holds them,
// compiled in each tree; the rest of the checks names no path of the tree,
// so one build of it serves every tree of the same compiler and processor.
#pragma once

#include <span>

namespace tested_tree {

// The command lines that start the copy's process and the program: the
// emulator's words first, if the build has one. The emulator is a full path,
// as execve needs.
extern const std::span<const char *const> runner_command;
extern const std::span<const char *const> program_command;
// The program itself, for nm to list what it imports, and that nm.
extern const char *const program;
extern const char *const nm;
// The fuzzer's inputs, and the four lines the program prints.
extern const char *const corpus;
extern const char *const expected_output;

}  // namespace tested_tree
