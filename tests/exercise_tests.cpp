// What the copy of 1.cpp is made of, against what the exercise allows. Its
// compiled code may define only the exercise's functions, and anything of
// internal linkage; use only output to the standard streams, as C and C++
// write it, and the language's own runtime (the sanitizers' too, in a build
// under them); and run nothing before main but what <iostream> needs. Its
// source may hold no construct that switches off or detects the checks.
//
// The functions come from the symbols of the objects the tree compiled 1.cpp
// into, the program's and the copy's process's, as nm lists them in its POSIX
// format; both, for the two are compiled with different macros, which 1.cpp
// could test. The constructs come from the source, its comments and literals
// skipped. Each that is not allowed is one failure:
//   it uses dlsym (1.cpp:12), which the exercise does not allow
// with its line where nm's debug information or the source says it.
#include "check.hpp"
#include "printed.hpp"
#include "tested_tree.hpp"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace exercise_rules {
namespace {

// ----- What is allowed -----

// The exercise's functions by name: the four routines, main's two helpers and
// main; and, in the copy's process, main as the build renames it and the
// handle that tests/routines.cpp gives split.
constexpr std::string_view exercise_functions[] = {"mystrlen",
                                                   "mystrcpy",
                                                   "mystrchr",
                                                   "strip",
                                                   "split",
                                                   "output_status",
                                                   "main",
                                                   "demonstration_main",
                                                   "demonstration_split"};

// Output to the standard streams as C writes it.
constexpr std::string_view c_output[] = {"printf",
                                         "puts",
                                         "putchar",
                                         "fputs",
                                         "fputc",
                                         "fwrite",
                                         "fprintf",
                                         "fflush",
                                         "ferror",
                                         "perror",
                                         "stdout",
                                         "stderr"};

// Output to the standard streams as C++ writes it, by the beginnings of the
// mangled names (each name there is counted, so a beginning names exactly):
// std::cout, std::cerr and std::clog; std::ostream's members (operator<<,
// put, write, flush); the state and format of std::basic_ios<char> and
// std::ios_base, whose Init <iostream> constructs; operator<< of a character
// or a C string, endl, ends and flush; and what these call where inlined.
constexpr std::string_view cpp_output[] = {"_ZSt4cout",
                                           "_ZSt4cerr",
                                           "_ZSt4clog",
                                           "_ZNSo",
                                           "_ZNKSo",
                                           "_ZNSt9basic_iosIcSt11char_traitsIcEE",
                                           "_ZNKSt9basic_iosIcSt11char_traitsIcEE",
                                           "_ZNSt8ios_base",
                                           "_ZNKSt8ios_base",
                                           "_ZStlsISt11char_traitsIcEERSt13basic_ostreamIcT_ES5_",
                                           "_ZSt4endlIcSt11char_traitsIcEE",
                                           "_ZSt4endsIcSt11char_traitsIcEE",
                                           "_ZSt5flushIcSt11char_traitsIcEE",
                                           "_ZSt16__ostream_insertIcSt11char_traitsIcEE",
                                           "_ZNKSt5ctypeIcE13_M_widen_initEv",
                                           "_ZSt16__throw_bad_castv"};

// The language's own runtime, by the beginnings of the names: static objects'
// destructors, exceptions, the typeinfo they throw and std::terminate, the
// stack protector; what the linker defines for position-independent code
// (x86, POWER); ARM's EABI helpers (unwinding, division, atexit) but its
// memory functions; POWER's out-of-line saves and restores of registers.
constexpr std::string_view runtime[] = {"__cxa_",
                                        "__gxx_personality_v0",
                                        "_Unwind_",
                                        "_ZSt9terminatev",
                                        "_ZTI",
                                        "_ZTVN10__cxxabiv1",
                                        "__stack_chk_",
                                        "__dso_handle",
                                        "_GLOBAL_OFFSET_TABLE_",
                                        ".TOC.",
                                        "__aeabi_",
                                        "_savegpr",
                                        "_restgpr",
                                        "_savefpr",
                                        "_restfpr",
                                        "_savevr_",
                                        "_restvr_"};
constexpr std::string_view arm_memory_functions = "__aeabi_mem";

// What the compilers define of their own in a unit: i686's reading of the
// program counter, clang++'s call of std::terminate, g++'s reference to the
// personality routine that unwinds through the unit's code.
constexpr std::string_view compilers_own[] = {"__x86.get_pc_thunk.", "__clang_call_terminate", "DW.ref."};

// The sanitizers' instrumentation, by the beginnings of the names.
constexpr std::string_view sanitizers_own[] = {
    "__asan_", "___asan_", "__odr_asan_", "__start_asan_", "__stop_asan_", "__ubsan_", "__sanitizer_"};

// The functions a compiler makes to run a unit's dynamic initializers before
// main, by the beginnings of their names: g++'s and clang++'s.
constexpr std::string_view initializer_functions[] = {"_GLOBAL__sub_I_",
                                                      "_GLOBAL__I_",
                                                      "_Z41__static_initialization_and_destruction_0",
                                                      "__cxx_global_var_init"};
// The object that <iostream> initializes, where it initializes one.
constexpr std::string_view iostream_initialized = "_ZStL8__ioinit";

bool begins_with_any(std::string_view name, std::span<const std::string_view> beginnings)
{
    return std::ranges::any_of(beginnings,
                               [name](std::string_view beginning) { return name.starts_with(beginning); });
}

bool one_of(std::string_view name, std::span<const std::string_view> names)
{
    return std::ranges::find(names, name) != names.end();
}

// A fortified form, __printf_chk, is the function itself.
std::string_view unfortified(std::string_view name)
{
    if (name.starts_with("__") && name.ends_with("_chk")) return name.substr(2, name.size() - 6);
    return name;
}

bool is_runtime(std::string_view name)
{
    return !name.starts_with(arm_memory_functions) && begins_with_any(name, runtime);
}

// Whether a mangled name is of the standard library's own, in namespace std
// or __gnu_cxx: what its headers instantiate, as a weak definition, in the
// unit that uses it. A guard variable, vtable or typeinfo of one counts.
bool in_standard_library(std::string_view name)
{
    name.remove_prefix(2);  // _Z
    for (const std::string_view special : {"GV", "TV", "TI", "TS", "Z"})
        if (name.starts_with(special)) name.remove_prefix(special.size());
    if (name.starts_with("N")) name = name.substr(std::min(name.find_first_not_of("rVKRO", 1), name.size()));
    const std::string_view namespaces[] = {"St", "Sa", "Sb", "Ss", "Si", "So", "Sd", "9__gnu_cxx"};
    return begins_with_any(name, namespaces);
}

// ----- The objects' symbols, as nm lists them -----

struct Symbol {
    std::string name;   // as the object holds it, mangled
    char type = '?';    // nm's letter
    std::string size;   // in hex, for a defined symbol
    std::string where;  // file:line, from the debug information, where nm knows it
};

// nm's letters: an undefined symbol is U, or w or v where weak; a definition
// that the linker may take from this object for another is in upper case, or
// u (unique in the process) or i (an indirect function). Any other letter
// is of a symbol of internal linkage or of the debug information.
bool undefined(const Symbol &symbol)
{
    return std::string_view("Uwv").find(symbol.type) != std::string_view::npos;
}

bool external_definition(const Symbol &symbol)
{
    return std::string_view("ABCDGRSTVWui").find(symbol.type) != std::string_view::npos;
}

bool weak_definition(const Symbol &symbol)
{
    return std::string_view("WVu").find(symbol.type) != std::string_view::npos;
}

// One line of nm's POSIX format: name, type, and for a defined symbol value
// and size; with -l, a tab and where.
Symbol symbol_of(const std::string &line)
{
    const std::size_t tab = line.find('\t');
    std::istringstream fields(line.substr(0, tab));
    Symbol symbol;
    std::string value;
    fields >> symbol.name >> symbol.type >> value >> symbol.size;
    if (tab != std::string::npos) symbol.where = line.substr(tab + 1);
    return symbol;
}

using Symbols = std::map<std::string, std::vector<Symbol>>;

// Each object's symbols, from nm's listing of several: each object's own
// begin after a line of its path and a colon.
Symbols listed(const std::string &listing, std::span<const char *const> objects)
{
    Symbols symbols;
    for (const char *const object : objects) symbols[object] = {};
    std::vector<Symbol> *object_symbols = nullptr;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const auto heading = std::ranges::find_if(
            objects, [&line](const char *object) { return line == std::string(object) + ":"; });
        if (heading != objects.end())
            object_symbols = &symbols[*heading];
        else if (object_symbols != nullptr && !line.empty())
            object_symbols->push_back(symbol_of(line));
    }
    return symbols;
}

