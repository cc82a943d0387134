// Compares the 1.cpp on disk with the bytes that the build kept of the one
// it compiled.
#include "tools/stale.hpp"

#include "tools/c_literal.hpp"
#include "tools/source_file.hpp"

namespace stale {

namespace {

// The word as a shell reads it back: as it stands, in single quotes, or as
// $'...' when it holds a byte that does not print.
std::string shell_word(std::string_view word)
{
    const std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./+,:=@%";
    if (!word.empty() && word.find_first_not_of(plain) == std::string_view::npos) return std::string(word);
    if (c_literal::holds_control(word)) {
        std::string literal = "$'";
        for (std::size_t i = 0; i < word.size(); ++i)
            literal += c_literal::piece(word[i], i + 1 < word.size() ? word[i + 1] : '\0', '\'');
        return literal + "'";
    }
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::optional<std::string> changed(const Source &source)
{
    // One byte more than the compiled file's tells a longer file apart.
    const source_file::Read on_disk =
        source_file::first_bytes(std::string(source.path), source.bytes.size() + 1);
    if (on_disk.error.empty() && on_disk.bytes == source.bytes) return std::nullopt;
    const std::string path = c_literal::printed(source.path);
    const std::string rebuild = "rebuild it: cmake --build " + shell_word(source.build);
    if (!on_disk.error.empty())
        return "cannot read " + path + " (" + on_disk.error + "), which explore was built from; " + rebuild;
    return path + " has changed since explore was built; " + rebuild;
}

}  // namespace stale
