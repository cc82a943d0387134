// Whether the 1.cpp that a traced copy was compiled from is still, byte for
// byte, the file on disk: a walk is drawn beside that file's lines, and
// those of an edited file would stand beside the old code's accesses.
#pragma once

#include "tools/compiled.hpp"

#include <optional>
#include <string>

namespace stale {

// Nothing when the file on disk is the one compiled; else a line that says
// it is not, and the command that rebuilds the copy.
std::optional<std::string> changed(const Source &source);

}  // namespace stale
