// A scene as JSON, for the page and for other tools: see CONTRIBUTING.md.
#pragma once

#include "tools/scene.hpp"

#include <string>

std::string json_of(const scene::Scene &scene);