// A symbol's name as C++ writes it; a name that is not mangled as it is.
std::string demangled(const std::string &name)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 ? std::string(readable.get()) : name;
}

// A demangled function's qualified name, without its parameters: "split" of
// "split(char*, char)", "std::ostream::flush" of "std::ostream::flush()".
std::string function_name(const std::string &name)
{
    return name.substr(0, name.find('('));
}

// The name a function or object is written by in the source: "split" of
// "split(char*, char)", "basic_ifstream" of "std::basic_ifstream<...>::basic_ifstream(...)".
std::string written_name(const std::string &demangled_name)
{
    std::string_view name = demangled_name;
    name = name.substr(0, name.find('('));
    name = name.substr(0, name.find('<'));
    for (const std::string_view before_name : {"::", " "})
        if (const std::size_t found = name.rfind(before_name); found != std::string_view::npos)
            name.remove_prefix(found + before_name.size());
    return std::string(name);
}

// ----- The source, as the compiler reads it -----

// 1.cpp with its spliced lines joined, as the compiler joins them before
// it reads a name (a backslash and a line break, blanks between them too),
// each byte with the line of the file it came from.
struct Source {
    std::string text;
    std::vector<int> lines;
};

Source spliced(std::string_view file)
{
    Source source;
    int line = 1;
    for (std::size_t at = 0; at < file.size(); ++at) {
        const std::size_t end =
            file[at] == '\\' ? file.find_first_not_of(" \t\r", at + 1) : std::string_view::npos;
        if (end != std::string_view::npos && file[end] == '\n') {
            at = end;
            ++line;
            continue;
        }
        source.text += file[at];
        source.lines.push_back(line);
        if (file[at] == '\n') ++line;
    }
    return source;
}

