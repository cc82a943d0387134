/*
 * Turns macros into constants that other files can link to, because the header declares them
 * extern first.
 */
#include "tested_tree.hpp"

namespace tested_tree {

namespace {

constexpr const char *runner_words[] = {RUNNER_COMMAND};
constexpr const char *program_words[] = {COMMAND};

}  // namespace

// A span owns nothing: the arrays above must keep static storage.
const std::span<const char *const> runner_command = runner_words;
const std::span<const char *const> program_command = program_words;
const char *const program = PROGRAM;
const char *const nm = NM;
const char *const corpus = CORPUS;
const char *const expected_output = EXPECTED_OUTPUT;

}  // namespace tested_tree
