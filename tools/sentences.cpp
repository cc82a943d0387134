// The sentences of a drawing. Each is made from what the scene holds, so
// that it holds for a faulty copy of 1.cpp too.
#include "tools/sentences.hpp"

#include "tools/c_literal.hpp"
#include "tools/words.hpp"

#include <algorithm>
#include <limits>

namespace sentences {

using scene::Access;
using scene::Buffer;
using scene::Ending;
using scene::Outside;
using scene::Scene;
using words::plural;

namespace {

std::string name_of(Routine routine)
{
    return std::string(routines::of(routine).function);
}

// Byte index of buffer b after the call, if the tool laid it out.
std::optional<char> after(const Scene &scene, std::size_t b, std::ptrdiff_t index)
{
    return scene::byte_at(scene.buffers[b], scene.buffers[b].after, index);
}

// The string that starts at index of buffer b after the call, as a literal,
// read no further than the tool's own bytes.
std::string reading(const Scene &scene, std::size_t b, std::ptrdiff_t index)
{
    std::string text;
    // No upper bound is needed: the loop ends at the first terminator, or at the first index for
    // which after() has no byte. Bytes of the room that follows the buffer count as text on the
    // way.
    for (std::ptrdiff_t i = index;; ++i) {
        const std::optional<char> byte = after(scene, b, i);
        // This phrase stands where the quoted literal would, since result() puts either one
        // straight after "reads".
        if (!byte) return "no string: it runs on past the tool's bytes with no terminator";
        if (*byte == '\0') return c_literal::quoted(text);
        text += *byte;
    }
}

// Where index lies: in the string, past its terminator, past the buffer, or before it.
std::string place(const Buffer &buffer, std::ptrdiff_t index)
{
    // The order of the tests matters: an index past the buffer is past the terminator too, so size
    // is compared before end. With size 6 and the first '\0' at 3, indices 0 to 3 give the empty
    // string, 4 and 5 lie past the terminator, and 6 lies past the end.
    if (index < 0) return "before " + buffer.name + ", in the tool's room";
    if (index >= static_cast<std::ptrdiff_t>(buffer.size))
        return "past the end of " + buffer.name + ", in the tool's room";
    if (index > static_cast<std::ptrdiff_t>(buffer.end))
        return "past the terminator, in " + buffer.name + "'s buffer but not in its string";
    // The terminator itself, at index end, counts as part of the string. Callers take the empty
    // result to mean that there is nothing to add.
    return "";
}

// The pointer the routine returned, as an offset into its string, in words.
std::string pointer(const Scene &scene)
{
    const Buffer &buffer = scene.buffers[0];
    if (!scene.pointer) return "nullptr";
    // Asked before place(), which knows no outer limit to the room and would say that any index
    // past the buffer lies in it, however far off.
    if (!after(scene, 0, *scene.pointer)) return "a pointer outside every byte the tool laid out";
    const std::string where = place(buffer, *scene.pointer);
    return buffer.name + " + " + std::to_string(*scene.pointer) + (where.empty() ? "" : ", " + where);
}

// Reads dst, which of_call lays out as buffer 1, up to its first terminator. Unlike reading(), it
// stops at the buffer's own size and leaves the room after it alone, so a missing terminator is
// reported even if a zero byte follows further on.
std::string copied(const Scene &scene)
{
    const Buffer &dst = scene.buffers[1];
    std::string text;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(dst.size); ++i) {
        // Dereferenced without a test: this relies on the bytes after the call covering each index
        // below size.
        const char byte = *after(scene, 1, i);
        if (byte == '\0')
            return "mystrcpy returned. dst, the " + plural(dst.size, "byte") +
                   " that src's length and a terminator take, now reads " + c_literal::quoted(text) + ".\n";
        text += byte;
    }
    return "mystrcpy returned. dst holds no terminator in its " + plural(dst.size, "byte") +
           ": read as a string, it runs on past its end.\n";
}

// What the routine returned, in words.
std::string result(const Scene &scene)
{
    const std::string routine = name_of(scene.routine);
    switch (scene.routine) {
    case Routine::mystrlen:
        return "mystrlen returned " + std::to_string(scene.length) + ".\n";
    case Routine::mystrcpy:
        return copied(scene);
    case Routine::mystrchr: {
        // Empty both for a null pointer and for one outside the bytes laid out, so in either case
        // the sentence ends after pointer()'s words.
        const std::optional<char> byte = scene.pointer ? after(scene, 0, *scene.pointer) : std::nullopt;
        return "mystrchr returned " + pointer(scene) +
               (byte ? ", where " + c_literal::character(*byte) + " is" : "") + ".\n";
    }
    // The remaining routines return a pointer into s and may change s, so both strings are read
    // back. Routine::run does not come this way, because outcome() deals with it first.
    default: {
        // Without this test, a pointer outside the laid out bytes would be described twice: by
        // pointer(), and again by reading() as a string with no terminator.
        const bool reads = scene.pointer && after(scene, 0, *scene.pointer);
        return routine + " returned " + pointer(scene) +
               (reads ? ", which reads " + reading(scene, 0, *scene.pointer) : "") + "; s now reads " +
               reading(scene, 0, 0) + ".\n";
    }
    }
}

// Where a refused access lay, beyond a room of the tool's.
std::string outside(const Scene &scene, const scene::Refusal &refusal)
{
    // The room means different things by builder: of_call stores the room around each buffer,
    // of_run the room around main's stack.
    const std::string room = plural(static_cast<std::size_t>(refusal.room), "byte");
    switch (refusal.outside) {
    case Outside::room: {
        if (!refusal.buffer) return "a byte outside every buffer the tool laid out";
        const std::string &name = scene.buffers[*refusal.buffer].name;
        // The sign of the index is enough to tell the side, because an access refused for
        // Outside::room lies beyond the room and so not within the buffer.
        return "beyond the tool's " + room + " of room " + (refusal.index < 0 ? "before " : "after ") + name;
    }
    case Outside::unwritten_stack:
        return std::string("a byte of main's stack that neither main's code nor the tool wrote: the "
                           "machine's own, such "
                           "as a return address, ") +
               (refusal.write ? "without which main cannot return" : "which differs from run to run");
    case Outside::above_stack_room:
        return "a byte beyond the tool's " + room + " of room above main's stack";
    case Outside::below_stack_room:
        return "a byte beyond the tool's " + room + " of room below main's stack";
    case Outside::off_stack:
        return refusal.write ? "a byte outside main's stack, which only its stack may write"
                             : "a byte outside main's stack and the program's own memory";
    }
    // Each case above returns, so this serves only a value that none of them names.
    return "";
}

// Where and why the tool stopped the call, or nothing when it returned.
std::string stopped(const Scene &scene)
{
    const bool run = scene.routine == Routine::run;
    const std::string ended = run ? "the tool ended the run" : "the tool ended the call";
    switch (scene.ending) {
    case Ending::returned:
        return "";
    // The count is accesses_made and not the size of accesses, because a run's wide accesses are
    // left out of that list. For a call, the routine named is that of the last access, and the
    // test for an empty list keeps back() from being called on one.
    case Ending::too_many_accesses: {
        const std::string routine = run                      ? "main"
                                    : scene.accesses.empty() ? ""
                                                             : scene.accesses.back().routine;
        return "stopped: after " + plural(scene.accesses_made, "access") + ", " + routine +
               " had not returned, so " + ended + "\n";
    }
    case Ending::too_slow:
        return "stopped: after " + std::to_string(scene.most_milliseconds) + " ms of processor time and " +
               plural(scene.accesses_made, "access") + ", " + name_of(scene.routine) +
               " had not returned, so " + ended + "\n";
    case Ending::refused:
        break;
    }
    // Only Ending::refused gets this far, as the other cases return. The dereference relies on the
    // scene's builder having set refusal along with that ending.
    const scene::Refusal &refusal = *scene.refusal;
    // In a run, a refusal has a buffer only when the access lay right next to one: for a buffer of
    // 8 bytes, index -1 or 8. Otherwise the element is left out and outside() alone says where the
    // access lay.
    const std::string element =
        refusal.buffer ? words::element(scene.buffers[*refusal.buffer].name, refusal.index) + ", " : "";
    return "stopped: " + refusal.routine + " was about to " + (refusal.write ? "write " : "read ") + element +
           outside(scene, refusal) + ", so " + ended + " there; " +
           (run ? "main never returned" : "it never returned") + "\n";
}

// What main printed, a literal a line, and what it returned.
std::string printed(const Scene &scene)
{
    // Returning here also keeps output.size() - 1 below from wrapping round on an empty string.
    if (scene.printed.empty()) return "main printed nothing\n";
    std::string text = "main printed:\n";
    const std::string &output = scene.printed;
    for (std::size_t at = 0; at < output.size();) {
        // Each piece keeps its newline. When none is left, find gives npos and min brings it back
        // to the last character: "ab\ncd" gives the piece from 0 to 2, then the one from 3 to 4,
        // and at becomes 5, which ends the loop.
        const std::size_t end = std::min(output.find('\n', at), output.size() - 1);
        text += "  " + c_literal::quoted(output.substr(at, end + 1 - at)) + "\n";
        at = end + 1;
    }
    return text;
}

// The places of a buffer, as place() names them: its string first, then
// those outside it in the order of their indices.
std::vector<std::string> places(const Buffer &buffer)
{
    // Each place is got by asking place() about one sample index in it. Two samples can give the
    // same words: with size 4 and the terminator at 3, end + 1 is 4, which is already past the
    // end. A new answer in place() needs a sample here, or read_and_written() will pass over the
    // accesses that lie there.
    return {"",
            place(buffer, -1),
            place(buffer, static_cast<std::ptrdiff_t>(buffer.end) + 1),
            place(buffer, static_cast<std::ptrdiff_t>(buffer.size))};
}

// What the call read, or wrote, of buffer b in one place: each place is
// counted apart, so that a count says what its noun names.
std::string touched_in(const Scene &scene, std::size_t b, bool write, const std::string &where)
{
    const Buffer &buffer = scene.buffers[b];
    std::vector<std::ptrdiff_t> bytes;
    std::size_t accesses = 0;
    for (const Access &access : scene.accesses) {
        // Places are matched by their wording, so where must be a string that place() made for
        // this same buffer.
        if (access.buffer != b || access.write != write || place(buffer, access.index) != where) continue;
        bytes.push_back(access.index);
        ++accesses;
    }
    std::ranges::sort(bytes);
    // Removing repeats leaves bytes touched, while accesses still counts each touch: reads of
    // s[0], s[0] and s[1] are 2 bytes and 3 reads in all.
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    if (bytes.empty()) return "";
    std::string text = std::string(write ? "It wrote " : "It read ") + plural(bytes.size(), "byte") +
                       (where.empty() ? " of " + buffer.name : " " + where) + ": " +
                       words::ranges(buffer.name, bytes);
    if (accesses != bytes.size()) text += ", " + plural(accesses, write ? "write" : "read") + " in all";
    return text + ".\n";
}

// What the call read and wrote, buffer by buffer and place by place.
std::string read_and_written(const Scene &scene)
{
    std::string text;
    for (const bool write : {false, true})
        for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
            std::vector<std::string> done;
            for (const std::string &where : places(scene.buffers[b])) {
                // places() may name one place twice, and its sentence would then appear twice.
                if (std::ranges::find(done, where) != done.end()) continue;
                done.push_back(where);
                text += touched_in(scene, b, write, where);
            }
        }
    // The empty list is tested first because none_of holds for it as well.
    if (scene.accesses.empty())
        text += "It touched no byte.\n";
    else if (std::ranges::none_of(scene.accesses, &Access::write))
        text += "It wrote nothing.\n";
    return text;
}