struct Token {
    std::string text;
    int line = 0;
    bool name = false;         // an identifier or keyword
    bool starts_line = false;  // the first on its line, where a directive's # stands
};

bool name_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_' || byte >= 0x80;
}

// Where the literal opened at text[at] by quote ends: past its closing quote,
// or at the end of its line if it has none.
std::size_t past_quoted(std::string_view text, std::size_t at, char quote)
{
    for (++at; at < text.size() && text[at] != quote && text[at] != '\n'; ++at)
        if (text[at] == '\\') ++at;
    return std::min(at + 1, text.size());
}

// Where the raw string literal whose quote is at text[at] ends.
std::size_t past_raw(std::string_view text, std::size_t at)
{
    const std::size_t open = text.find('(', at);
    if (open == std::string_view::npos) return text.size();
    const std::string close = ")" + std::string(text.substr(at + 1, open - at - 1)) + "\"";
    const std::size_t end = text.find(close, open);
    return end == std::string_view::npos ? text.size() : end + close.size();
}

// A number, which may hold ' between its digits and a sign after its exponent.
std::size_t past_number(std::string_view text, std::size_t at)
{
    while (++at < text.size()) {
        const char c = text[at];
        const bool sign_of_exponent =
            (c == '+' || c == '-') && std::string_view("eEpP").find(text[at - 1]) != std::string_view::npos;
        const bool separator = c == '\'' && at + 1 < text.size() && name_byte(text[at + 1]);
        if (!name_byte(c) && c != '.' && !sign_of_exponent && !separator) break;
    }
    return at;
}

bool literal_prefix(std::string_view name)
{
    return name == "u8" || name == "u" || name == "U" || name == "L";
}

bool raw_prefix(std::string_view name)
{
    return name == "R" || name == "u8R" || name == "uR" || name == "UR" || name == "LR";
}

// The punctuators the rules read; any other character is a token of its own.
constexpr std::string_view punctuators[] = {"%:%:", "##", "::", "%:"};

