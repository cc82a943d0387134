// A learner's copy for gallery/test-grade: mystrlen counts without moving on, forever.
// Four hand-written routines over NUL-terminated byte strings in caller-owned
// buffers, and a demonstration that copies, measures, splits and trims one line.
#include <cstdint>
#include <cstdio>
#include <type_traits>

extern "C" {

// s must be shorter than 2^31 bytes: the length is a signed 32-bit count.
std::int32_t mystrlen(const char *s)
{
    std::int32_t length = 0;
    while (*s != '\0') {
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
