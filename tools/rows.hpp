// The rows of a drawing, made from a scene: one column a byte, under a ruler
// of indices; each byte's glyph; and the legend of the marks that the rows
// use, or that the page draws.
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

// Where a byte is drawn: one that does not print is ¤ in a terminal, and its
// value in hex on the page, whose cells have room for two digits.
enum class Medium { terminal, page };

// A byte's glyph, one column a byte: a space as ·, the terminator as ␀, the
// tool's filler as ░, a byte that prints as itself.
std::string glyph(char byte, char filler, Medium medium);

// The ruler, each buffer's bytes before the call, the walk, and the bytes
// after. The walk: with steps, every access in order, runs of them folded
// into rows; without, the bytes each buffer had read, or for main's run a
// row for each buffer that each call touched.
std::vector<Row> rows_of(const scene::Scene &scene, bool steps);

// What the marks that the rows use stand for, in one line.
std::string legend(const std::vector<Row> &rows, const scene::Scene &scene, bool steps);

// What the page's marks stand for, each that it draws at some step: the
// glyphs of the bytes before, written and after, the stripes past a
// terminator, the marks past a variable's end, the arrows and the marks
// under the lit byte.
std::vector<std::string> page_legend(const scene::Scene &scene);

}  // namespace rows