// The tokens of the source, comments and string and character literals
// skipped, and the name of a header in <> after #include.
std::vector<Token> tokens_of(const Source &source)
{
    const std::string_view text = source.text;
    std::vector<Token> tokens;
    bool line_start = true;
    std::size_t at = 0;
    const auto add = [&](std::size_t end, bool name) {
        tokens.push_back({std::string(text.substr(at, end - at)), source.lines[at], name, line_start});
        line_start = false;
        at = end;
    };
    const auto in_include = [&tokens] {
        const std::size_t count = tokens.size();
        return count >= 2 && tokens[count - 2].starts_line &&
               (tokens[count - 2].text == "#" || tokens[count - 2].text == "%:") &&
               tokens[count - 1].text.starts_with("include");
    };
    while (at < text.size()) {
        const char c = text[at];
        const std::string_view rest = text.substr(at);
        if (c == '\n') {
            line_start = true;
            ++at;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++at;
        } else if (rest.starts_with("//")) {
            at = std::min(text.find('\n', at), text.size());
        } else if (rest.starts_with("/*")) {
            const std::size_t end = text.find("*/", at + 2);
            at = end == std::string_view::npos ? text.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            at = past_quoted(text, at, c);
            line_start = false;
        } else if (c == '<' && in_include()) {
            at = past_quoted(text, at, '>');
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
                   (c == '.' && at + 1 < text.size() &&
                    std::isdigit(static_cast<unsigned char>(text[at + 1])) != 0)) {
            at = past_number(text, at);
            line_start = false;
        } else if (name_byte(c)) {
            std::size_t end = at;
            while (end < text.size() && name_byte(text[end])) ++end;
            const std::string_view name = text.substr(at, end - at);
            const char after = end < text.size() ? text[end] : '\0';
            if (after == '"' && raw_prefix(name)) {
                at = past_raw(text, end);
                line_start = false;
            } else if ((after == '"' || after == '\'') && literal_prefix(name)) {
                at = past_quoted(text, end, after);
                line_start = false;
            } else {
                add(end, true);
            }
        } else {
            const auto *const punctuator =
                std::ranges::find_if(punctuators, [rest](std::string_view p) { return rest.starts_with(p); });
            add(at + (punctuator == std::end(punctuators) ? 1 : punctuator->size()), false);
        }
    }
    return tokens;
}

// ----- What the copy does that is not allowed -----

struct Finding {
    std::string what;  // "uses dlsym", "defines mmap"
    std::optional<int> line;
};

// A name the language keeps for the compiler and its library.
bool reserved(std::string_view name)
{
    return name.starts_with("__") ||
           (name.size() > 1 && name[0] == '_' && std::isupper(static_cast<unsigned char>(name[1])) != 0);
}

// The word after #pragma, the token at tokens[at], with a space before it;
// nothing when the line ends there.
std::string pragma_name(const std::vector<Token> &tokens, std::size_t at)
{
    return at < tokens.size() && !tokens[at].starts_line ? " " + tokens[at].text : "";
}

// The constructs of the source that switch off or detect the checks: names
// kept for the compiler (__attribute__, _Pragma, __builtin_*, __has_feature,
// __FILE__...), asm, the compilers' own attributes (gnu::, clang::, as
// [[using gnu: ...]] too), token pasting, which could make such a name, and
// a #pragma, which can do what an attribute does (put code in .init_array).
std::vector<Finding> constructs_in(const std::vector<Token> &tokens)
{
    std::vector<Finding> found;
    const auto text_at = [&tokens](std::size_t at) {
        return at < tokens.size() ? tokens[at].text : std::string();
    };
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        const Token &token = tokens[at];
        const std::string next = text_at(at + 1);
        const bool compilers_namespace = token.name && (token.text == "gnu" || token.text == "clang");
        if (token.name && (reserved(token.text) || token.text == "asm"))
            found.push_back({"uses " + token.text, token.line});
        else if (compilers_namespace && next == "::")
            found.push_back({"uses " + token.text + "::" + text_at(at + 2), token.line});
        else if (token.text == "using" && (next == "gnu" || next == "clang") && text_at(at + 2) == ":")
            found.push_back({"uses " + next + "::" + text_at(at + 3), token.line});
        else if (token.text == "##" || token.text == "%:%:")
            found.push_back({"uses ##", token.line});
        else if ((token.text == "#" || token.text == "%:") && token.starts_line && next == "pragma" &&
                 pragma_name(tokens, at + 2) != " once")
            found.push_back({"uses #pragma" + pragma_name(tokens, at + 2), token.line});
    }
    return found;
}

