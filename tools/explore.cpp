// The explore tool: one routine of 1.cpp, compiled in as the tests compile it,
// run on a string of the learner's, and its buffer drawn one column a byte.
#include "tools/explore.hpp"

#include "tools/c_literal.hpp"

#include "1.cpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Room for the label and 50 bytes and their terminator in 80 columns.
constexpr std::size_t longest = 50;
constexpr std::size_t label_width = 22;

const char *const usage =
    "usage: explore mystrlen|mystrcpy|strip|split STRING, explore mystrchr STRING CHAR, or explore run\n"
    "       STRING and CHAR may hold the escapes \\0 \\t \\n \\\\ and \\xHH\n";

// Arguments that cannot be drawn; what() says why.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Bytes = std::vector<char>;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of text, its escapes turned into the bytes they stand for.
Bytes decode(std::string_view text)
{
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(text[i]);
            continue;
        }
        const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        if (kind == '0')
            bytes.push_back('\0');
        else if (kind == 't')
            bytes.push_back('\t');
        else if (kind == 'n')
            bytes.push_back('\n');
        else if (kind == '\\')
            bytes.push_back('\\');
        else if (kind == 'x') {
            const int high = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            const int low = i + 3 < text.size() ? hex_digit(text[i + 3]) : -1;
            if (high < 0 || low < 0)
                throw Refused("\\x needs two hex digits, as in \\x41 or \\xff: " +
                              std::string(text.substr(i, 4)));
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (kind == '\0') {
            throw Refused("a lone \\ at the end: write \\\\ for a backslash");
        } else {
            throw Refused(std::string("unknown escape \\") + kind);
        }
        ++i;
    }
    return bytes;
}

// A string argument and the terminator after it, as a C string literal lays it.
Bytes string_argument(std::string_view text)
{
    Bytes bytes = decode(text);
    if (bytes.size() > longest)
        throw Refused("the string is " + std::to_string(bytes.size()) + " bytes; explore draws at most " +
                      std::to_string(longest));
    bytes.push_back('\0');
    return bytes;
}

char char_argument(std::string_view text)
{
    const Bytes bytes = decode(text);
    if (bytes.size() != 1)
        throw Refused("CHAR must be one byte, as in = or \\xff; '" + std::string(text) + "' is " +
                      std::to_string(bytes.size()) + " bytes");
    return bytes.front();
}

bool prints(char byte)
{
    return byte > ' ' && byte < '\x7f';
}

std::string label(std::string_view text)
{
    std::string line(text);
    line.resize(label_width, ' ');
    return line;
}

// One column a byte: a space as ·, the terminator as ␀, a byte that does not
// print as ¤ (named in hex by notes()), a marker byte as ░.
std::string row(std::string_view name, const Bytes &bytes, char marker = '\0')
{
    std::string line = label(name);
    for (const char byte : bytes) {
        if (byte == marker && marker != '\0')
            line += "░";
        else if (byte == ' ')
            line += "·";
        else if (byte == '\0')
            line += "␀";
        else if (prints(byte))
            line += byte;
        else
            line += "¤";
    }
    return line;
}

std::string indices(std::size_t count)
{
    std::string tens = label("index");
    std::string units = label("");
    for (std::size_t i = 0; i < count; ++i) {
        tens += i % 10 == 0 ? static_cast<char>('0' + i / 10 % 10) : ' ';
        units += static_cast<char>('0' + i % 10);
    }
    tens.erase(tens.find_last_not_of(' ') + 1);
    return tens + "\n" + units + "\n";
}

// A row of marks under the bytes from first to last, and a note after them.
std::string marks(std::size_t first, std::size_t last, char mark, std::size_t width, std::string_view note)
{
    std::string line = label("") + std::string(first, ' ') + std::string(last - first + 1, mark);
    return line + std::string(width - last - 1, ' ') + "   " + std::string(note) + "\n";
}

// A ^ under the byte at index at of a buffer of width bytes, and a note.
std::string pointer_row(std::ptrdiff_t at, std::size_t width, std::string_view note)
{
    const auto index = static_cast<std::size_t>(at);
    return marks(index, index, '^', width, note);
}

std::size_t end_of_string(const Bytes &bytes)
{
    return static_cast<std::size_t>(std::ranges::find(bytes, '\0') - bytes.begin());
}

// The marks under a string's bytes past its first terminator, if it has any.
std::string past_the_end(const Bytes &bytes)
{
    const std::size_t end = end_of_string(bytes);
    if (end + 1 == bytes.size()) return "";
    return marks(
        end + 1, bytes.size() - 1, '~', bytes.size(), "past the end: still in the buffer, not in the string");
}

