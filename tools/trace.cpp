// Records the accesses of a traced copy of 1.cpp (see trace.hpp). The call
// runs in a context of its own, on a stack the tool owns: a callback stops it
// between two accesses by switching back to the tool, and every byte written
// on that stack can still be read once the call has returned.
#include "tools/trace.hpp"

#include "tools/routine_table.hpp"

#include <link.h>
#include <sys/time.h>
#include <ucontext.h>

#include <csignal>

// valgrind's client requests, where its headers are installed: they do
// nothing when the program runs without it.
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace trace {
namespace {

using routines::Function;

// Addresses from first to last, last not included.
struct Span {
    std::uintptr_t first;
    std::uintptr_t last;
};

struct Recording {
    std::vector<char *> firsts;  // each buffer's first byte
    std::vector<std::size_t> sizes;
    bool main_run = false;
    std::vector<Function> functions;  // sorted by start
    // The stack between its two rooms.
    Bytes stack = Bytes(std::size_t{256} * 1024 + 2 * limits.stack_room);
    // main's run: what each byte of the stack holds, as far as the tool and
    // the traced code wrote it; and the program's loaded memory.
    Bytes known;
    std::vector<Span> loaded;
    Walk walk;
    std::size_t unresolved = 0;                   // the first access whose value may not be known yet
    std::size_t access_limit = most_accesses(0);  // the call is stopped past this many
    std::size_t depth = 0;                        // traced functions entered and not yet left
    // The program's own code, which holds the traced copy's; whether the
    // call has started and not yet returned; whether the tool's own code
    // runs inside it; and whether its time is up. The last three are set and
    // read by the processor-time handler too.
    Span own_code{0, 0};
    volatile std::sig_atomic_t in_call = 0;
    volatile std::sig_atomic_t in_tool = 0;
    volatile std::sig_atomic_t overdue = 0;
    const std::function<void()> *call = nullptr;
    // Where a function's variables lie in its frame, from its sight on entry.
    const LocalsAt *locals_at = nullptr;
    char filler = '\0';
    // The two contexts, which live in run(): on some processors a
    // ucontext_t ends in an array of no size, which may not be a member.
    ucontext_t *tool = nullptr;
    ucontext_t *routine = nullptr;
    // And the one that the trace takes at each access, for its sight: not on
    // the stack, whose bytes the sight keeps.
    ucontext_t *seen = nullptr;
};

Recording *active = nullptr;

std::uintptr_t address_of(auto function)
{
    return reinterpret_cast<std::uintptr_t>(function);
}

// The function whose code holds pc: the last to start at or before it. An
// optimised build keeps an inlined call's accesses in its caller's code.
std::string_view function_at(const Recording &recording, const void *pc)
{
    std::string_view name = "1.cpp";
    for (const Function &function : recording.functions)
        if (function.start <= address_of(pc)) name = function.name;
    return name;
}

void mark_as_written([[maybe_unused]] const char &byte)
{
#ifdef VALGRIND_MAKE_MEM_DEFINED
    VALGRIND_MAKE_MEM_DEFINED(&byte, 1);
#endif
}

// The byte at address, which the traced code has just read or written, or is
// about to read: one that the recording has placed in the tool's own memory,
// or one of main's while it runs. Every byte there was filled by the tool or
// written by the traced code, but valgrind's memcheck counts the part of
// main's stack below a new frame as unwritten again whenever a call opens
// one: under memcheck the copy is marked as the written byte it is.
char byte_at(std::uintptr_t address)
{
    char byte = *reinterpret_cast<const char *>(address);  // NOLINT(performance-no-int-to-ptr): see above
    mark_as_written(byte);
    return byte;
}

// Where address lies in the stack with its rooms, or nothing if outside.
std::optional<std::size_t> in_stack(const Recording &recording, std::uintptr_t address)
{
    const auto first = address_of(recording.stack.data());
    if (address < first || address >= first + recording.stack.size()) return std::nullopt;
    return address - first;
}

// A write's value, once made, is what its byte of the stack now holds.
void remember(Recording &recording, const Access &access)
{
    const std::optional<std::size_t> at = in_stack(recording, access.address);
    if (recording.main_run && at) recording.known[*at] = access.value;
}

// A write's value is known once it has been made, at the next access or at
// the end of the call; a read's before, when it is recorded.
void resolve_writes(Recording &recording)
{
    std::vector<Access> &accesses = recording.walk.accesses;
    for (; recording.unresolved < accesses.size(); ++recording.unresolved) {
        Access &access = accesses[recording.unresolved];
        if (!access.write) continue;
        access.value = byte_at(access.address);
        remember(recording, access);
    }
}

// Every loaded segment of the program and its libraries: mapped, so a read
// there cannot fault.
std::vector<Span> loaded_memory()
{
    std::vector<Span> spans;
    dl_iterate_phdr(
        [](dl_phdr_info *object, std::size_t, void *data) {
            auto &found = *static_cast<std::vector<Span> *>(data);
            for (std::size_t i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = object->dlpi_phdr[i];
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_R) != 0)
                    found.push_back({object->dlpi_addr + segment.p_vaddr,
                                     object->dlpi_addr + segment.p_vaddr + segment.p_memsz});
            }
            return 0;
        },
        &spans);
    return spans;
}