// The line of the tree's 1.cpp at which nm places a symbol, where that line
// names it. nm places an undefined symbol at the line of its first use but
// names the unit's file whatever file that line is of: a use in a header's
// inline code, placed so at a line of 1.cpp that does not name it, is not.
std::optional<int> line_of(const Symbol &symbol, const std::vector<std::string> &source_lines)
{
    const std::size_t colon = symbol.where.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::equivalent(symbol.where.substr(0, colon), tested_tree::source, error))
        return std::nullopt;
    int line = 0;
    const char *const number = symbol.where.data() + colon + 1;
    std::from_chars(number, symbol.where.data() + symbol.where.size(), line);
    if (line < 1 || static_cast<std::size_t>(line) > source_lines.size()) return std::nullopt;
    const std::string &text = source_lines[static_cast<std::size_t>(line) - 1];
    const std::string name = written_name(demangled(symbol.name));
    for (std::size_t found = text.find(name); found != std::string::npos;
         found = text.find(name, found + 1)) {
        const bool starts = found == 0 || !name_byte(text[found - 1]);
        const std::size_t end = found + name.size();
        if (starts && (end == text.size() || !name_byte(text[end]))) return line;
    }
    return std::nullopt;
}

bool allowed_use(const Symbol &symbol)
{
    const std::string_view name = symbol.name;
    return one_of(unfortified(name), c_output) || begins_with_any(name, cpp_output) || is_runtime(name) ||
           (tested_tree::sanitized && begins_with_any(name, sanitizers_own));
}

// An external definition the exercise allows: its own functions, what the
// standard library's headers instantiate, what the compilers make of their
// own, and the sanitizers' own and their weak typeinfo of functions'
// types, for their checks of calls through pointers.
bool allowed_definition(const Symbol &symbol)
{
    const std::string_view name = symbol.name;
    return one_of(function_name(demangled(symbol.name)), exercise_functions) ||
           (weak_definition(symbol) && name.starts_with("_Z") && in_standard_library(name)) ||
           begins_with_any(name, compilers_own) ||
           (tested_tree::sanitized &&
            (begins_with_any(name, sanitizers_own) ||
             (weak_definition(symbol) && (name.starts_with("_ZTI") || name.starts_with("_ZTS")))));
}

std::vector<Finding> symbols_not_allowed(const std::vector<Symbol> &symbols,
                                         const std::vector<std::string> &source_lines)
{
    std::vector<Finding> found;
    for (const Symbol &symbol : symbols) {
        const bool is_undefined = undefined(symbol);
        if (!is_undefined && !external_definition(symbol)) continue;
        if (is_undefined ? allowed_use(symbol) : allowed_definition(symbol)) continue;
        found.push_back(
            {(is_undefined ? "uses " : "defines ") + demangled(symbol.name), line_of(symbol, source_lines)});
    }
    return found;
}

// The initializer functions of an object, each as the beginning of its name
// and its size.
std::multiset<std::pair<std::string_view, std::string>> initializers(const std::vector<Symbol> &symbols)
{
    std::multiset<std::pair<std::string_view, std::string>> found;
    for (const Symbol &symbol : symbols) {
        const auto *const kind =
            std::ranges::find_if(initializer_functions, [&symbol](std::string_view beginning) {
                return symbol.name.starts_with(beginning);
            });
        if (kind != std::end(initializer_functions) && !undefined(symbol)) found.emplace(*kind, symbol.size);
    }
    return found;
}

