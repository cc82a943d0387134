// Draws a picture for a terminal: a row's label in a column of its own, then
// its cells, then its note.
#include "tools/render.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

// The label column is this wide, wider where a label is: "mystrcpy writes
// dst " beside a bracket fits.
constexpr std::size_t least_label_width = 22;

// The columns text takes on a terminal: one a character, however many bytes
// UTF-8 gives it.
std::size_t width(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xc0) != 0x80; }));
}

// A row with no cells and no note is a heading: its label alone.
bool heading(const rows::Row &row)
{
    return row.cells.empty() && row.note.empty();
}

// Wide enough for every label of a row that has cells, and a space after
// it, so that every row's cells stand under the same indices.
std::size_t label_width(const std::vector<rows::Row> &rows)
{
    std::size_t widest = least_label_width;
    for (const rows::Row &row : rows)
        if (!heading(row)) widest = std::max(widest, width(row.label) + 1);
    return widest;
}

std::string line_of(const rows::Row &row, std::size_t label_width)
{
    if (heading(row)) return row.label + "\n";
    std::string line = row.label + std::string(label_width - width(row.label), ' ');
    for (const std::string &cell : row.cells) line += cell;
    if (!row.note.empty()) line += "   " + row.note;
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

}  // namespace

std::string render(const Picture &picture)
{
    std::string text = picture.heading + "\n\n";
    const std::size_t labels = label_width(picture.rows);
    for (const rows::Row &row : picture.rows) text += line_of(row, labels);
    return text + "\n" + picture.sentences + "\n" + picture.legend + "\n";
}
