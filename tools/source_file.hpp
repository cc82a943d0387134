// A file of 1.cpp's source as it is on disk: read without blocking, should a
// FIFO stand in its place, and from a regular file alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace source_file {

// The first bytes of a file, or why it cannot be read.
struct Read {
    std::string bytes;
    std::string error;  // empty when read
};

// The file's first bytes, up to most and a chunk more.
Read first_bytes(const std::string &path, std::size_t most);

// The file's lines, without their line ends; none when it cannot be read.
std::vector<std::string> lines_of(const std::string &path);

}  // namespace source_file
