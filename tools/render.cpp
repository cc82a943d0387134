// Draws a picture for a terminal: a row's label in a column of its own, then
// its cells, then its note. A picture wider than a band is drawn in bands,
// one under the other, each with every row's label and its own ruler.
#include "tools/render.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

// The label column is this wide, wider where a label is: "mystrcpy writes
// dst " beside a bracket fits.
constexpr std::size_t least_label_width = 22;

// The most cells a line holds: wider rows are cut into bands this wide.
constexpr std::size_t band_width = 64;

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

// The cells of a band: from first, band_width of them or fewer.
struct Band {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
};

// Whether a row's note is written in a band: the last that holds a mark of
// the row, or the last band of all when none does.
bool holds_note(const rows::Row &row, Band band, std::size_t cells)
{
    const auto marked = std::ranges::find_if(
        row.cells.rbegin(), row.cells.rend(), [](const std::string &cell) { return cell != " "; });
    if (marked == row.cells.rend()) return band.last == cells;
    const auto last_mark = static_cast<std::size_t>(row.cells.rend() - marked - 1);
    return last_mark >= band.first && last_mark < band.last;
}

std::string line_of(const rows::Row &row, std::size_t label_width, Band band, std::size_t cells)
{
    if (heading(row)) return row.label + "\n";
    std::string line = row.label + std::string(label_width - width(row.label), ' ');
    for (std::size_t i = band.first; i < std::min(band.last, row.cells.size()); ++i) line += row.cells[i];
    if (!row.note.empty() && holds_note(row, band, cells)) line += "   " + row.note;
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

// The widest row's cells.
std::size_t cells_of(const std::vector<rows::Row> &rows)
{
    std::size_t cells = 0;
    for (const rows::Row &row : rows) cells = std::max(cells, row.cells.size());
    return cells;
}

}  // namespace

std::string render(const Picture &picture)
{
    std::string text = picture.heading + "\n\n";
    const std::size_t labels = label_width(picture.rows);
    const std::size_t cells = cells_of(picture.rows);
    for (std::size_t first = 0; first == 0 || first < cells; first += band_width) {
        const Band band{first, std::min(cells, first + band_width)};
        if (first > 0) text += "\n";
        for (const rows::Row &row : picture.rows) {
            const std::string line = line_of(row, labels, band, cells);
            // A row with nothing in this band, as a note drawn in another.
            if (line != "\n" || cells <= band_width) text += line;
        }
    }
    return text + "\n" + picture.sentences + "\n" + picture.legend + "\n";
}