// The hex names of the bytes drawn as ¤, one a line.
std::string notes(const Scene &scene)
{
    std::string lines;
    for (const Buffer &buffer : scene.buffers)
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(buffer.size); ++i) {
            // The bytes are those from before the call, within the buffer and without its rooms.
            const char byte = *scene::byte_at(buffer, buffer.before, i);
            if (byte == ' ' || byte == '\0' || byte == scene.filler || c_literal::prints(byte)) continue;
            lines += "¤ " + words::element(buffer.name, i) + " is the byte 0x" + c_literal::hex(byte) + " (" +
                     c_literal::character(byte) + ")\n";
        }
    return lines;
}

// Speaks only of bytes from 0x80 up, whose value as a plain char depends on the platform: 0xE9 is
// -23 where char is signed and 233 where it is not.
std::string signedness(char c)
{
    // The cast is needed because a signed char holding such a byte is negative and would pass as
    // less than 0x80.
    if (static_cast<unsigned char>(c) < 0x80) return "";
    const char *const kind = std::numeric_limits<char>::is_signed ? "signed" : "unsigned";
    return "As a plain char, c is " + std::to_string(int{c}) + " here, because char is " + kind +
           " on this machine.\n";
}

// What a variable of main's holds, as declared, and what main touched of it
// and past its end.
std::string variable_key(const Scene &scene, std::size_t b)
{
    const Buffer &buffer = scene.buffers[b];
    std::vector<std::ptrdiff_t> inside = scene::touched(scene.accesses, b, false);
    const std::vector<std::ptrdiff_t> written = scene::touched(scene.accesses, b, true);
    inside.insert(inside.end(), written.begin(), written.end());
    std::ranges::sort(inside);
    inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
    // The indices are sorted by now, as partition_point requires, and none is negative, because a
    // named buffer's runs start inside its variable. With 8 bytes declared and indices 0 to 8
    // touched, 8 are counted inside and index 8 goes to past.
    const auto end = std::ranges::partition_point(
        inside, [&buffer](std::ptrdiff_t i) { return i < static_cast<std::ptrdiff_t>(buffer.declared); });
    const std::vector<std::ptrdiff_t> past(end, inside.end());
    std::string text = buffer.name + ": " + plural(buffer.declared, "byte") +
                       " on main's stack, as declared; main touched " + std::to_string(end - inside.begin()) +
                       " of them";
    // past_its_end names the element that holds the first byte after the variable, and is empty
    // when no placed variable holds it.
    if (!past.empty())
        text +=
            ", and " + words::ranges(buffer.name, past) + " past its end: " +
            (buffer.past_its_end.empty() ? "the debug information gives that byte to no variable of main's"
                                         : "that byte is " + buffer.past_its_end);
    return text + ".\n";
}

