// Routines of 1.cpp, built as the plain build builds them, without any trace,
// on strings given as arguments: for valgrind's lackey to record every byte
// access they make, against explore's trace of the same calls.
//   plain_walk mystrlen|mystrcpy|mystrchr|strip STRING [ROUTINE STRING]...
// The routines are linked in from 1.cpp's own object, unoptimised.
// Prints, for each call, the addresses of the buffers it laid out, each in a
// page of its own: the string, and after it the destination of mystrcpy. The string reaches its buffer
// through a pipe, so that the kernel writes it, and no access of this program's but the routine's own touches
// the buffers.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

extern "C" {
std::int32_t mystrlen(const char *s);
void mystrcpy(char *dst, const char *src);
char *mystrchr(const char *s, char c);
char *strip(char *s);
}

// Lays text out through a pipe and calls the routine on it; false when it cannot.
bool call(std::string_view routine, const char *text)
{
    const std::size_t size = std::strlen(text) + 1;
    int through[2];
    // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes no file, and -1 says so
    void *const page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (size > 1024 || page == MAP_FAILED || pipe(through) != 0) return false;
    char *const s = static_cast<char *>(page) + 1024;
    char *const dst = s + 2048;
    if (write(through[1], text, size) != static_cast<ssize_t>(size) ||
        read(through[0], s, size) != static_cast<ssize_t>(size))
        return false;
    std::printf("%p %p\n", static_cast<void *>(s), static_cast<void *>(dst));
    if (routine == "mystrlen") static_cast<void>(mystrlen(s));
    if (routine == "mystrcpy") mystrcpy(dst, s);
    if (routine == "mystrchr") static_cast<void>(mystrchr(s, '='));
    if (routine == "strip") static_cast<void>(strip(s));
    return true;
}

int main(int argc, char **argv)
{
    if (argc % 2 != 1) return 2;
    for (int i = 1; i < argc; i += 2)
        if (!call(argv[i], argv[i + 1])) return 1;
    return 0;
}
