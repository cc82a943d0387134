/*
 * Turns macros set by the build into constants other units link against; the header's extern
 * declarations must come first, since a namespace-scope const is otherwise local to its unit.
 */
#include "tested_tree.hpp"

namespace tested_tree {

namespace {

// Expands to comma-separated string literals, at least one, as an array cannot be empty; no null
// pointer is appended to end the list.
constexpr const char *runner_words[] = {RUNNER_COMMAND};
constexpr const char *program_words[] = {COMMAND};
constexpr const char *nm_words[] = {NM_COMMAND};

}  // namespace

const std::span<const char *const> runner_command = runner_words;
const std::span<const char *const> program_command = program_words;
const char *const program = PROGRAM;
const std::span<const char *const> nm_command = nm_words;
const bool nm_gives_lines = NM_GIVES_LINES;
const char *const corpus = CORPUS;
const char *const expected_output = EXPECTED_OUTPUT;
const char *const source = SOURCE;
const char *const program_object = PROGRAM_OBJECT;
const char *const copy_object = COPY_OBJECT;
const char *const iostream_alone = IOSTREAM_ALONE;
const bool sanitized = SANITIZED;

}  // namespace tested_tree
