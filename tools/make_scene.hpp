// The scene of an observed walk: a routine's call, or main's run.
#pragma once

#include "tools/compiled.hpp"
#include "tools/observation.hpp"
#include "tools/request.hpp"
#include "tools/scene.hpp"

namespace scene {

Scene of_call(const Request &request, const Observation &seen);

// compiled is the copy that ran: its debug information names main's variables.
Scene of_run(const Request &request, const Observation &seen, const Compiled &compiled);

// What both share: the request, how the walk ended, what the call returned,
// and the listing of the functions that made accesses, once accesses are set.
Scene started(const Request &request, const Observation &seen);
Access access_of(const trace::Access &access);
void list_source(Scene &scene);

}  // namespace scene
