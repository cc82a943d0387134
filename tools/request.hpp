// What the learner asked explore for, read from its command line: a routine
// of 1.cpp, or main's run, the arguments to call it with, and how to show it.
#pragma once

#include "tools/routine_table.hpp"

#include <string>
#include <vector>

struct Request {
    Routine routine = Routine::run;
    std::vector<char> string{};  // STRING's bytes and the terminator after them; empty for run
    char c = '\0';               // mystrchr's CHAR
    bool steps = false;          // every access in order, not each byte's reads
    bool release = false;        // the optimised build's code
    bool json = false;           // the scene as JSON, not drawn
    std::string html{};          // the file to write the walk's page to, or empty
};