// Where each buffer of main's run lies, as the run shows it.
std::string regions_key(const Scene &scene)
{
    std::string text;
    for (std::size_t b = 0; b < scene.buffers.size(); ++b) {
        const Buffer &buffer = scene.buffers[b];
        // make_buffers leaves declared at 0 for a run that starts in no variable, so a size above
        // 0 marks a variable of main's.
        if (buffer.declared > 0) {
            text += variable_key(scene, b);
            continue;
        }
        // Takes all the bytes if there is no terminator.
        const std::string held(buffer.before.begin(), std::ranges::find(buffer.before, '\0'));
        if (buffer.literal) {
            text += buffer.name + ": " + plural(buffer.size, "byte") +
                    " of a string literal, outside main's stack, which main only read, holding " +
                    c_literal::quoted(held) + ".\n";
            continue;
        }
        const bool written = !scene::touched(scene.accesses, b, true).empty();
        // The contents are quoted only for a run that was not written: elsewhere before holds the
        // tool's filler wherever main wrote a byte first.
        text += buffer.name + ": " + plural(buffer.size, "byte") +
                (buffer.on_stack ? " on main's stack" : " outside main's stack") +
                (written ? "" : ", only read, holding " + c_literal::quoted(held)) + ".\n";
    }
    return text;
}

