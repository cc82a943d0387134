// Counts, lists and elements as a sentence says them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace words {

// "1 byte", "2 bytes", "2 accesses".
inline std::string plural(std::size_t count, std::string_view noun)
{
    const std::string_view ending = count == 1 ? "" : noun.ends_with("s") ? "es" : "s";
    return std::to_string(count) + " " + std::string(noun) + std::string(ending);
}

// Items as a sentence lists them: a, b and c.
inline std::string listed(const std::vector<std::string> &items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// A buffer's element as C names it: s[2], s[-1].
inline std::string element(std::string_view buffer, std::ptrdiff_t index)
{
    return std::string(buffer) + "[" + std::to_string(index) + "]";
}

// Indices, sorted and each once, as C writes them: s[0] to s[2], s[5] and s[7].
inline std::string ranges(std::string_view buffer, const std::vector<std::ptrdiff_t> &sorted)
{
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        parts.push_back(element(buffer, sorted[i]) + (j == i ? "" : " to " + element(buffer, sorted[j])));
        i = j + 1;
    }
    return listed(parts);
}

}  // namespace words
