// The routines never touch a byte outside the string they are given: each
// string is laid against an unreadable page, so a stray access faults.
#include "1.cpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t longest = 256;

// One readable and writable page between two unreadable ones.
class GuardedPage {
public:
    GuardedPage()
    {
        // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes no file, and -1 says so
        void *const mapping = mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) throw std::runtime_error("mmap failed");
        mapping_ = static_cast<char *>(mapping);
        if (mprotect(mapping_ + size_, size_, PROT_READ | PROT_WRITE) != 0)
            throw std::runtime_error("mprotect failed");
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;
    ~GuardedPage() { munmap(mapping_, 3 * size_); }

    // Room for `bytes` bytes whose last byte is the last readable one.
    char *room_at_end(std::size_t bytes) const { return mapping_ + 2 * size_ - bytes; }

    // text and its terminator, the terminator being the last readable byte.
    char *at_end(std::string_view text) const { return copy(text, room_at_end(text.size() + 1)); }

    // text and its terminator, text starting at the first readable byte.
    char *at_start(std::string_view text) const { return copy(text, mapping_ + size_); }

private:
    static char *copy(std::string_view text, char *to)
    {
        text.copy(to, text.size());
        to[text.size()] = '\0';
        return to;
    }

    const std::size_t size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char *mapping_ = nullptr;
};

// Bytes 1 to 255 in turn, so every non-zero byte value occurs, '#' included.
std::string every_byte(std::size_t length)
{
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(1 + i % 255);
    return text;
}

std::string without(std::string text, char unwanted)
{
    std::replace(text.begin(), text.end(), unwanted, '.');
    return text;
}

// As the length grows, the start of a string laid against the page end moves
// through every offset from an aligned address, 0 to 15 included.
TEST(GuardPage, MystrlenReadsNothingPastTheTerminator)
{
    const GuardedPage page;
    for (std::size_t length = 0; length <= longest; ++length) {
        EXPECT_EQ(static_cast<std::size_t>(mystrlen(page.at_end(every_byte(length)))), length);
    }
}

TEST(GuardPage, MystrcpyWritesNothingPastTheTerminator)
{
    const GuardedPage source_page;
    const GuardedPage destination_page;
    for (std::size_t length = 0; length <= longest; ++length) {
        const std::string text = every_byte(length);
        char *const destination = destination_page.room_at_end(length + 1);
        mystrcpy(destination, source_page.at_end(text));
        EXPECT_EQ(std::string_view(destination, length + 1), std::string_view(text.c_str(), length + 1));
    }
}

TEST(GuardPage, MystrchrReadsNothingPastTheTerminator)
{
    const GuardedPage page;
    for (std::size_t length = 0; length <= longest; ++length) {
        std::string text = without(every_byte(length), '#');
        const char *const at = page.at_end(text);
        EXPECT_EQ(mystrchr(at, '#'), nullptr) << length;
        EXPECT_EQ(mystrchr(at, '\0'), nullptr) << length;
        if (length == 0) continue;
        text.back() = '#';
        EXPECT_EQ(mystrchr(page.at_end(text), '#'), at + length - 1) << length;
    }
}

TEST(GuardPage, StripTouchesNothingOutsideItsArgument)
{
    const GuardedPage page;
    for (std::size_t length = 0; length <= longest; ++length) {
        struct Case {
            std::string text;
            std::size_t front;
            std::string stripped;
        };
        const std::string blanks(length, ' ');
        const Case cases[] = {
            {blanks, length, ""},
            {"x" + blanks, 0, "x"},
            {blanks + "x", length, "x"},
            {blanks + "x" + blanks, length, "x"},
        };
        for (const Case &c : cases) {
            for (char *const argument : {page.at_start(c.text), page.at_end(c.text)}) {
                const char *const result = strip(argument);
                EXPECT_EQ(result, argument + c.front) << length;
                EXPECT_EQ(std::string(result), c.stripped) << length;
            }
        }
    }
}

}  // namespace