// Whether main may make the access: anything on its stack and rooms, but
// an access to a byte there that no one the walk knows of wrote, which the
// machine keeps (a return address, a saved register): read, it differs from
// run to run; written, main would crash on its return. A read of the
// program's loaded memory. unwritten says which it was refused for.
bool allowed_in_main(const Recording &recording, const Access &access, bool &unwritten)
{
    const std::optional<std::size_t> at = in_stack(recording, access.address);
    if (at) {
        unwritten = byte_at(access.address) != recording.known[*at];
        return !unwritten;
    }
    return !access.write && std::ranges::any_of(recording.loaded, [&access](const Span &span) {
        return access.address >= span.first && access.address < span.last;
    });
}

// Whether the address lies in a buffer or its room.
bool in_a_room(const Recording &recording, std::uintptr_t address)
{
    for (std::size_t b = 0; b < recording.firsts.size(); ++b) {
        const auto first = static_cast<std::intptr_t>(address_of(recording.firsts[b]));
        const std::ptrdiff_t index = static_cast<std::intptr_t>(address) - first;
        if (index >= -room && index < static_cast<std::ptrdiff_t>(recording.sizes[b]) + room) return true;
    }
    return false;
}

// Ends the call before the access is made: the tool's context resumes, and
// the call's is never resumed. Its frames hold nothing to free: the walk's
// room is reserved before the call starts.
[[noreturn]] void stop(Recording &recording)
{
    // cppcheck-suppress swapcontextCalled ; see the top of this file: no thread can be stopped between two
    // accesses
    swapcontext(recording.routine, recording.tool);
    std::abort();
}

// Stops the call before the access, with the bytes of the access that
// were recorded before it taken back.
[[noreturn]] void refuse(Recording &recording, std::size_t before, const Access &access, bool unwritten)
{
    recording.walk.accesses.resize(before);
    recording.walk.refused = access;
    recording.walk.unwritten = unwritten;
    stop(recording);
}

// The call's processor time runs while its own code does, not while the tool
// records an access (keeping its sight takes longer than the access): the
// timer is stopped while this lives. A call stopped in between leaves it
// stopped, as run() does after the call.
class ClockPaused {
public:
    ClockPaused()
    {
        const itimerval stopped{};
        setitimer(ITIMER_VIRTUAL, &stopped, &left_);
    }
    ClockPaused(const ClockPaused &) = delete;
    ClockPaused &operator=(const ClockPaused &) = delete;
    ~ClockPaused() { setitimer(ITIMER_VIRTUAL, &left_, nullptr); }

private:
    itimerval left_{};
};

// What the trace sees of the machine here, inside its callback, for the
// variables of the traced function to be read: the registers, and the stack
// from its pointer to the stack's end; none where the processor's registers
// are not read.
std::optional<Sight> sight_here(Recording &recording)
{
#if defined(__x86_64__)
    // cppcheck-suppress getcontextCalled ; it only reads this thread's registers
    if (getcontext(recording.seen) != 0) return std::nullopt;
    const auto &registers = recording.seen->uc_mcontext.gregs;
    const auto first = address_of(recording.stack.data());
    const auto pointer = static_cast<std::uintptr_t>(registers[REG_RSP]);
    const std::uintptr_t end = recording.walk.stack_end;
    if (pointer < first || pointer >= end) return std::nullopt;
    Sight sight;
    for (const greg_t value : registers) sight.registers.push_back(static_cast<std::uint64_t>(value));
    sight.stack_first = pointer;
    const auto from = recording.stack.begin() + static_cast<std::ptrdiff_t>(pointer - first);
    sight.stack.assign(from, from + static_cast<std::ptrdiff_t>(end - pointer));
    return sight;
#else
    static_cast<void>(recording);
    return std::nullopt;
#endif
}

// The sight here, kept in the walk's sights for the variables to be read
// once the walk is recorded.
std::optional<std::size_t> look(Recording &recording)
{
    std::optional<Sight> sight = sight_here(recording);
    if (!sight) return std::nullopt;
    recording.walk.sights.push_back(std::move(*sight));
    return recording.walk.sights.size() - 1;
}

