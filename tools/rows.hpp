// The rows of a drawing, made from a scene: one column a byte, under a ruler
// of indices; and the legend of the marks that the rows use.
#pragma once

#include "tools/scene.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace rows {

struct Row {
    std::string label{};
    std::vector<std::string> cells{};  // one a column: a byte's glyph, a mark, or a space
    std::string note{};                // after the cells
    bool bytes = false;                // the cells are a buffer's bytes, not marks
};

// The indices drawn: every byte of every buffer, and every byte of the room
// that the call touched.
struct Columns {
    std::ptrdiff_t first = 0;
    std::ptrdiff_t last = 0;
};

Columns columns_of(const scene::Scene &scene);

// The ruler, each buffer's bytes before the call, the walk, and the bytes
// after. The walk: with steps, every access in order, runs of them folded
// into rows; without, the bytes each buffer had read, or for main's run a
// row for each buffer that each call touched.
std::vector<Row> rows_of(const scene::Scene &scene, bool steps);

// What the marks that the rows use stand for, in one line.
std::string legend(const std::vector<Row> &rows, const scene::Scene &scene, bool steps);

}  // namespace rows
