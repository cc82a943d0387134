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
// The program itself, for nm to list what it imports, and that nm with the
// options it always takes; whether it places each symbol at a line of the
// source (GNU nm's -l; llvm-nm's cannot).
extern const char *const program;
extern const std::span<const char *const> nm_command;
extern const bool nm_gives_lines;
// The fuzzer's inputs, and the four lines the program prints.
extern const char *const corpus;
extern const char *const expected_output;
// The tree's 1.cpp; the objects it was compiled into, the program's and the
// copy's process's; one of a unit that includes <iostream> alone, compiled as
// the program is; and whether the sanitizers instrument them.
extern const char *const source;
extern const char *const program_object;
extern const char *const copy_object;
extern const char *const iostream_alone;
extern const bool sanitized;

}  // namespace tested_tree
