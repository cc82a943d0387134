// What a tool the checks run (nm, say) writes on standard output, read
// whole; it runs with no limit of the checks' own, and its errors go where
// the checks' own do.
#pragma once

#include <string>
#include <vector>

struct Printed {
    std::string out;
    int status = -1;  // its exit status, if it exited
};

// What command, its first word a full path, writes on standard output.
Printed printed_by(std::vector<std::string> command);