// The hex names of the bytes drawn as ¤.
std::string notes(const Bytes &bytes)
{
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == ' ' || bytes[i] == '\0' || prints(bytes[i])) continue;
        line += (line.empty() ? "¤ at " : ", at ") + std::to_string(i) + " is the byte 0x" +
                c_literal::hex(bytes[i]);
        const std::string escape = c_literal::byte(bytes[i], '\'');
        if (escape.size() == 2) line += " (" + escape + ")";
    }
    return line.empty() ? "" : line + "\n";
}

// What the marks of the drawing stand for, those it uses.
std::string legend(std::string_view drawing)
{
    const std::string_view entries[][2] = {
        {"·", "a space"},
        {"␀", "the terminator, the byte 0 (not the character '0')"},
        {"¤", "a byte that does not print"},
        {"░", "a marker byte, not written"},
    };
    std::string line;
    for (const auto &[mark, meaning] : entries) {
        if (drawing.find(mark) == std::string_view::npos) continue;
        line += (line.empty() ? "legend: " : "; ") + std::string(mark) + " " + std::string(meaning);
    }
    return line + "\n";
}

std::string with_legend(const std::string &drawing)
{
    return drawing + "\n" + legend(drawing);
}

std::string offset(std::string_view name, std::ptrdiff_t by)
{
    return std::string(name) + " + " + std::to_string(by);
}

std::string draw_mystrlen(const Bytes &s)
{
    const std::int32_t length = mystrlen(s.data());
    return with_legend("mystrlen(s) counts the bytes before the first terminator.\n\n" + indices(s.size()) +
                       row("s", s) + "\n" + past_the_end(s) + notes(s) + "\nmystrlen(s) returns " +
                       std::to_string(length) + "\n");
}

// A byte value that src does not hold, to fill the destination with.
char marker_for(const Bytes &src)
{
    char marker = '\x7f';
    while (std::ranges::find(src, marker) != src.end()) --marker;
    return marker;
}

std::string draw_mystrcpy(const Bytes &src)
{
    const char marker = marker_for(src);
    Bytes dst(src.size() + 2, marker);
    const std::string before = row("dst before", dst, marker);
    mystrcpy(dst.data(), src.data());
    const auto bytes_written = std::ranges::count_if(dst, [marker](char byte) { return byte != marker; });
    const std::size_t length = end_of_string(src);
    return with_legend("mystrcpy(dst, src) copies src and its terminator into dst.\n\n" +
                       indices(dst.size()) + row("src", src) + "\n" + past_the_end(src) + before + "\n" +
                       row("dst after", dst, marker) + "   " + std::to_string(bytes_written) +
                       " bytes written: the length, " + std::to_string(length) +
                       ", and 1 for the terminator\n" + notes(src));
}

std::string signedness(char c)
{
    if (static_cast<unsigned char>(c) < 0x80) return "";
    const char *const kind = std::numeric_limits<char>::is_signed ? "signed" : "unsigned";
    return "As a plain char it is " + std::to_string(int{c}) + " here, because char is " + kind +
           " on this machine.\nmystrchr compares a char with a char, so the byte 0x" + c_literal::hex(c) +
           " still matches it.\n";
}

std::string draw_mystrchr(const Bytes &s, char c)
{
    const char *const found = mystrchr(s.data(), c);
    std::string result;
    if (found != nullptr) {
        result = pointer_row(found - s.data(), s.size(), "mystrchr returns " + offset("s", found - s.data()));
    } else if (c == '\0') {
        result = "\nmystrchr returns nullptr: the terminator never matches, so a search for the byte 0\n"
                 "finds nothing (the C library's strchr would return a pointer to the terminator).\n";
    } else {
        result = "\nmystrchr returns nullptr: no byte before the first terminator is " +
                 c_literal::character(c) + ".\n";
    }
    return with_legend("mystrchr(s, c) finds the first byte of s equal to c, before the terminator.\nc is " +
                       c_literal::character(c) + ", the byte 0x" + c_literal::hex(c) + ".\n" + signedness(c) +
                       "\n" + indices(s.size()) + row("s", s) + "\n" + past_the_end(s) + result + notes(s));
}

// Where before and after differ: the one byte a routine wrote, or nothing.
std::string one_byte_written(const Bytes &before, const Bytes &after, std::string_view over_nothing)
{
    const auto [was, is] = std::ranges::mismatch(before, after);
    if (was == before.end()) return std::string(over_nothing);
    const std::ptrdiff_t at = was - before.begin();
    return "It wrote one byte: a terminator at " + std::to_string(at) + ", where " +
           c_literal::character(*was) + " was.\n";
}