// What the wide accesses were: by whom, how many bytes, how many at a time.
std::string not_drawn(const scene::Wide &wide)
{
    if (wide.read == 0 && wide.written == 0) return "";
    std::vector<std::string> sizes(wide.widths.size());
    std::ranges::transform(
        wide.widths, sizes.begin(), [](std::size_t width) { return std::to_string(width); });
    // The two counts are worded apart so that a zero one drops out, along with the "and" between
    // them.
    const std::string read = wide.read == 0 ? "" : plural(wide.read, "byte") + " read";
    const std::string written = wide.written == 0 ? "" : plural(wide.written, "byte") + " written";
    return "Not drawn: " + read + (wide.read > 0 && wide.written > 0 ? " and " : "") + written + " by " +
           words::listed(wide.routines) + ", " + words::listed(sizes) +
           " bytes at a time. The drawing shows the runs of bytes read or written one byte "
           "at a time, as a string's are; no byte of these was.\n";
}

}  // namespace

std::string title(const Scene &scene)
{
    std::string title(routines::of(scene.routine).title);
    if (!routines::takes_character(scene.routine)) return title;
    return title + " with c = " + c_literal::character(scene.c) + ", the byte 0x" + c_literal::hex(scene.c);
}

std::string build(const Scene &scene)
{
    return scene.release ? "the code as the Release build optimises it" : "the code as written (unoptimised)";
}

// A run joins three parts: stopped(), which is empty if main returned, then the output, which is
// shown even for a run cut short, then the status, given only if main returned. A call gives
// either its result or the reason it stopped, since a stopped call has no result to describe.
std::string outcome(const Scene &scene)
{
    if (scene.routine == Routine::run)
        return stopped(scene) + printed(scene) +
               (scene.ending == Ending::returned ? "and returned " + std::to_string(scene.status) + ".\n"
                                                 : "");
    return scene.ending == Ending::returned ? result(scene) : stopped(scene);
}

// A run's buffers are pieced together from the bytes main touched, with no rooms laid out around
// them, so regions_key() describes them instead of the place by place account that a call gets.
std::string summary(const Scene &scene)
{
    if (scene.routine == Routine::run) return regions_key(scene) + not_drawn(scene.wide);
    return read_and_written(scene) + notes(scene) +
           (routines::takes_character(scene.routine) ? signedness(scene.c) : "");
}

}  // namespace sentences