// Fills with filler the variables of the function just entered, where its
// frame holds them (its arguments left out), so that one the code has not
// set yet holds the filler, and not what an earlier call or the trace's own
// code left there. pc is where the call to the trace returns to in it.
void fill_locals(Recording &recording, const void *pc)
{
    if (recording.locals_at == nullptr || !*recording.locals_at) return;
    const std::optional<Sight> sight = sight_here(recording);
    if (!sight) return;
    for (const debug_info::Local &local : (*recording.locals_at)(address_of(pc), *sight))
        for (std::uintptr_t address = local.address; address < local.address + local.size; ++address) {
            const std::optional<std::size_t> at = in_stack(recording, address);
            if (!at || address < sight->stack_first) continue;
            recording.stack[*at] = recording.filler;
            if (recording.main_run) recording.known[*at] = recording.filler;
        }
}

// pc is where the call to the trace returns to, in the code that made the access.
void observe(bool write, std::uintptr_t address, std::size_t size, const void *pc)
{
    if (active == nullptr) return;  // traced code run outside a recording
    Recording &recording = *active;
    recording.in_tool = 1;
    const ClockPaused paused;
    if (recording.overdue != 0) {
        recording.walk.too_slow = true;
        stop(recording);
    }
    resolve_writes(recording);
    std::vector<Access> &accesses = recording.walk.accesses;
    if (accesses.size() + size > recording.access_limit) {
        recording.walk.too_many = true;
        stop(recording);
    }
    const std::size_t before = accesses.size();
    const std::optional<std::size_t> sight = look(recording);
    for (std::size_t k = 0; k < size; ++k) {
        Access access{.write = write,
                      .address = address + k,
                      .width = size,
                      .function = function_at(recording, pc),
                      .code = address_of(pc) - 1,
                      .call = recording.depth > 1 ? recording.walk.calls.size() : 0,
                      .sight = sight};
        if (recording.main_run) {
            bool unwritten = false;
            if (!allowed_in_main(recording, access, unwritten)) refuse(recording, before, access, unwritten);
        } else if (!in_a_room(recording, access.address)) {
            // The call's own locals, should the compiler report them, are not the string's.
            if (in_stack(recording, access.address)) continue;
            refuse(recording, before, access, false);
        }
        if (!write) access.value = byte_at(access.address);
        accesses.push_back(access);
    }
    recording.in_tool = 0;
}

// Each function of the unoptimised copy calls these on entry and exit; pc
// is where the call on entry returns to, in the function entered.
void enter(const void *function, const void *pc)
{
    if (active == nullptr) return;
    Recording &recording = *active;
    recording.in_tool = 1;
    const ClockPaused paused;
    if (++recording.depth == 2) recording.walk.calls.push_back(function_at(recording, function));
    fill_locals(recording, pc);
    recording.in_tool = 0;
}

void leave()
{
    if (active != nullptr) --active->depth;
}

void run_call()
{
    active->in_call = 1;
    (*active->call)();
    active->in_call = 0;
}

