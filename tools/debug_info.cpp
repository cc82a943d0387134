// Reads this program's own debug information with elfutils' libdwfl: the
// modules of the running process, as /proc/self/maps lays them out, so that
// an address taken while the code ran is looked up as it is. The build
// defines READS_DEBUG_INFO where it has libdw; without it no address has a
// line. It reads no source file, only the debug information that names them.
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

bool reads_variables()
{
    return false;
}

std::vector<Value> values_at(std::uintptr_t /*return_address*/,
                             std::span<const std::uint64_t> /*context*/,
                             std::uintptr_t /*stack_first*/,
                             std::span<const char> /*stack*/)
{
    return {};
}

std::vector<Local> locals_at(std::uintptr_t /*return_address*/,
                             std::span<const std::uint64_t> /*context*/,
                             std::uintptr_t /*stack_first*/,
                             std::span<const char> /*stack*/)
{
    return {};
}

}  // namespace debug_info

#else

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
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

// The registers that the unwinder keeps, by their DWARF numbers: on x86-64,
// rax to r15 and then rip, the only processor whose registers this reads.
constexpr unsigned register_count = 17;
constexpr unsigned stack_pointer = 7;
using Registers = std::array<std::optional<Dwarf_Word>, register_count>;

// One unwinding of the stack as the trace saw it, from the registers it
// took inside its callback, out to the frame of the traced function that
// called it.
struct Unwinding {
    std::span<const std::uint64_t> context{};  // the registers, as the processor's context lists them
    // The only memory it reads: the stack's bytes that the trace kept, and
    // the address of the first.
    std::span<const char> stack{};
    std::uintptr_t stack_first = 0;
    std::uintptr_t return_address = 0;  // the traced frame's pc
    bool found = false;
    Registers registers{};            // the traced frame's, where they can be recovered
    std::optional<Dwarf_Word> cfa{};  // its canonical frame address: its caller's stack pointer
};

bool in_stack(const Unwinding &unwinding, std::uintptr_t address, std::size_t size)
{
    const std::uintptr_t last = unwinding.stack_first + unwinding.stack.size();
    return address >= unwinding.stack_first && address <= last && last - address >= size;
}

pid_t no_other_thread(Dwfl * /*dwfl*/, void * /*unwinding*/, void ** /*thread*/)
{
    return 0;
}

bool this_thread(Dwfl * /*dwfl*/, pid_t /*tid*/, void *unwinding, void **thread)
{
    *thread = unwinding;
    return true;
}

// The bytes at address, as the stack held them, where they were kept.
bool copy_from_stack(const Unwinding &unwinding, std::uintptr_t address, void *bytes, std::size_t size)
{
    if (!in_stack(unwinding, address, size)) return false;
    std::memcpy(bytes, unwinding.stack.data() + (address - unwinding.stack_first), size);
    return true;
}

bool read_stack(Dwfl * /*dwfl*/, Dwarf_Addr address, Dwarf_Word *word, void *arg)
{
    return copy_from_stack(*static_cast<const Unwinding *>(arg), address, word, sizeof *word);
}

bool initial_registers(Dwfl_Thread *thread, void *arg)
{
#if defined(__x86_64__)
    const std::span<const std::uint64_t> gregs = static_cast<const Unwinding *>(arg)->context;
    if (gregs.size() != NGREG) return false;
    const std::array<int, register_count> order = {REG_RAX,
                                                   REG_RDX,
                                                   REG_RCX,
                                                   REG_RBX,
                                                   REG_RSI,
                                                   REG_RDI,
                                                   REG_RBP,
                                                   REG_RSP,
                                                   REG_R8,
                                                   REG_R9,
                                                   REG_R10,
                                                   REG_R11,
                                                   REG_R12,
                                                   REG_R13,
                                                   REG_R14,
                                                   REG_R15,
                                                   REG_RIP};
    std::array<Dwarf_Word, register_count> registers{};
    for (unsigned r = 0; r < register_count; ++r) registers[r] = gregs[static_cast<std::size_t>(order[r])];
    dwfl_thread_state_register_pc(thread, registers[register_count - 1]);
    return dwfl_thread_state_registers(thread, 0, register_count, registers.data());
#else
    static_cast<void>(thread);
    static_cast<void>(arg);
    return false;
#endif
}

