// The explore tool on faulty copies of 1.cpp, each made with a fault of the
// gallery's by the build: what it draws is what the faulty code did, so every
// sentence holds for it too, and a walk that runs beyond the tool's room is
// stopped there.
#include "tools/explore.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

// Runs the explore tool on deliberately faulty routines and compares each drawing, character for
// character, with the text expected of it. Each fault comes in two compiled forms, as written and
// as released, which are paired into one Traced object. The single test walks a table of cases,
// hands each case's arguments and pair to explore, and checks both the text and the status that
// come back. The declarations stand outside the unnamed namespace because inside it they would
// name objects of this file alone and not link to the build's.
extern const Compiled fault_copy_drops_terminator_as_written;
extern const Compiled fault_copy_drops_terminator_as_released;
extern const Compiled fault_copy_one_byte_too_many_as_written;
extern const Compiled fault_copy_one_byte_too_many_as_released;
extern const Compiled fault_length_stops_one_early_as_written;
extern const Compiled fault_length_stops_one_early_as_released;
extern const Compiled fault_split_forgets_to_cut_as_written;
extern const Compiled fault_split_forgets_to_cut_as_released;
extern const Compiled fault_trim_reads_before_testing_bound_as_written;
extern const Compiled fault_trim_reads_before_testing_bound_as_released;

