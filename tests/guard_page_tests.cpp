// The routines never touch a byte outside the string they are given: each
// string is laid against an unreadable page, so a stray access faults.
#include "routines.hpp"

#include "check.hpp"
#include "readable.hpp"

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

// A stray access kills the test before any check can report, so each case
// is named first (check::Calling): the tests' main writes the name of a call
// that faults.
std::string in(std::string_view call, std::string_view where)
{
    return std::string(call) + " (" + std::string(where) + ")";
}

constexpr std::string_view at_page_end = "the string ending at the last readable byte of a page";
constexpr std::string_view at_page_start = "the string starting at the first readable byte of a page";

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
        const std::string text = every_byte(length);
        const check::Calling calling(in("mystrlen(" + readable::literal(text) + ")", at_page_end),
                                     check::explore_arguments("mystrlen", text));
        check::equal(
            "the length mystrlen returned", static_cast<std::size_t>(mystrlen(page.at_end(text))), length);
    }
}

TEST(GuardPage, MystrcpyWritesNothingPastTheTerminator)
{
    const GuardedPage source_page;
    const GuardedPage destination_page;
    for (std::size_t length = 0; length <= longest; ++length) {
        const std::string text = every_byte(length);
        const check::Calling calling(
            in("mystrcpy(destination, " + readable::literal(text) + ")",
               "the destination of length + 1 bytes ending at the last writable byte"),
            check::explore_arguments("mystrcpy", text));
        char *const destination = destination_page.room_at_end(length + 1);
        mystrcpy(destination, source_page.at_end(text));
        check::equal("the destination's length + 1 bytes",
                     std::string_view(destination, length + 1),
                     std::string_view(text.c_str(), length + 1));
    }
}

TEST(GuardPage, MystrchrReadsNothingPastTheTerminator)
{
    const GuardedPage page;
    for (std::size_t length = 0; length <= longest; ++length) {
        std::string text = without(every_byte(length), '#');
        const char *const at = page.at_end(text);
        for (const char wanted : {'#', '\0'}) {
            const check::Calling calling(
                in("mystrchr(" + readable::literal(text) + ", " + readable::literal(wanted) + ")",
                   at_page_end),
                check::explore_arguments("mystrchr", text, check::explore_character(wanted)));
            check::equal("the index of the byte found, -1 for nullptr",
                         readable::index(mystrchr(at, wanted), at),
                         std::ptrdiff_t{-1});
        }
        if (length == 0) continue;
        text.back() = '#';
        const check::Calling calling(in("mystrchr(" + readable::literal(text) + ", '#')", at_page_end),
                                     check::explore_arguments("mystrchr", text, "#"));
        const char *const with_match = page.at_end(text);
        check::equal("the index of the byte found, -1 for nullptr",
                     readable::index(mystrchr(with_match, '#'), with_match),
                     static_cast<std::ptrdiff_t>(length) - 1);
    }
}

TEST(GuardPage, StripTouchesNothingOutsideItsArgument)
{
    const GuardedPage page;
    for (std::size_t length = 0; length <= longest; ++length) {
        struct Case {
            std::string text;
            std::ptrdiff_t front;
            std::string stripped;
        };
        const std::string blanks(length, ' ');
        const auto after_blanks = static_cast<std::ptrdiff_t>(length);
        const Case cases[] = {
            {blanks, after_blanks, ""},
            {"x" + blanks, 0, "x"},
            {blanks + "x", after_blanks, "x"},
            {blanks + "x" + blanks, after_blanks, "x"},
        };
        for (const Case &c : cases) {
            for (const std::string_view where : {at_page_start, at_page_end}) {
                const check::Calling calling(in("strip(" + readable::literal(c.text) + ")", where),
                                             check::explore_arguments("strip", c.text));
                char *const argument = where == at_page_start ? page.at_start(c.text) : page.at_end(c.text);
                const char *const result = strip(argument);
                check::equal("the index of the byte strip returned", result - argument, c.front);
                check::equal("the string strip returned", std::string(result), c.stripped);
            }
        }
    }
}

}  // namespace