// Each frame from the context outwards: the traced one's registers, and
// its caller's stack pointer, which is its frame address.
int on_frame(Dwfl_Frame *frame, void *arg)
{
    auto &unwinding = *static_cast<Unwinding *>(arg);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(frame, &pc, &activation)) return DWARF_CB_ABORT;
    if (unwinding.found) {
        Dwarf_Word sp = 0;
        if (dwfl_frame_reg(frame, stack_pointer, &sp) == 0) unwinding.cfa = sp;
        return DWARF_CB_ABORT;
    }
    if (activation || pc != unwinding.return_address) return DWARF_CB_OK;
    unwinding.found = true;
    for (unsigned r = 0; r < register_count; ++r) {
        Dwarf_Word value = 0;
        if (dwfl_frame_reg(frame, r, &value) == 0) unwinding.registers.at(r) = value;
    }
    return DWARF_CB_OK;
}

// The process's modules, reported once, and its stack, unwound on request.
class Session {
public:
    Session()
    {
        if (dwfl_ == nullptr) return;
        if (dwfl_linux_proc_report(dwfl_, getpid()) != 0 || dwfl_report_end(dwfl_, nullptr, nullptr) != 0) {
            dwfl_end(dwfl_);
            dwfl_ = nullptr;
            return;
        }
        unwinds_ = dwfl_attach_state(dwfl_, nullptr, getpid(), &thread_callbacks, &unwinding_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { dwfl_end(dwfl_); }

    Dwfl_Module *module_at(Dwarf_Addr address) const
    {
        return dwfl_ == nullptr ? nullptr : dwfl_addrmodule(dwfl_, address);
    }

    // The frame whose pc is return_address, unwound from the registers of
    // context and the bytes of stack, which stack_first held.
    std::optional<Unwinding> frame_returning_to(std::uintptr_t return_address,
                                                std::span<const std::uint64_t> context,
                                                std::uintptr_t stack_first,
                                                std::span<const char> stack)
    {
        if (!unwinds_) return std::nullopt;
        unwinding_ = Unwinding{};
        unwinding_.context = context;
        unwinding_.stack = stack;
        unwinding_.stack_first = stack_first;
        unwinding_.return_address = return_address;
        dwfl_getthread_frames(dwfl_, getpid(), on_frame, &unwinding_);
        if (!unwinding_.found || !unwinding_.cfa) return std::nullopt;
        return unwinding_;
    }

private:
    static constexpr Dwfl_Callbacks callbacks = {.find_elf = dwfl_linux_proc_find_elf,
                                                 .find_debuginfo = dwfl_standard_find_debuginfo,
                                                 .section_address = nullptr,
                                                 .debuginfo_path = nullptr};
    static constexpr Dwfl_Thread_Callbacks thread_callbacks = {.next_thread = no_other_thread,
                                                               .get_thread = this_thread,
                                                               .memory_read = read_stack,
                                                               .set_initial_registers = initial_registers,
                                                               .detach = nullptr,
                                                               .thread_detach = nullptr};
    Dwfl *dwfl_ = dwfl_begin(&callbacks);
    Unwinding unwinding_{};
    bool unwinds_ = false;
};

Session &this_process()
{
    static Session session;
    return session;
}

// The function whose code holds the address: the unit's subprogram that
// covers it.
std::optional<Dwarf_Die> holding_function(Dwarf_Die *unit, Dwarf_Addr address)
{
    Dwarf_Die die;
    for (int at = dwarf_child(unit, &die); at == 0; at = dwarf_siblingof(&die, &die))
        if (dwarf_tag(&die) == DW_TAG_subprogram && dwarf_haspc(&die, address) == 1) return die;
    return std::nullopt;
}

// The functions inlined at the address within scope, outermost first: the
// instances, and the blocks that hold them, that cover it. (Past an inlined
// instance, dwarf_getscopes gives the scopes of its own definition, not its
// caller's, so it cannot tell the chain.)
void add_inlined(Dwarf_Die *scope, Dwarf_Addr address, std::vector<std::string> &chain)
{
    Dwarf_Die die;
    for (int at = dwarf_child(scope, &die); at == 0; at = dwarf_siblingof(&die, &die)) {
        const int tag = dwarf_tag(&die);
        if ((tag != DW_TAG_inlined_subroutine && tag != DW_TAG_lexical_block) ||
            dwarf_haspc(&die, address) != 1)
            continue;
        if (tag == DW_TAG_inlined_subroutine) chain.push_back(name_in_source(dwarf_diename(&die)));
        add_inlined(&die, address, chain);
        return;
    }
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

// The function whose source the code at the address is, and those it was
// inlined into, innermost first.
void name_functions(Dwfl_Module *module, Dwarf_Addr code, Line &line)
{
    Dwarf_Addr bias = 0;
    Dwarf_Die *const unit = dwfl_module_addrdie(module, code, &bias);
    std::optional<Dwarf_Die> holder = unit == nullptr ? std::nullopt : holding_function(unit, code - bias);
    if (!holder) return;
    std::vector<std::string> chain = {name_in_source(dwarf_diename(&*holder))};
    add_inlined(&*holder, code - bias, chain);
    line.function = chain.back();
    chain.pop_back();
    line.inlined_into.assign(chain.rbegin(), chain.rend());
}

// A scalar variable in scope at an instruction, as the debug information
// describes it, for its value to be read in a frame.
struct Scalar {
    std::string name;
    Value::Kind kind = Value::Kind::integer;
    std::size_t size = 0;
    bool is_signed = false;
    Dwarf_Die die{};
};

// What a scalar's type makes of it: a pointer, an integer or a character;
// nothing for an array, a structure or a type it does not know.
std::optional<Scalar> scalar_of(Dwarf_Die *variable)
{
    Dwarf_Attribute attribute;
    Dwarf_Die type;
    Dwarf_Die peeled;
    if (dwarf_attr_integrate(variable, DW_AT_type, &attribute) == nullptr ||
        dwarf_formref_die(&attribute, &type) == nullptr || dwarf_peel_type(&type, &peeled) != 0)
        return std::nullopt;
    int size = dwarf_bytesize(&peeled);
    // clang++ gives a pointer type no size: it is the unit's address size.
    Dwarf_Die unit;
    std::uint8_t address_size = 0;
    std::uint8_t offset_size = 0;
    if (size <= 0 && dwarf_tag(&peeled) == DW_TAG_pointer_type &&
        dwarf_diecu(&peeled, &unit, &address_size, &offset_size) != nullptr)
        size = address_size;
    if (size <= 0 || size > 8) return std::nullopt;
    Scalar scalar{.name = "", .size = static_cast<std::size_t>(size), .die = *variable};
    if (dwarf_tag(&peeled) == DW_TAG_pointer_type) {
        scalar.kind = Value::Kind::pointer;
        return scalar;
    }
    Dwarf_Word encoding = 0;
    if (dwarf_tag(&peeled) != DW_TAG_base_type ||
        dwarf_attr(&peeled, DW_AT_encoding, &attribute) == nullptr ||
        dwarf_formudata(&attribute, &encoding) != 0)
        return std::nullopt;
    switch (encoding) {
    case DW_ATE_signed_char:
    case DW_ATE_unsigned_char:
        scalar.kind = Value::Kind::character;
        break;
    case DW_ATE_signed:
    case DW_ATE_unsigned:
    case DW_ATE_boolean:
        scalar.kind = Value::Kind::integer;
        break;
    default:
        return std::nullopt;
    }
    scalar.is_signed = encoding == DW_ATE_signed_char || encoding == DW_ATE_signed;
    return scalar;
}

int declared_line(Dwarf_Die *variable)
{
    Dwarf_Attribute attribute;
    Dwarf_Word line = 0;
    if (dwarf_attr_integrate(variable, DW_AT_decl_line, &attribute) == nullptr ||
        dwarf_formudata(&attribute, &line) != 0)
        return 0;
    return static_cast<int>(line);
}

// The scalars that scope declares, declared by line at the latest. A
// concrete instance of a function, inlined or not, may leave out some of
// its abstract definition's: those are kept nowhere there.
void add_scalars(Dwarf_Die *scope, int line, std::vector<Scalar> &scalars)
{
    const std::size_t first = scalars.size();
    const auto add = [&](Dwarf_Die *owner) {
        Dwarf_Die die;
        for (int at = dwarf_child(owner, &die); at == 0; at = dwarf_siblingof(&die, &die)) {
            if (dwarf_tag(&die) != DW_TAG_formal_parameter && dwarf_tag(&die) != DW_TAG_variable) continue;
            Dwarf_Attribute attribute;
            const char *const name = dwarf_formstring(dwarf_attr_integrate(&die, DW_AT_name, &attribute));
            if (name == nullptr || declared_line(&die) > line) continue;
            const auto known = scalars.begin() + static_cast<std::ptrdiff_t>(first);
            if (std::find_if(known, scalars.end(), [name](const Scalar &s) { return s.name == name; }) !=
                scalars.end())
                continue;
            std::optional<Scalar> scalar = scalar_of(&die);
            if (!scalar) continue;
            scalar->name = name;
            scalars.push_back(*scalar);
        }
    };
    add(scope);
    Dwarf_Attribute origin;
    Dwarf_Die abstract;
    const bool function =
        dwarf_tag(scope) == DW_TAG_subprogram || dwarf_tag(scope) == DW_TAG_inlined_subroutine;
    if (function && dwarf_attr(scope, DW_AT_abstract_origin, &origin) != nullptr &&
        dwarf_formref_die(&origin, &abstract) != nullptr)
        add(&abstract);
}

bool is_function(Dwarf_Die *scope)
{
    return dwarf_tag(scope) == DW_TAG_subprogram || dwarf_tag(scope) == DW_TAG_inlined_subroutine;
}

// What is in scope at an instruction: the scalars of the innermost function
// there, inlined or not, outermost block first; and the concrete function
// whose frame they live in, for its frame base.
struct InScope {
    std::vector<Scalar> scalars;
    std::optional<Dwarf_Die> frame_function;
    Dwarf_Addr bias = 0;
};

InScope in_scope_at(std::uintptr_t code)
{
    InScope found;
    Dwfl_Module *const module = this_process().module_at(code);
    Dwarf_Die *const unit = module == nullptr ? nullptr : dwfl_module_addrdie(module, code, &found.bias);
    const std::optional<Line> line = line_at(code);
    if (unit == nullptr || !line) return found;
    const Dwarf_Addr address = code - found.bias;
    Dwarf_Die die;
    for (int at = dwarf_child(unit, &die); at == 0; at = dwarf_siblingof(&die, &die))
        if (dwarf_tag(&die) == DW_TAG_subprogram && dwarf_haspc(&die, address) == 1)
            found.frame_function = die;
    Dwarf_Die *scopes = nullptr;
    const int count = dwarf_getscopes(unit, address, &scopes);
    int function = 0;
    while (function < count && !is_function(&scopes[function])) ++function;
    for (int i = function; i >= 0 && function < count; --i)
        add_scalars(&scopes[i], line->number, found.scalars);
    std::free(scopes);  // NOLINT(cppcoreguidelines-no-malloc): libdw allocates it with malloc
    // A name declared again in an inner block hides the outer one, as in C:
    // the optimiser may describe one variable so, in two scopes.
    std::vector<Scalar> seen;
    for (auto scalar = found.scalars.rbegin(); scalar != found.scalars.rend(); ++scalar)
        if (std::ranges::find(seen, scalar->name, &Scalar::name) == seen.end())
            seen.insert(seen.begin(), *scalar);
    found.scalars = seen;
    return found;
}

const InScope &in_scope_cached(std::uintptr_t code)
{
    static std::map<std::uintptr_t, InScope> known;
    const auto found = known.find(code);
    if (found != known.end()) return found->second;
    return known[code] = in_scope_at(code);
}

// Where a location expression puts a value: in memory at an address, in a
// register, the value itself; or nowhere the frame shows.
struct Place {
    enum class In { memory, register_value, value, optimised_out, not_known } in = In::not_known;
    Dwarf_Word word = 0;  // the address, or the value
};

Place not_known()
{
    return {.in = Place::In::not_known, .word = 0};
}

std::optional<Dwarf_Word> register_of(const Unwinding &frame, Dwarf_Word number)
{
    if (number >= register_count) return std::nullopt;
    return frame.registers.at(number);
}

std::optional<Dwarf_Word> read_word(const Unwinding &frame, Dwarf_Word address, std::size_t size)
{
    Dwarf_Word word = 0;
    if (!copy_from_stack(frame, address, &word, size)) return std::nullopt;
    return word;
}

// Applies one operation that works on the stack alone; false for any other.
bool arithmetic(const Dwarf_Op &op, std::vector<Dwarf_Word> &stack)
{
    if (op.atom >= DW_OP_lit0 && op.atom <= DW_OP_lit31) {
        stack.push_back(op.atom - DW_OP_lit0);
        return true;
    }
    switch (op.atom) {
    case DW_OP_const1u:
    case DW_OP_const1s:
    case DW_OP_const2u:
    case DW_OP_const2s:
    case DW_OP_const4u:
    case DW_OP_const4s:
    case DW_OP_const8u:
    case DW_OP_const8s:
    case DW_OP_constu:
    case DW_OP_consts:
        stack.push_back(op.number);
        return true;
    case DW_OP_plus_uconst:
        if (stack.empty()) return false;
        stack.back() += op.number;
        return true;
    case DW_OP_neg:
    case DW_OP_not:
        if (stack.empty()) return false;
        stack.back() = op.atom == DW_OP_neg ? 0 - stack.back() : ~stack.back();
        return true;
    default:
        break;
    }
    if (stack.size() < 2) return false;
    const Dwarf_Word right = stack.back();
    stack.pop_back();
    Dwarf_Word &left = stack.back();
    switch (op.atom) {
    case DW_OP_plus:
        left += right;
        return true;
    case DW_OP_minus:
        left -= right;
        return true;
    case DW_OP_mul:
        left *= right;
        return true;
    case DW_OP_and:
        left &= right;
        return true;
    case DW_OP_or:
        left |= right;
        return true;
    case DW_OP_xor:
        left ^= right;
        return true;
    case DW_OP_shl:
        left = right < 64 ? left << right : 0;
        return true;
    case DW_OP_shr:
        left = right < 64 ? left >> right : 0;
        return true;
    default:
        return false;
    }
}

// Evaluates a location expression in the frame, with its function's frame
// base where it has one. An operation this does not know makes the place
// not known, never guessed.
Place evaluate(const Dwarf_Op *ops,
               std::size_t count,
               const Unwinding &frame,
               std::optional<Dwarf_Word> frame_base)
{
    if (count == 0) return {.in = Place::In::optimised_out, .word = 0};
    std::vector<Dwarf_Word> stack;
    for (std::size_t i = 0; i < count; ++i) {
        const Dwarf_Op &op = ops[i];  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
        const bool last = i + 1 == count;
        if (op.atom >= DW_OP_reg0 && op.atom <= DW_OP_reg31) {
            const std::optional<Dwarf_Word> value = register_of(frame, op.atom - DW_OP_reg0);
            if (!last || !value) return not_known();
            return {.in = Place::In::register_value, .word = *value};
        }
        if (op.atom >= DW_OP_breg0 && op.atom <= DW_OP_breg31) {
            const std::optional<Dwarf_Word> value = register_of(frame, op.atom - DW_OP_breg0);
            if (!value) return not_known();
            stack.push_back(*value + op.number);
            continue;
        }
        switch (op.atom) {
        case DW_OP_regx: {
            const std::optional<Dwarf_Word> value = register_of(frame, op.number);
            if (!last || !value) return not_known();
            return {.in = Place::In::register_value, .word = *value};
        }
        case DW_OP_fbreg:
            if (!frame_base) return not_known();
            stack.push_back(*frame_base + op.number);
            continue;
        case DW_OP_call_frame_cfa:
            stack.push_back(*frame.cfa);
            continue;
        case DW_OP_deref: {
            const std::optional<Dwarf_Word> word =
                stack.empty() ? std::nullopt : read_word(frame, stack.back(), sizeof(Dwarf_Word));
            if (!word) return not_known();
            stack.back() = *word;
            continue;
        }
        case DW_OP_stack_value:
            if (!last || stack.empty()) return not_known();
            return {.in = Place::In::value, .word = stack.back()};
        case DW_OP_entry_value:
        case DW_OP_GNU_entry_value:
            // The value it had on entry, which this frame no longer holds;
            // the caller's frame might tell, and this does not read it.
            return not_known();
        default:
            if (!arithmetic(op, stack)) return not_known();
        }
    }
    if (stack.empty()) return not_known();
    return {.in = Place::In::memory, .word = stack.back()};
}

// Where attribute puts its value at the address, in the frame.
Place place_of(Dwarf_Attribute *attribute,
               Dwarf_Addr address,
               const Unwinding &frame,
               std::optional<Dwarf_Word> frame_base)
{
    Dwarf_Op *ops = nullptr;
    std::size_t count = 0;
    const int found = dwarf_getlocation_addr(attribute, address, &ops, &count, 1);
    if (found == 0) return {.in = Place::In::optimised_out, .word = 0};
    if (found < 0) return not_known();
    return evaluate(ops, count, frame, frame_base);
}

// The frame base of function, the value DW_OP_fbreg counts from.
std::optional<Dwarf_Word>
frame_base_of(std::optional<Dwarf_Die> function, Dwarf_Addr address, const Unwinding &frame)
{
    Dwarf_Attribute attribute;
    if (!function || dwarf_attr(&*function, DW_AT_frame_base, &attribute) == nullptr) return std::nullopt;
    const Place base = place_of(&attribute, address, frame, std::nullopt);
    if (base.in == Place::In::memory || base.in == Place::In::register_value) return base.word;
    return std::nullopt;
}

// A variable with no location may be a constant the optimiser put in the code.
Place constant_of(Dwarf_Die *variable)
{
    Dwarf_Attribute attribute;
    Dwarf_Sword value = 0;
    if (dwarf_attr(variable, DW_AT_const_value, &attribute) == nullptr ||
        dwarf_formsdata(&attribute, &value) != 0)
        return {.in = Place::In::optimised_out, .word = 0};
    return {.in = Place::In::value, .word = static_cast<Dwarf_Word>(value)};
}

// The low size bytes of word, as the scalar's type reads them.
std::int64_t as_number(Dwarf_Word word, const Scalar &scalar)
{
    const unsigned bits = static_cast<unsigned>(scalar.size) * 8;
    if (bits < 64) {
        word &= (Dwarf_Word{1} << bits) - 1;
        if (scalar.is_signed && (word >> (bits - 1)) != 0) word |= ~((Dwarf_Word{1} << bits) - 1);
    }
    return static_cast<std::int64_t>(word);
}

Value value_of(const Scalar &scalar,
               Dwarf_Addr address,
               const Unwinding &frame,
               std::optional<Dwarf_Word> frame_base)
{
    Value value{.name = scalar.name, .kind = Value::Kind::not_known, .address = 0, .number = 0};
    Dwarf_Attribute attribute;
    Dwarf_Die die = scalar.die;
    const Place place = dwarf_attr(&die, DW_AT_location, &attribute) != nullptr
                            ? place_of(&attribute, address, frame, frame_base)
                            : constant_of(&die);
    std::optional<Dwarf_Word> word;
    switch (place.in) {
    case Place::In::optimised_out:
        value.kind = Value::Kind::optimised_out;
        return value;
    case Place::In::not_known:
        return value;
    case Place::In::memory:
        word = read_word(frame, place.word, scalar.size);
        break;
    case Place::In::register_value:
    case Place::In::value:
        word = place.word;
        break;
    }
    if (!word) return value;
    value.kind = scalar.kind;
    value.size = scalar.size;
    if (scalar.kind == Value::Kind::pointer)
        value.address = *word;
    else
        value.number = as_number(*word, scalar);
    return value;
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
    line = Line{.file = path_of(source, file), .number = number, .function = "", .inlined_into = {}};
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

bool reads_variables()
{
#if defined(__x86_64__)
    return true;
#else
    return false;
#endif
}

namespace {

// The traced function's frame that the trace's call returns to at
// return_address, unwound from what the trace saw there (context, and the
// stack from stack_first), with what is in scope at its instruction.
struct TracedFrame {
    const InScope &scope;
    Dwarf_Addr address;  // the instruction's, as the debug information counts it
    Unwinding unwound;
    std::optional<Dwarf_Word> base;  // its frame base
};

std::optional<TracedFrame> traced_frame(std::uintptr_t return_address,
                                        std::span<const std::uint64_t> context,
                                        std::uintptr_t stack_first,
                                        std::span<const char> stack)
{
    if (!reads_variables()) return std::nullopt;
    const std::uintptr_t code = return_address - 1;
    const InScope &scope = in_scope_cached(code);
    const std::optional<Unwinding> unwound =
        this_process().frame_returning_to(return_address, context, stack_first, stack);
    if (!unwound) return std::nullopt;
    const Dwarf_Addr address = code - scope.bias;
    return TracedFrame{scope, address, *unwound, frame_base_of(scope.frame_function, address, *unwound)};
}

}  // namespace

std::vector<Value> values_at(std::uintptr_t return_address,
                             std::span<const std::uint64_t> context,
                             std::uintptr_t stack_first,
                             std::span<const char> stack)
{
    std::vector<Value> values;
    const std::optional<TracedFrame> frame = traced_frame(return_address, context, stack_first, stack);
    if (!frame) return values;
    for (const Scalar &scalar : frame->scope.scalars)
        values.push_back(value_of(scalar, frame->address, frame->unwound, frame->base));
    return values;
}

std::vector<Local> locals_at(std::uintptr_t return_address,
                             std::span<const std::uint64_t> context,
                             std::uintptr_t stack_first,
                             std::span<const char> stack)
{
    std::vector<Local> locals;
    const std::optional<TracedFrame> frame = traced_frame(return_address, context, stack_first, stack);
    if (!frame || !frame->base || !frame->scope.frame_function) return locals;
    Dwarf_Die function = *frame->scope.frame_function;
    std::vector<Variable> variables;
    collect_variables(&function, variables);
    for (const Variable &variable : variables)
        locals.push_back(
            {variable.name, *frame->base + static_cast<Dwarf_Word>(variable.offset), variable.size});
    return locals;
}

}  // namespace debug_info

#endif