namespace {

// The as-written form comes first in each pair. Both forms have the same type, so a swapped pair
// would still compile. Here the copy of "key" writes dst[0] to dst[2] and leaves dst[3] as the
// tool's filler byte.
const Traced fault_copy_drops_terminator{fault_copy_drops_terminator_as_written,
                                         fault_copy_drops_terminator_as_released};
// For "key" this one writes five bytes where four belong: the terminator goes to dst[3] and a
// second zero byte to dst[4].
const Traced fault_copy_one_byte_too_many{fault_copy_one_byte_too_many_as_written,
                                          fault_copy_one_byte_too_many_as_released};
// Its first read is s[1], not s[0]. With "ab" it meets the terminator at s[2] and returns 1, but
// with "" it has already passed the terminator and runs on into the room.
const Traced fault_length_stops_one_early{fault_length_stops_one_early_as_written,
                                          fault_length_stops_one_early_as_released};
// The returned pointer is right, s + 2 for "a=b", but nothing is written, so s still reads "a=b"
// after the call.
const Traced fault_split_forgets_to_cut{fault_split_forgets_to_cut_as_written,
                                        fault_split_forgets_to_cut_as_released};
// On an empty string it reads s[-1] before it finds that nothing is left to trim, yet its result
// and the bytes of s come out right. Only the record of reads shows the difference.
const Traced fault_trim_reads_before_testing_bound{fault_trim_reads_before_testing_bound_as_written,
                                                   fault_trim_reads_before_testing_bound_as_released};

TEST(Explore, DrawsWhatAFaultyCopyDid)
{
    // One run of the tool. The reference member lets several cases share a pair, and the string
    // views point at literals, which outlive the table.
    struct Case {
        const Traced &copy;
        std::vector<std::string_view> arguments;
        std::string drawing;
    };
    // The expected texts follow from the accesses. Copying "key" without its terminator takes 7
    // reads of 4 bytes, since src[0] to src[2] are read twice and src[3] once. The length of ""
    // starts at s[1] and may use the 16 bytes of room after the one-byte s, so s[16] is the last
    // byte read and the call is ended before s[17]. The legend explains the filler sign only in
    // drawings that show it, so the "ab" and "a=b" cases lack that part.
    const Case cases[] = {
        {fault_copy_drops_terminator,
         {"mystrcpy", "key"},
         "mystrcpy(dst, src), the code as written (unoptimised)\n"
         "\n"
         "index                 0\n"
         "                      0123\n"
         "src before            key␀\n"
         "dst before            ░░░░\n"
         "read in src           ^^^^\n"
         "dst after             key░\n"
         "\n"
         "mystrcpy returned. dst holds no terminator in its 4 bytes: read as a string, it runs on past its "
         "end.\n"
         "It read 4 bytes of src: src[0] to src[3], 7 reads in all.\n"
         "It wrote 3 bytes of dst: dst[0] to dst[2].\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0'); ░ the tool's own byte 0x7f, laid "
         "around the buffers as room, never part of a string; ^ a byte that was read\n"},
        {fault_copy_one_byte_too_many,
         {"--steps", "mystrcpy", "key"},
         "mystrcpy(dst, src), every byte it read and wrote, in order: the code as written (unoptimised)\n"
         "\n"
         "index                 0\n"
         "                      01234\n"
         "src before            key␀░\n"
         "dst before            ░░░░░\n"
         "┌ 4 turns of these 3, in order:\n"
         "│ mystrcpy reads src  >>>^    src[0] to src[3]: \"key\\0\"\n"
         "│ mystrcpy writes dst >>>^    dst[0] to dst[3] = \"key\\0\"\n"
         "└ mystrcpy reads src  >>>^    src[0] to src[3]: \"key\\0\"\n"
         "mystrcpy writes dst       ^   dst[4] = '\\0'\n"
         "dst after             key␀␀\n"
         "\n"
         "mystrcpy returned. dst, the 4 bytes that src's length and a terminator take, now reads \"key\".\n"
         "It read 4 bytes of src: src[0] to src[3], 8 reads in all.\n"
         "It wrote 5 bytes of dst: dst[0] to dst[4].\n"
         "It wrote dst[4], past the end of dst, in the tool's room.\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0'); ░ the tool's own byte 0x7f, laid "
         "around the buffers as room, never part of a string; ^ where a run of accesses ended, > and < the "
         "way it went\n"},
        {fault_length_stops_one_early,
         {"--steps", "mystrlen", ""},
         "mystrlen(s), every byte it read and wrote, in order: the code as written (unoptimised)\n"
         "\n"
         "index                 0         1\n"
         "                      01234567890123456\n"
         "s                     ␀░░░░░░░░░░░░░░░░\n"
         "mystrlen reads s       >>>>>>>>>>>>>>>^   s[1] to s[16]: "
         "\"\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\"\n"
         "\n"
         "stopped: mystrlen was about to read s[17], beyond the tool's 16 bytes of room after s, so the tool "
         "ended the call there; it never returned\n"
         "It read 16 bytes of s: s[1] to s[16].\n"
         "It wrote nothing.\n"
         "It read s[1] to s[16], past the end of s, in the tool's room.\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0'); ░ the tool's own byte 0x7f, laid "
         "around the buffers as room, never part of a string; ^ where a run of accesses ended, > and < the "
         "way it went\n"},
        {fault_length_stops_one_early,
         {"mystrlen", "ab"},
         "mystrlen(s), the code as written (unoptimised)\n"
         "\n"
         "index                 0\n"
         "                      012\n"
         "s                     ab␀\n"
         "read in s              ^^\n"
         "\n"
         "mystrlen returned 1.\n"
         "It read 2 bytes of s: s[1] to s[2].\n"
         "It wrote nothing.\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0'); ^ a byte that was read\n"},
        {fault_split_forgets_to_cut,
         {"split", "a=b"},
         "split(s, '='), the code as written (unoptimised)\n"
         "\n"
         "index                 0\n"
         "                      0123\n"
         "s                     a=b␀\n"
         "read in s             ^^\n"
         "\n"
         "split returned s + 2, which reads \"b\"; s now reads \"a=b\".\n"
         "It read 2 bytes of s: s[0] to s[1], 4 reads in all.\n"
         "It wrote nothing.\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0'); ^ a byte that was read\n"},
        {fault_trim_reads_before_testing_bound,
         {"--steps", "strip", ""},
         "strip(s), every byte it read and wrote, in order: the code as written (unoptimised)\n"
         "\n"
         "index                 -0\n"
         "                      10\n"
         "s before              ░␀\n"
         "strip reads s          ^   s[0]: '\\0'\n"
         "mystrlen reads s       ^   s[0]: '\\0'\n"
         "strip reads s         ^    s[-1]: '\\x7f'\n"
         "strip writes s         ^   s[0] = '\\0'\n"
         "s after               ░␀\n"
         "\n"
         "strip returned s + 0, which reads \"\"; s now reads \"\".\n"
         "It read 2 bytes of s: s[-1] to s[0], 3 reads in all.\n"
         "It wrote 1 byte of s: s[0].\n"
         "It read s[-1], before s, in the tool's room.\n"
         "\n"
         "legend: ␀ the terminator, the byte 0 (not the character '0'); ░ the tool's own byte 0x7f, laid "
         "around the buffers as room, never part of a string; ^ where a run of accesses ended, > and < the "
         "way it went\n"},
    };
    // The checks are EXPECT, not ASSERT, so a case that differs does not keep the later ones from
    // running.
    for (const Case &c : cases) {
        // The command is built only to label a failure; explore itself gets the arguments without
        // the tool's name.
        std::string command = "explore";
        // The quotes keep an empty argument visible: the third case reads explore '--steps'
        // 'mystrlen' ''.
        for (const std::string_view argument : c.arguments) command.append(" '").append(argument).append("'");
        // The trace lasts until the end of this turn of the loop, so a failure names its own case
        // alone.
        SCOPED_TRACE(command);
        const Drawing drawing = explore(c.arguments, c.copy);
        // The whole text is compared, so a change to the tool's wording, spacing or legend has to
        // be made in the table too.
        EXPECT_EQ(drawing.out, c.drawing);
        // Status 0 is expected of every case, even the one whose call the tool had to stop:
        // drawing a faulty routine counts as success.
        EXPECT_EQ(drawing.status, 0);
    }
}

}  // namespace
