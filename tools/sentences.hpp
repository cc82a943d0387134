// What a drawing says in words, made from its scene: the call, how it ended
// and what it returned, and what it read and wrote.
#pragma once

#include "tools/scene.hpp"

#include <string>

namespace sentences {

// The call as C writes it, or main's run: "strip(s)".
std::string title(const scene::Scene &scene);

// Which build's code ran.
std::string build(const scene::Scene &scene);

// What the call returned, or where and why the tool stopped it; for main's
// run, also what it printed.
std::string outcome(const scene::Scene &scene);

// What the call read and wrote, buffer by buffer; for main's run, what each
// buffer is.
std::string summary(const scene::Scene &scene);

}  // namespace sentences
