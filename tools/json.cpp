// Writes a scene as one JSON object: the buffers before and after, each
// access with its line, the outcome, and the lines of 1.cpp that made them.
#include "tools/json.hpp"

#include "tools/c_literal.hpp"
#include "tools/rows.hpp"
#include "tools/sentences.hpp"

#include <algorithm>
#include <string_view>

namespace {

using scene::Access;
using scene::Buffer;
using scene::Scene;

// The length of the UTF-8 character that starts text, or 0 where its bytes
// are not one: a lead byte and its continuations, neither overlong nor a
// surrogate nor above 0x10ffff.
std::size_t utf8_length(std::string_view text)
{
    // Past the end of text it gives 0, which no continuation range allows, so a character cut
    // short fails the checks below without a length test. The unsigned cast keeps bytes from 0x80
    // up comparing as 128 to 255 where char is signed.
    const auto byte = [&text](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U;
    };
    const unsigned lead = byte(0);
    // 0xc0 and 0xc1 could start only overlong forms, and 0x80 to 0xbf only continue a character,
    // so they give 0. ASCII gives 0 as well: the caller must deal with it first.
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    // Only the second byte's range depends on the lead. After 0xe0 and 0xf0 a low one would be
    // overlong; after 0xed a high one would be a surrogate, after 0xf4 a value above 0x10ffff. So
    // ed a0 80, which would be U+D800, fails because a0 is above 9f.
    const unsigned lowest = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned highest = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (length == 0 || byte(1) < lowest || byte(1) > highest) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    return length;
}

// Text as a JSON string, valid UTF-8 whatever its bytes: a byte that starts
// no UTF-8 character is written as U+FFFD, the replacement character. <, >
// and & are escaped too, so that the page can hold the JSON inside its
// script element.
std::string string(std::string_view text)
{
    std::string json = "\"";
    // The step is at the foot of the loop, since a character may take up to four bytes.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto code = static_cast<unsigned char>(c);
        const std::size_t length = code < 0x80 ? 1 : utf8_length(text.substr(i));
        if (c == '"' || c == '\\')
            json += std::string("\\") + c;
        else if (code < 0x20 || c == '<' || c == '>' || c == '&')
            json += "\\u00" + c_literal::hex(c);
        else if (length > 0)
            json += text.substr(i, length);
        else
            json += "\\ufffd";
        // A byte that starts no character has length 0 but must still be passed, or the loop would
        // never end. The bytes after it are tried afresh: e2 82 41 gives U+FFFD twice, then A.
        i += std::max<std::size_t>(length, 1);
    }
    return json + "\"";
}

// Going through unsigned char gives 0 to 255; a signed char holding 0xff would print as -1.
std::string number(char byte)
{
    return std::to_string(static_cast<unsigned char>(byte));
}

std::string bytes(const scene::Bytes &bytes)
{
    std::string json = "[";
    // A size of 1 means only the bracket is there, so the first byte gets no comma.
    for (const char byte : bytes) json += (json.size() == 1 ? "" : ",") + number(byte);
    return json + "]";
}

// end is copied from the scene, while end_after is worked out here from the bytes as the run left
// them. room rests on the sign of first alone.
std::string buffer(const Buffer &buffer)
{
    return "{\"name\":" + string(buffer.name) + ",\"first\":" + std::to_string(buffer.first) +
           ",\"size\":" + std::to_string(buffer.size) + ",\"end\":" + std::to_string(buffer.end) +
           ",\"end_after\":" + std::to_string(scene::string_end(buffer, buffer.after)) +
           ",\"room\":" + (buffer.first < 0 ? "true" : "false") +
           ",\"declared\":" + std::to_string(buffer.declared) +
           ",\"past_its_end\":" + string(buffer.past_its_end) + ",\"before\":" + bytes(buffer.before) +
           ",\"after\":" + bytes(buffer.after) + "}";
}

std::string kind_of(scene::Variable::Kind kind)
{
    // With no default, a compiler can warn of a kind added to the enum and not named here.
    // not_known leaves the switch for the return below it.
    switch (kind) {
    case scene::Variable::Kind::pointer:
        return "pointer";
    case scene::Variable::Kind::null:
        return "null";
    case scene::Variable::Kind::outside:
        return "outside";
    case scene::Variable::Kind::integer:
        return "integer";
    case scene::Variable::Kind::character:
        return "character";
    case scene::Variable::Kind::optimised_out:
        return "optimised out";
    case scene::Variable::Kind::not_set:
        return "not set";
    case scene::Variable::Kind::not_known:
        break;
    }
    return "not known";
}