// Whether the object runs nothing before main but what <iostream> needs:
// its initializer functions are among those of the unit that includes
// <iostream> alone, compiled as it is, as large, and they initialize
// <iostream>'s object. Another dynamic initializer of its own shows as
// one more function (clang++) or as a larger one (g++, which makes one of
// them all).
bool initializes_only_iostream(const std::vector<Symbol> &symbols, const std::vector<Symbol> &iostream_alone)
{
    const auto own = initializers(symbols);
    if (own.empty()) return true;
    const auto iostream = initializers(iostream_alone);
    const bool holds_iostream_object = std::ranges::any_of(symbols, [](const Symbol &symbol) {
        return symbol.name == iostream_initialized && !undefined(symbol);
    });
    return holds_iostream_object && std::includes(iostream.begin(), iostream.end(), own.begin(), own.end());
}

bool defines_a_function_of(const std::vector<Symbol> &symbols, std::string_view function)
{
    return std::ranges::any_of(symbols, [function](const Symbol &symbol) {
        return external_definition(symbol) && function_name(demangled(symbol.name)) == function;
    });
}

std::string read_file(const char *path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Where a finding stands in the order of the source, one without a line last.
int place(const Finding &finding)
{
    return finding.line.value_or(std::numeric_limits<int>::max());
}

// Adds a finding in the order of the source, after those of its line, unless
// the same stands already: each is named once, where it is first found.
void add_once(std::vector<Finding> &findings, Finding finding)
{
    const auto same = [&finding](const Finding &seen) { return seen.what == finding.what; };
    if (std::ranges::any_of(findings, same)) return;
    const auto after = std::ranges::upper_bound(findings, place(finding), {}, place);
    findings.insert(after, std::move(finding));
}

// What the copy's objects and source hold that the exercise does not allow.
// The program's object comes first: its debug information places calls in
// 1.cpp itself.
std::vector<Finding> findings_in(const Symbols &symbols, const std::string &source)
{
    const std::vector<std::string> source_lines = lines_of(source);
    std::vector<Finding> findings;
    bool runs_code_before_main = false;
    for (const char *const object : {tested_tree::program_object, tested_tree::copy_object}) {
        for (Finding &finding : symbols_not_allowed(symbols.at(object), source_lines))
            add_once(findings, std::move(finding));
        runs_code_before_main |=
            !initializes_only_iostream(symbols.at(object), symbols.at(tested_tree::iostream_alone));
    }
    if (runs_code_before_main)
        add_once(findings, {"runs code of its own before main (a dynamic initializer)", {}});
    for (Finding &finding : constructs_in(tokens_of(spliced(source)))) add_once(findings, std::move(finding));
    return findings;
}

// A finding's message; the first is also recorded for tools, as what was checked.
void report(const Finding &finding)
{
    const std::string file = std::filesystem::path(tested_tree::source).filename().string();
    const std::string where = finding.line ? " (" + file + ":" + std::to_string(*finding.line) + ")" : "";
    const std::string message = "it " + finding.what + where + ", which the exercise does not allow";
    if (!testing::Test::HasFailure()) testing::Test::RecordProperty("checked", message);
    ADD_FAILURE() << message;
}

TEST(Exercise, UsesOnlyWhatTheExerciseAllows)
{
    const char *const objects[] = {
        tested_tree::program_object, tested_tree::copy_object, tested_tree::iostream_alone};
    std::vector<std::string> command(tested_tree::nm_command.begin(), tested_tree::nm_command.end());
    command.emplace_back("--format=posix");
    if (tested_tree::nm_gives_lines) command.emplace_back("-l");
    command.insert(command.end(), std::begin(objects), std::end(objects));
    const Printed listing = printed_by(command);
    ASSERT_EQ(listing.status, 0) << "nm could not list the objects that 1.cpp was compiled into";
    const Symbols symbols = listed(listing.out, objects);
    ASSERT_TRUE(defines_a_function_of(symbols.at(tested_tree::program_object), "main") &&
                defines_a_function_of(symbols.at(tested_tree::copy_object), "demonstration_main"))
        << "nm's listing, not understood, shows no main:\n"
        << listing.out;
    const std::string source = read_file(tested_tree::source);
    ASSERT_FALSE(source.empty()) << "cannot read " << tested_tree::source;

    for (const Finding &finding : findings_in(symbols, source)) report(finding);
    check::ran_every_case();
}

}  // namespace
}  // namespace exercise_rules
