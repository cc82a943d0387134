// Reading a scene: a buffer's bytes, and the bytes that accesses touched.
#include "tools/scene.hpp"

#include <algorithm>

namespace scene {

std::optional<char> byte_at(const Buffer &buffer, const Bytes &bytes, std::ptrdiff_t index)
{
    // With room before the buffer, first is negative: if first is -4, index -4 is bytes[0] and
    // index 0 is bytes[4].
    const std::ptrdiff_t at = index - buffer.first;
    if (at < 0 || at >= static_cast<std::ptrdiff_t>(bytes.size())) return std::nullopt;
    return bytes[static_cast<std::size_t>(at)];
}

std::size_t string_end(const Buffer &buffer, const Bytes &bytes)
{
    // Counting starts at index 0, so a zero byte in the room before the buffer never ends the
    // string.
    std::size_t end = 0;
    while (end < buffer.size && byte_at(buffer, bytes, static_cast<std::ptrdiff_t>(end)) != '\0') ++end;
    return end;
}

std::vector<std::ptrdiff_t> touched(const std::vector<Access> &accesses, std::size_t b, bool write)
{
    std::vector<std::ptrdiff_t> bytes;
    for (const Access &access : accesses)
        if (access.buffer == b && access.write == write) bytes.push_back(access.index);
    // std::unique drops only adjacent duplicates, so the sort must come first; read_rows also
    // binary-searches this order.
    std::ranges::sort(bytes);
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    return bytes;
}

}  // namespace scene
