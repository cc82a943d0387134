// Draws a picture for a terminal: a row's label in a column of its own, then
// its cells, then its note.
#include "tools/render.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

// Wide enough for the longest label, "mystrcpy writes dst ", beside a bracket.
constexpr std::size_t label_width = 22;

// The columns text takes on a terminal: one a character, however many bytes
// UTF-8 gives it.
std::size_t width(std::string_view text)
{
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xc0) != 0x80; }));
}

// A row with no cells and no note is a heading: its label alone.
std::string line_of(const rows::Row &row)
{
    if (row.cells.empty() && row.note.empty()) return row.label + "\n";
    std::string line =
        row.label + std::string(label_width - std::min(label_width - 1, width(row.label)), ' ');
    for (const std::string &cell : row.cells) line += cell;
    if (!row.note.empty()) line += "   " + row.note;
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

}  // namespace

std::string render(const Picture &picture)
{
    std::string text = picture.heading + "\n\n";
    for (const rows::Row &row : picture.rows) text += line_of(row);
    return text + "\n" + picture.sentences + "\n" + picture.legend + "\n";
}