std::string variable(const Scene &scene, const scene::Variable &variable)
{
    std::string json = "{\"name\":" + string(variable.name) + ",\"kind\":" + string(kind_of(variable.kind));
    // Only a pointer's buffer is used as a subscript, and it is not checked: it must be a valid
    // position in scene.buffers.
    if (variable.kind == scene::Variable::Kind::pointer)
        json += ",\"buffer\":" + std::to_string(variable.buffer) +
                ",\"points_into\":" + string(scene.buffers[variable.buffer].name) +
                ",\"index\":" + std::to_string(variable.index);
    // A character gets both this number and, below, its literal: an A has the value 65 and its
    // spelling as well.
    if (variable.kind == scene::Variable::Kind::integer || variable.kind == scene::Variable::Kind::character)
        json += ",\"value\":" + std::to_string(variable.number);
    if (variable.kind == scene::Variable::Kind::character)
        json += ",\"character\":" + string(c_literal::character(static_cast<char>(variable.number)));
    return json + "}";
}

std::string variables(const Scene &scene, const Access &access)
{
    std::string json;
    for (const scene::Variable &v : access.variables) json += (json.empty() ? "" : ",") + variable(scene, v);
    return "[" + json + "]";
}

// An access whose line is not known still gets every key: line is null, text is empty and
// inlined_into is an empty array. Its buffer must be a valid position in scene.buffers.
std::string access(const Scene &scene, const Access &access)
{
    const std::optional<scene::Line> &line = access.line;
    std::string inlined_into;
    if (line)
        for (const std::string &holder : line->inlined_into)
            inlined_into += (inlined_into.empty() ? "" : ",") + string(holder);
    return "{\"function\":" + string(access.function) + ",\"inlined_into\":[" + inlined_into + "]" +
           ",\"line\":" + (line ? std::to_string(line->number) : "null") +
           ",\"text\":" + string(line ? line->text : "") + ",\"buffer\":" + std::to_string(access.buffer) +
           ",\"name\":" + string(scene.buffers[access.buffer].name) +
           ",\"index\":" + std::to_string(access.index) + ",\"value\":" + number(access.value) +
           ",\"character\":" + string(c_literal::character(access.value)) + ",\"kind\":\"" +
           (access.write ? "write" : "read") + "\",\"variables\":" + variables(scene, access) + "}";
}

std::string source(const Scene &scene)
{
    std::string lines;
    // The std::string around the key is needed: the conditional gives a plain character pointer,
    // and two of those cannot be added.
    for (const scene::SourceLine &line : scene.source)
        lines += (lines.empty() ? "" : ",") + std::string("{\"number\":") + std::to_string(line.number) +
                 ",\"text\":" + string(line.text) + "}";
    return "{\"file\":" + string(scene.source_file) + ",\"lines\":[" + lines + "]}";
}

// The page's glyph of each byte value, 0 to 255, and its legend.
std::string glyphs(const Scene &scene)
{
    std::string json;
    // The counter is an int because a char could never reach 256 and the loop would not end. An
    // entry's position is its byte value, so a number written by number() can index the array.
    for (int value = 0; value < 256; ++value)
        json += (json.empty() ? "" : ",") +
                string(rows::glyph(static_cast<char>(value), scene.filler, rows::Medium::page));
    return "[" + json + "]";
}

std::string legend(const Scene &scene)
{
    std::string json;
    for (const std::string &entry : rows::page_legend(scene))
        json += (json.empty() ? "" : ",") + string(entry);
    return "[" + json + "]";
}

}  // namespace

// Accesses and pointer variables name a buffer by its position, so the buffers are written in full
// and in the scene's order. Whatever text comes from the scene must pass through string(), which
// keeps the JSON valid and fit for the page's script element; only numbers and fixed words are
// added directly.
std::string json_of(const Scene &scene)
{
    const rows::Columns columns = rows::columns_of(scene);
    std::string buffers;
    for (const Buffer &b : scene.buffers) buffers += (buffers.empty() ? "" : ",") + buffer(b);
    std::string accesses;
    for (const Access &a : scene.accesses) accesses += (accesses.empty() ? "" : ",\n") + access(scene, a);
    return "{\"title\":" + string(sentences::title(scene)) + ",\"build\":" + string(sentences::build(scene)) +
           ",\"filler\":" + number(scene.filler) + ",\n\"glyphs\":" + glyphs(scene) +
           ",\n\"legend\":" + legend(scene) + ",\"columns\":{\"first\":" + std::to_string(columns.first) +
           ",\"last\":" + std::to_string(columns.last) + "},\n\"source\":" + source(scene) +
           ",\n\"buffers\":[" + buffers + "],\n\"accesses\":[\n" + accesses +
           "],\n\"outcome\":{\"returned\":" + (scene.ending == scene::Ending::returned ? "true" : "false") +
           ",\"sentences\":" + string(sentences::outcome(scene)) +
           ",\"summary\":" + string(sentences::summary(scene)) + "}}\n";
}
