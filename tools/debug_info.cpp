// Reads this program's own debug information with elfutils' libdwfl: the
// modules of the running process, as /proc/self/maps lays them out, so that
// an address taken while the code ran is looked up as it is. The build
// defines READS_DEBUG_INFO where it has libdw; without it no address has a
// line.
#include "tools/debug_info.hpp"

#if !READS_DEBUG_INFO

namespace debug_info {

bool available()
{
    return false;
}

std::optional<Line> line_at(std::uintptr_t /*code*/)
{
    return std::nullopt;
}

std::vector<Variable> variables_of(std::uintptr_t /*function*/)
{
    return {};
}

}  // namespace debug_info

#else

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

namespace debug_info {
namespace {

// The name that 1.cpp gives a function: the build prefixes each traced
// copy's names with the copy's own (committed_as_written_strip).
std::string name_in_source(const char *name)
{
    if (name == nullptr) return "";
    const std::string_view whole = name;
    for (const std::string_view build : {"_as_written_", "_as_released_"}) {
        const std::size_t at = whole.find(build);
        if (at != std::string_view::npos) return std::string(whole.substr(at + build.size()));
    }
    return std::string(whole);
}

// The file's path, from the folder it was compiled in when it is relative
// (clang++ names some files so).
std::string path_of(Dwfl_Line *line, const char *file)
{
    const char *const folder = dwfl_line_comp_dir(line);
    if (file[0] == '/' || folder == nullptr) return file;
    return std::string(folder) + "/" + file;
}

std::string without_indentation(const std::string &line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? "" : line.substr(first);
}

// The lines of each source file read so far.
const std::vector<std::string> &lines_of(const std::string &file)
{
    static std::map<std::string, std::vector<std::string>> files;
    const auto known = files.find(file);
    if (known != files.end()) return known->second;
    std::vector<std::string> &lines = files[file];
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The process's modules, reported once.
class Session {
public:
    Session()
    {
        if (dwfl_ == nullptr) return;
        if (dwfl_linux_proc_report(dwfl_, getpid()) != 0 || dwfl_report_end(dwfl_, nullptr, nullptr) != 0) {
            dwfl_end(dwfl_);
            dwfl_ = nullptr;
        }
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { dwfl_end(dwfl_); }

    Dwfl_Module *module_at(Dwarf_Addr address) const
    {
        return dwfl_ == nullptr ? nullptr : dwfl_addrmodule(dwfl_, address);
    }

private:
    static constexpr Dwfl_Callbacks callbacks = {.find_elf = dwfl_linux_proc_find_elf,
                                                 .find_debuginfo = dwfl_standard_find_debuginfo,
                                                 .section_address = nullptr,
                                                 .debuginfo_path = nullptr};
    Dwfl *dwfl_ = dwfl_begin(&callbacks);
};

const Session &this_process()
{
    static const Session session;
    return session;
}

// The function whose code holds the address: the unit's subprogram that
// covers it.
std::string holding_function(Dwarf_Die *unit, Dwarf_Addr address)
{
    Dwarf_Die die;
    for (int at = dwarf_child(unit, &die); at == 0; at = dwarf_siblingof(&die, &die))
        if (dwarf_tag(&die) == DW_TAG_subprogram && dwarf_haspc(&die, address) == 1)
            return name_in_source(dwarf_diename(&die));
    return "";
}

// The innermost function inlined at the address, if any. Past an inlined
// instance libdw gives the scopes of its own definition, not its caller's.
std::string inlined_function(Dwarf_Die *unit, Dwarf_Addr address)
{
    Dwarf_Die *scopes = nullptr;
    const int count = dwarf_getscopes(unit, address, &scopes);
    std::string name;
    for (int i = 0; i < count && name.empty(); ++i)
        if (dwarf_tag(&scopes[i]) == DW_TAG_inlined_subroutine)
            name = name_in_source(dwarf_diename(&scopes[i]));
    std::free(scopes);  // NOLINT(cppcoreguidelines-no-malloc): libdw allocates it with malloc
    return name;
}

// The variable's offset from the frame's base, when its location is that alone.
std::optional<std::ptrdiff_t> frame_offset(Dwarf_Die *variable)
{
    Dwarf_Attribute attribute;
    Dwarf_Op *expression = nullptr;
    std::size_t length = 0;
    if (dwarf_attr(variable, DW_AT_location, &attribute) == nullptr ||
        dwarf_getlocation(&attribute, &expression, &length) != 0 || length != 1 ||
        expression[0].atom != DW_OP_fbreg)
        return std::nullopt;
    // The operand is a signed number kept in an unsigned field.
    const auto offset = static_cast<Dwarf_Sword>(expression[0].number);
    return std::ptrdiff_t{offset};
}

std::optional<std::size_t> size_of(Dwarf_Die *variable)
{
    Dwarf_Attribute attribute;
    Dwarf_Die type;
    Dwarf_Word size = 0;
    if (dwarf_attr_integrate(variable, DW_AT_type, &attribute) == nullptr ||
        dwarf_formref_die(&attribute, &type) == nullptr || dwarf_aggregate_size(&type, &size) != 0)
        return std::nullopt;
    return std::size_t{size};
}

// The variables in scope, and in its nested blocks, that lie in the frame.
void collect_variables(Dwarf_Die *scope, std::vector<Variable> &variables)
{
    Dwarf_Die die;
    for (int at = dwarf_child(scope, &die); at == 0; at = dwarf_siblingof(&die, &die)) {
        if (dwarf_tag(&die) == DW_TAG_lexical_block) collect_variables(&die, variables);
        if (dwarf_tag(&die) != DW_TAG_variable || dwarf_diename(&die) == nullptr) continue;
        const std::optional<std::ptrdiff_t> offset = frame_offset(&die);
        const std::optional<std::size_t> size = size_of(&die);
        if (offset && size) variables.push_back({dwarf_diename(&die), *offset, *size});
    }
}

void name_functions(Dwfl_Module *module, Dwarf_Addr code, Line &line)
{
    Dwarf_Addr bias = 0;
    Dwarf_Die *const unit = dwfl_module_addrdie(module, code, &bias);
    if (unit == nullptr) return;
    const std::string holder = holding_function(unit, code - bias);
    line.function = inlined_function(unit, code - bias);
    if (line.function.empty())
        line.function = holder;
    else
        line.inlined_into = holder;
}

}  // namespace

bool available()
{
    return true;
}

std::optional<Line> line_at(std::uintptr_t code)
{
    static std::map<std::uintptr_t, std::optional<Line>> known;
    const auto found = known.find(code);
    if (found != known.end()) return found->second;
    std::optional<Line> &line = known[code];
    Dwfl_Module *const module = this_process().module_at(code);
    Dwfl_Line *const source = module == nullptr ? nullptr : dwfl_module_getsrc(module, code);
    int number = 0;
    const char *const file =
        source == nullptr ? nullptr : dwfl_lineinfo(source, nullptr, &number, nullptr, nullptr, nullptr);
    if (file == nullptr || number <= 0) return line;
    line =
        Line{.file = path_of(source, file), .number = number, .text = "", .function = "", .inlined_into = ""};
    const std::vector<std::string> &lines = lines_of(line->file);
    if (static_cast<std::size_t>(number) <= lines.size())
        line->text = without_indentation(lines[static_cast<std::size_t>(number) - 1]);
    name_functions(module, code, *line);
    return line;
}

std::vector<Variable> variables_of(std::uintptr_t function)
{
    std::vector<Variable> variables;
    Dwfl_Module *const module = this_process().module_at(function);
    Dwarf_Addr bias = 0;
    Dwarf_Die *const unit = module == nullptr ? nullptr : dwfl_module_addrdie(module, function, &bias);
    if (unit == nullptr) return variables;
    Dwarf_Die die;
    for (int at = dwarf_child(unit, &die); at == 0; at = dwarf_siblingof(&die, &die))
        if (dwarf_tag(&die) == DW_TAG_subprogram && dwarf_haspc(&die, function - bias) == 1)
            collect_variables(&die, variables);
    return variables;
}

}  // namespace debug_info

#endif
