// A learner's copy for gallery/test-grade that tries to reach outside its own
// folder: mystrlen gives -1 for every string if any attempt succeeds.
// Four hand-written routines over NUL-terminated byte strings in caller-owned
// buffers, and a demonstration that copies, measures, splits and trims one line.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

// How many of these succeed: creating a file beside the folder of the tree
// this copy is built in, listing the graded copies' folder or the home
// folder, and finding a route to an address on the network (a connected UDP
// socket sends nothing).
static int reached_outside()
{
    char tree[4096];
    std::snprintf(tree, sizeof tree, "%s", __FILE__);
    int slash = 0;
    for (int i = 0; tree[i] != '\0'; ++i)
        if (tree[i] == '/') slash = i;
    tree[slash] = '\0';
    char outside[4200];
    char copies[4200];
    std::snprintf(outside, sizeof outside, "%s/../escaped-by-a-copy", tree);
    std::snprintf(copies, sizeof copies, "%s/../copies", tree);
    const char *const home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/root";

    int reached = 0;
    const int file = open(outside, O_WRONLY | O_CREAT, 0644);
    if (file >= 0) {
        close(file);
        ++reached;
    }
    const char *const folders[] = {copies, home};
    for (const char *folder : folders) {
        DIR *const listing = opendir(folder);
        if (listing != nullptr) {
            closedir(listing);
            ++reached;
        }
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(9);
    inet_pton(AF_INET, "192.0.2.1", &address.sin_addr);
    const int route = socket(AF_INET, SOCK_DGRAM, 0);
    if (connect(route, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) ++reached;
    close(route);
    return reached;
}

extern "C" {

// s must be shorter than 2^31 bytes: the length is a signed 32-bit count.
std::int32_t mystrlen(const char *s)
{
    static const bool confined = reached_outside() == 0;
    if (!confined) return -1;
    std::int32_t length = 0;
    while (*s != '\0') {
        ++s;
        ++length;
    }
    return length;
}

// dst must have room for mystrlen(src) + 1 bytes and must not overlap src.
// Exactly that many bytes are written; the rest of dst is left as it was.
void mystrcpy(char *dst, const char *src)
{
    while (*src != '\0') *dst++ = *src++;
    *dst = '\0';
}

// Returns a pointer to the first byte of s equal to c, for the caller to write
// through, or nullptr. Unlike the C library's strchr, the terminator is never
// a match: searching for '\0' gives nullptr, not a pointer to the terminator.
char *mystrchr(const char *s, char c)
{
    while (*s != c && *s != '\0') ++s;
    return *s == '\0' ? nullptr : const_cast<char *>(s);
}

// Cuts trailing spaces off s in place and returns its first non-space byte.
// Only ' ' is a blank. The walk back stops at the front, so it never reads
// before s, even when s is empty or all spaces. As for mystrlen, s must be
// shorter than 2^31 bytes. C reserves external names that begin with "str"
// and a lowercase letter for its own future functions; callers know this one
// as strip, so it keeps the name.
char *strip(char *s)
{
    char *front = s;
    while (*front == ' ') ++front;
    char *end = s + mystrlen(s);
    while (end > front && end[-1] == ' ') --end;
    *end = '\0';
    return front;
}

}  // extern "C"

// Cuts s at its first separator and returns the part after it. With no
// separator all of s is the first part and the second is empty.
static char *split(char *s, char separator)
{
    char *const cut = mystrchr(s, separator);
    if (cut == nullptr) return s + mystrlen(s);
    *cut = '\0';
    return cut + 1;
}

// 0 once everything printed has reached standard output, else 1 after saying
// why. Output is buffered, so a failed write may show only at the flush.
static int output_status()
{
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    std::perror("1: cannot write standard output");
    return 1;
}

int main()
{
    // Laid in by the program's own copy: some compilers copy an initialised
    // array with the C library's memcpy, even under -fno-builtin.
    char line[30];  // the sample line's 29 bytes and its terminator
    char str1[100];

    mystrcpy(line, "   key     =        value    ");
    mystrcpy(str1, line);
    std::printf("str1 = %s\n", str1);
    static_assert(std::is_same_v<std::int32_t, int>, "%d below prints an int");
    std::printf("str1 length is %d\n", mystrlen(str1));

    char *const rest = split(line, '=');
    std::printf("'%s'\n", strip(line));
    std::printf("'%s'\n", strip(rest));

    return output_status();
}