// What a routine that writes into s did: s before and after, where its result
// points and what it reads, and the one byte it wrote, or over_nothing.
std::string before_and_after(const Bytes &before,
                             const Bytes &after,
                             std::ptrdiff_t result_at,
                             std::string_view result_note,
                             std::string_view over_nothing)
{
    return indices(after.size()) + row("s before", before) + "\n" + past_the_end(before) +
           row("s after", after) + "\n" + pointer_row(result_at, after.size(), result_note) +
           one_byte_written(before, after, over_nothing) + notes(before);
}

std::string draw_strip(Bytes s)
{
    const Bytes before = s;
    const char *const result = strip(s.data());
    const std::string over_terminator = "It wrote one byte: a terminator at " +
                                        std::to_string(end_of_string(before)) +
                                        ", over the terminator already there.\n";
    return with_legend(
        "strip(s) cuts the trailing spaces off s in place and returns its first non-space byte.\n\n" +
        before_and_after(before,
                         s,
                         result - s.data(),
                         "strip returns " + offset("s", result - s.data()) + ", which reads " +
                             c_literal::string(result),
                         over_terminator));
}

std::string draw_split(Bytes s)
{
    const Bytes before = s;
    const char *const rest = split(s.data(), '=');
    return with_legend("split(s, '=') cuts s at its first \"=\" and returns the part after it.\n\n" +
                       before_and_after(before,
                                        s,
                                        rest - s.data(),
                                        "split returns " + offset("s", rest - s.data()) + ", which reads " +
                                            c_literal::string(rest) + "; s reads " +
                                            c_literal::string(s.data()),
                                        "s holds no \"=\" before its terminator: nothing was written.\n"));
}

// The program's own run, each step drawn after it as a row of line.
std::string draw_run()
{
    char line[30];
    char str1[100];
    const auto as_bytes = [](const char *buffer) { return Bytes(buffer, buffer + sizeof line); };
    const auto note = [&line](std::string_view text, const char *result) {
        return "   " + std::string(text) + offset("line", result - line) + " reads " +
               c_literal::string(result);
    };

    mystrcpy(line, "   key     =        value    ");
    mystrcpy(str1, line);
    std::string drawing = indices(sizeof line) + row("line, as laid in", as_bytes(line)) + "\n";
    char *const rest = split(line, '=');
    drawing += row("after split", as_bytes(line)) + "   the \"=\" at " + std::to_string(rest - line - 1) +
               " becomes ␀; rest = " + offset("line", rest - line) + "\n";
    const char *const key = strip(line);
    drawing += row("after strip(line)", as_bytes(line)) +
               note("␀ at " + std::to_string(mystrlen(line)) + "; result ", key) + "\n";
    const char *const value = strip(rest);
    drawing += row("after strip(rest)", as_bytes(line)) +
               note("␀ at " + std::to_string(rest - line + mystrlen(rest)) + "; result ", value) + "\n";
    drawing += row("str1", as_bytes(str1)) + "   copied before the split, so it keeps the whole line\n";
    return with_legend(drawing);
}

void expect_arguments(const std::vector<std::string_view> &arguments,
                      std::size_t wanted,
                      std::string_view what)
{
    if (arguments.size() - 1 < wanted)
        throw Refused(std::string(arguments[0]) + " needs " + std::string(what));
    if (arguments.size() - 1 > wanted)
        throw Refused("too many arguments: " + std::string(arguments[0]) + " takes " + std::string(what));
}

std::string draw(const std::vector<std::string_view> &arguments)
{
    if (arguments.empty()) throw Refused("no routine given");
    const std::string_view routine = arguments[0];
    if (routine == "run") {
        expect_arguments(arguments, 0, "no arguments");
        return draw_run();
    }
    if (routine == "mystrchr") {
        expect_arguments(arguments, 2, "a STRING and a CHAR");
        return draw_mystrchr(string_argument(arguments[1]), char_argument(arguments[2]));
    }
    if (routine != "mystrlen" && routine != "mystrcpy" && routine != "strip" && routine != "split")
        throw Refused("unknown routine " + std::string(routine));
    expect_arguments(arguments, 1, "one STRING");
    const Bytes s = string_argument(arguments[1]);
    if (routine == "mystrlen") return draw_mystrlen(s);
    if (routine == "mystrcpy") return draw_mystrcpy(s);
    if (routine == "strip") return draw_strip(s);
    return draw_split(s);
}

}  // namespace

Drawing explore(const std::vector<std::string_view> &arguments)
{
    try {
        return {.out = draw(arguments), .err = "", .status = 0};
    } catch (const Refused &refused) {
        return {.out = "", .err = std::string("explore: ") + refused.what() + "\n" + usage, .status = 2};
    }
}
