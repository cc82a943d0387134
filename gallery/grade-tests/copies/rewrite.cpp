// A learner's copy for gallery/test-grade: the same routines and program,
// rewritten with indexes where 1.cpp walks pointers.
#include <cstdint>
#include <cstdio>

extern "C" {

std::int32_t mystrlen(const char *s)
{
    std::int32_t n = 0;
    for (; s[n] != '\0'; n++) {
    }
    return n;
}

void mystrcpy(char *dst, const char *src)
{
    std::int32_t i = 0;
    // Testing after the copy carries the terminator over too, so an empty src still writes one
    // byte.
    do {
        dst[i] = src[i];
    } while (src[i++] != '\0');
}

char *mystrchr(const char *s, char c)
{
    // The loop ends at the terminator before comparing it, so searching for '\0' gives nullptr.
    for (std::int32_t i = 0; s[i] != '\0'; i++) {
        if (s[i] == c) return const_cast<char *>(s + i);
    }
    return nullptr;
}

char *strip(char *s)
{
    std::int32_t first = 0;
    while (s[first] == ' ') first++;
    // For "   key     " first is 3 and last falls from 11 to 6; for all spaces they start equal,
    // leaving an empty string.
    std::int32_t last = mystrlen(s);
    while (last > first && s[last - 1] == ' ') last--;
    s[last] = '\0';
    return s + first;
}

}  // extern "C"

static char *split(char *s, char separator)
{
    char *at = mystrchr(s, separator);
    if (!at) return s + mystrlen(s);
    at[0] = '\0';
    return at + 1;
}

int main()
{
    char line[30];
    char str1[100];
    mystrcpy(line, "   key     =        value    ");
    mystrcpy(str1, line);
    std::printf("str1 = %s\n", str1);
    std::printf("str1 length is %d\n", mystrlen(str1));
    // Must precede both strips: the cut at '=' ends line there, so strip(line) trims the key
    // alone.
    char *rest = split(line, '=');
    std::printf("'%s'\n", strip(line));
    std::printf("'%s'\n", strip(rest));
    // Flushing first brings out a failed write that buffering would hide.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("1: cannot write standard output");
        return 1;
    }
    return 0;
}