// Where the interrupted code was, from the context a signal handler is given.
std::uintptr_t interrupted_at(const void *context)
{
    const auto &machine = static_cast<const ucontext_t *>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(machine.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(machine.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return machine.pc;
#elif defined(__arm__)
    return machine.arm_pc;
#elif defined(__powerpc64__)
    return machine.gp_regs[32];  // the next instruction's address, PT_NIP
#elif defined(__riscv)
    return machine.__gregs[REG_PC];
#elif defined(__s390x__)
    return machine.psw.addr;
#else
    static_cast<void>(machine);
    return 0;
#endif
}

// Each tick of processor time past the limit: the call is ended at once if
// the traced code itself was running, never the C library, which may hold
// a lock (stdout's, in printf) that the tool will want; otherwise it is
// ended before its next access, or at a later tick.
void on_time(int /*signal*/, siginfo_t * /*info*/, void *context)
{
    Recording *recording = active;
    if (recording == nullptr || recording->in_call == 0) return;
    const std::uintptr_t at = interrupted_at(context);
    if (recording->in_tool != 0 || at < recording->own_code.first || at >= recording->own_code.last) {
        recording->overdue = 1;
        return;
    }
    recording->walk.too_slow = true;
    stop(*recording);
}

// The executable segment of the program or library that holds code.
Span code_holding(std::uintptr_t code)
{
    struct Search {
        std::uintptr_t code;
        Span found;
    } search{code, {0, 0}};
    dl_iterate_phdr(
        [](dl_phdr_info *object, std::size_t, void *data) {
            auto &looked_for = *static_cast<Search *>(data);
            for (std::size_t i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = object->dlpi_phdr[i];
                const std::uintptr_t first = object->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0 && looked_for.code >= first &&
                    looked_for.code < first + segment.p_memsz)
                    looked_for.found = {first, first + segment.p_memsz};
            }
            return 0;
        },
        &search);
    return search.found;
}

// Ticks of processor time from limits.most_milliseconds on, every 10 ms,
// while the call runs; and none after it.
void time_the_call(bool on)
{
    using Microseconds = decltype(timeval::tv_usec);
    const Microseconds millisecond = 1000;
    itimerval timer{};
    if (on) {
        timer.it_value.tv_sec = limits.most_milliseconds / 1000;
        timer.it_value.tv_usec = limits.most_milliseconds % 1000 * millisecond;
        timer.it_interval.tv_usec = 10 * millisecond;
    }
    setitimer(ITIMER_VIRTUAL, &timer, nullptr);
}

Walk run(Recording &recording, const Compiled &compiled, const std::function<void()> &call)
{
    ucontext_t tool{};
    ucontext_t routine{};
    ucontext_t seen{};
    recording.tool = &tool;
    recording.routine = &routine;
    recording.seen = &seen;
    recording.functions = routines::functions_of(compiled);
    std::ranges::sort(recording.functions, {}, &Function::start);
    recording.call = &call;
    recording.walk.limits = limits;
    recording.walk.accesses.reserve(recording.access_limit);
    recording.walk.stack_begin = address_of(recording.stack.data()) + limits.stack_room;
    recording.walk.stack_end =
        address_of(recording.stack.data()) + recording.stack.size() - limits.stack_room;
    // cppcheck-suppress getcontextCalled ; glibc has it on every processor, and a thread would not do
    if (getcontext(&routine) != 0) throw std::runtime_error("getcontext failed");
    routine.uc_stack.ss_sp = recording.stack.data() + limits.stack_room;
    routine.uc_stack.ss_size = recording.stack.size() - 2 * limits.stack_room;
    routine.uc_link = &tool;
    makecontext(&routine, run_call, 0);  // cppcheck-suppress makecontextCalled
    recording.own_code = code_holding(address_of(compiled.length));
    struct sigaction on_tick {};
    struct sigaction earlier {};
    on_tick.sa_sigaction = on_time;
    on_tick.sa_flags = SA_SIGINFO;
    sigaction(SIGVTALRM, &on_tick, &earlier);
    active = &recording;
    time_the_call(true);
    // cppcheck-suppress swapcontextCalled
    const int switched = swapcontext(&tool, &routine);
    time_the_call(false);
    active = nullptr;
    sigaction(SIGVTALRM, &earlier, nullptr);
    if (switched != 0) throw std::runtime_error("swapcontext failed");
    resolve_writes(recording);
    return recording.walk;
}

}  // namespace

std::size_t most_accesses(std::size_t bytes)
{
    return std::max(std::size_t{4096}, 16 * bytes);
}

bool stops_on_time()
{
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) ||                  \
    defined(__powerpc64__) || defined(__riscv) || defined(__s390x__)
    return true;
#else
    return false;
#endif
}

Walk record(const Compiled &compiled,
            const std::vector<Bytes> &buffers,
            char filler,
            const std::function<void(const std::vector<char *> &)> &call,
            const LocalsAt &locals_at)
{
    std::vector<Bytes> arenas;
    for (const Bytes &bytes : buffers) {
        Bytes arena(bytes.size() + 2 * room, filler);
        std::ranges::copy(bytes, arena.begin() + room);
        arenas.push_back(std::move(arena));
    }
    Recording recording;
    recording.filler = filler;
    recording.locals_at = &locals_at;
    std::ranges::fill(recording.stack, filler);
    std::size_t bytes = 0;
    for (std::size_t b = 0; b < arenas.size(); ++b) {
        recording.firsts.push_back(arenas[b].data() + room);
        recording.sizes.push_back(buffers[b].size());
        bytes += buffers[b].size();
    }
    recording.access_limit = most_accesses(bytes);
    Walk walk = run(recording, compiled, [&] { call(recording.firsts); });
    walk.after = std::move(arenas);
    for (const char *first : recording.firsts) walk.firsts.push_back(address_of(first));
    return walk;
}

Walk record_all(const Compiled &compiled,
                char filler,
                const std::function<void()> &call,
                const LocalsAt &locals_at)
{
    Recording recording;
    recording.main_run = true;
    recording.filler = filler;
    recording.locals_at = &locals_at;
    std::ranges::fill(recording.stack, filler);
    recording.known = recording.stack;
    recording.loaded = loaded_memory();
    return run(recording, compiled, call);
}

}  // namespace trace

// The functions that the instrumentation calls: before each load and store,
// with its address (ThreadSanitizer's __tsan_*, kernel AddressSanitizer's
// __asan_*_noabort), and on entry to and exit from each function; written by
// the build from their table, tools/entry_points.txt.
#include "entry_points.inc"
