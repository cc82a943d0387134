// Writes tools/page.html, which the build compiles in, with a walk in it.
#include "tools/page.hpp"

#include "tools/c_literal.hpp"
#include "tools/request.hpp"

#include <cstdio>
#include <string_view>

// page_template: tools/page.html, which the build makes into a string. Its
// script reads the walk from the element that holds the marker WALK_JSON.
#include "page.inc"

void write_page(const std::string &path, const std::string &json)
{
    const std::string_view marker = "WALK_JSON";
    std::string page(page_template);
    page.replace(page.find(marker), marker.size(), json);
    std::FILE *file = std::fopen(path.c_str(), "w");
    const bool written = file != nullptr && std::fputs(page.c_str(), file) >= 0;
    if (file == nullptr || std::fclose(file) != 0 || !written)
        throw Refused("cannot write the page to " + c_literal::quoted(path));
}
