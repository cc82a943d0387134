// Writes tools/page.html, which the build compiles in, with a walk in it.
#include "tools/page.hpp"

#include "tools/c_literal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

// page_template: tools/page.html, which the build makes into a string. Its
// script reads the walk from the element that holds the marker WALK_JSON.
#include "page.inc"

namespace {

// The path from the root, through the links it takes, or from the working
// folder when the file cannot be found.
std::string absolute(const std::string &path)
{
    std::error_code error;
    std::filesystem::path found = std::filesystem::canonical(path, error);
    if (error) found = std::filesystem::absolute(path, error).lexically_normal();
    return error ? path : found.string();
}

// The file:// URL of an absolute path, every byte but the letters, digits,
// '/' and "-._~" written as %XX, so that a browser reads back the same path.
std::string file_url(std::string_view path)
{
    const std::string_view kept = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/-._~";
    std::string url = "file://";
    for (const char c : path)
        url += kept.find(c) != std::string_view::npos ? std::string(1, c) : "%" + c_literal::hex(c);
    return url;
}

[[noreturn]] void not_written(const std::string &path, int error)
{
    throw PageNotWritten("cannot write the page to " + c_literal::printed(absolute(path)) + ": " +
                         std::strerror(error));
}

}  // namespace

std::string write_page(const std::string &path, const std::string &json)
{
    const std::string_view marker = "WALK_JSON";
    std::string page(page_template);
    page.replace(page.find(marker), marker.size(), json);
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) not_written(path, errno);
    const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
    const int write_error = errno;
    if (std::fclose(file) != 0) not_written(path, errno);
    if (!written) not_written(path, write_error);
    const std::string where = absolute(path);
    return "wrote the page to " + c_literal::printed(where) + "; open " + file_url(where) +
           " in a browser to step through it";
}
