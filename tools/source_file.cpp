// Reads a source file with the system's calls, which open a FIFO without
// blocking and tell a regular file from any other.
#include "tools/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace source_file {

Read first_bytes(const std::string &path, std::size_t most)
{
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return {.bytes = "", .error = std::strerror(errno)};
    Read read_so_far;
    struct stat status = {};
    // fstat asks about the descriptor already open, so the check and the reads concern the same
    // file. The error set here keeps the loop from reading, yet close is still reached.
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) read_so_far.error = "not a regular file";
    char chunk[4096];
    ssize_t got = 0;
    // The size is tested before each read, not after: with most 5000, a 9000-byte file gives 4096,
    // then 8192 bytes, and stops.
    while (read_so_far.error.empty() && read_so_far.bytes.size() < most &&
           (got = read(file, chunk, sizeof chunk)) > 0)
        read_so_far.bytes.append(chunk, static_cast<std::size_t>(got));
    // Taken before close, which may change errno. Bytes read before the failure stay in the
    // result.
    if (got < 0) read_so_far.error = std::strerror(errno);
    close(file);
    return read_so_far;
}

std::vector<std::string> lines_of(const std::string &path)
{
    const Read file = first_bytes(path, std::numeric_limits<std::size_t>::max());
    std::vector<std::string> lines;
    if (!file.error.empty()) return lines;
    for (std::size_t at = 0; at < file.bytes.size();) {
        // Without a final newline find gives npos, cut here to the size: "a\nb" and "a\nb\n" both
        // give two lines.
        const std::size_t end = std::min(file.bytes.find('\n', at), file.bytes.size());
        lines.push_back(file.bytes.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace source_file
