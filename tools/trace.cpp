// Records the accesses of a traced copy of 1.cpp (see trace.hpp). The call
// runs in a context of its own, on a stack the tool owns: a callback stops it
// between two accesses by switching back to the tool, and every byte written
// on that stack can still be read once the call has returned.
#include "tools/trace.hpp"

#include <ucontext.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

namespace trace {
namespace {

struct Function {
    std::uintptr_t start;
    std::string_view name;
};

struct Recording {
    std::vector<char *> firsts;  // each buffer's first byte
    std::vector<std::size_t> sizes;
    bool confined = true;
    std::array<Function, 7> functions{};  // sorted by start
    Bytes stack = Bytes(std::size_t{256} * 1024);
    Walk walk;
    std::size_t unresolved = 0;  // the first access whose value may not be known yet
    std::size_t depth = 0;       // traced functions entered and not yet left
    const std::function<void()> *call = nullptr;
    // The two contexts, which live in run(): on some processors a
    // ucontext_t ends in an array of no size, which may not be a member.
    ucontext_t *tool = nullptr;
    ucontext_t *routine = nullptr;
};

Recording *active = nullptr;

std::uintptr_t address_of(auto function)
{
    return reinterpret_cast<std::uintptr_t>(function);
}

std::array<Function, 7> functions_of(const Compiled &compiled)
{
    std::array<Function, 7> functions = {{
        {address_of(compiled.length), "mystrlen"},
        {address_of(compiled.copy), "mystrcpy"},
        {address_of(compiled.search), "mystrchr"},
        {address_of(compiled.trim), "strip"},
        {address_of(compiled.split), "split"},
        {address_of(compiled.output_status), "output_status"},
        {address_of(compiled.run), "main"},
    }};
    std::ranges::sort(functions, {}, &Function::start);
    return functions;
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

// The byte at address, which the traced code has just read or written, or is
// about to read: one that the recording has placed in the tool's own memory,
// or one of main's while it runs.
char byte_at(std::uintptr_t address)
{
    return *reinterpret_cast<const char *>(address);  // NOLINT(performance-no-int-to-ptr): see above
}

// A write's value is known once it has been made, at the next access or at
// the end of the call; a read's before, when it is recorded.
void resolve_writes(Recording &recording)
{
    std::vector<Access> &accesses = recording.walk.accesses;
    for (; recording.unresolved < accesses.size(); ++recording.unresolved) {
        Access &access = accesses[recording.unresolved];
        if (access.write) access.value = byte_at(access.address);
    }
}

bool in_stack(const Recording &recording, std::uintptr_t address)
{
    const auto first = address_of(recording.stack.data());
    return address >= first && address < first + recording.stack.size();
}

// The access, placed in the buffer whose room holds it; false when none does.
bool place(const Recording &recording, Access &access)
{
    for (std::size_t b = 0; b < recording.firsts.size(); ++b) {
        const auto first = static_cast<std::intptr_t>(address_of(recording.firsts[b]));
        const std::ptrdiff_t index = static_cast<std::intptr_t>(access.address) - first;
        if (index >= -room && index < static_cast<std::ptrdiff_t>(recording.sizes[b]) + room) {
            access.buffer = b;
            access.index = index;
            return true;
        }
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

void observe(bool write, std::uintptr_t address, std::size_t size, const void *pc)
{
    if (active == nullptr) return;  // traced code run outside a recording
    Recording &recording = *active;
    resolve_writes(recording);
    std::vector<Access> &accesses = recording.walk.accesses;
    if (accesses.size() + size > most_accesses) {
        recording.walk.too_many = true;
        stop(recording);
    }
    const std::size_t before = accesses.size();
    for (std::size_t k = 0; k < size; ++k) {
        Access access{.write = write,
                      .address = address + k,
                      .width = size,
                      .function = function_at(recording, pc),
                      .call = recording.depth > 1 ? recording.walk.calls.size() : 0};
        if (!place(recording, access) && recording.confined) {
            // The call's own locals, should the compiler report them, are not the string's.
            if (in_stack(recording, access.address)) continue;
            accesses.resize(before);
            recording.walk.refused = access;
            stop(recording);
        }
        if (!write) access.value = byte_at(access.address);
        accesses.push_back(access);
    }
}

// Each function of the unoptimised copy calls these on entry and exit.
void enter(const void *function)
{
    if (active == nullptr) return;
    if (++active->depth == 2) active->walk.calls.push_back(function_at(*active, function));
}

void leave()
{
    if (active != nullptr) --active->depth;
}

void run_call()
{
    (*active->call)();
}

Walk run(Recording &recording, const Compiled &compiled, const std::function<void()> &call)
{
    ucontext_t tool{};
    ucontext_t routine{};
    recording.tool = &tool;
    recording.routine = &routine;
    recording.functions = functions_of(compiled);
    recording.call = &call;
    recording.walk.accesses.reserve(most_accesses);
    recording.walk.stack_begin = address_of(recording.stack.data());
    recording.walk.stack_end = recording.walk.stack_begin + recording.stack.size();
    // cppcheck-suppress getcontextCalled ; glibc has it on every processor, and a thread would not do
    if (getcontext(&routine) != 0) throw std::runtime_error("getcontext failed");
    routine.uc_stack.ss_sp = recording.stack.data();
    routine.uc_stack.ss_size = recording.stack.size();
    routine.uc_link = &tool;
    makecontext(&routine, run_call, 0);  // cppcheck-suppress makecontextCalled
    active = &recording;
    // cppcheck-suppress swapcontextCalled
    const int switched = swapcontext(&tool, &routine);
    active = nullptr;
    if (switched != 0) throw std::runtime_error("swapcontext failed");
    resolve_writes(recording);
    return recording.walk;
}

}  // namespace

Walk record(const Compiled &compiled,
            const std::vector<Bytes> &buffers,
            char filler,
            const std::function<void(const std::vector<char *> &)> &call)
{
    std::vector<Bytes> arenas;
    for (const Bytes &bytes : buffers) {
        Bytes arena(bytes.size() + 2 * room, filler);
        std::ranges::copy(bytes, arena.begin() + room);
        arenas.push_back(std::move(arena));
    }
    Recording recording;
    for (std::size_t b = 0; b < arenas.size(); ++b) {
        recording.firsts.push_back(arenas[b].data() + room);
        recording.sizes.push_back(buffers[b].size());
    }
    Walk walk = run(recording, compiled, [&] { call(recording.firsts); });
    walk.after = std::move(arenas);
    return walk;
}

Walk record_all(const Compiled &compiled, char filler, const std::function<void()> &call)
{
    Recording recording;
    recording.confined = false;
    std::ranges::fill(recording.stack, filler);
    return run(recording, compiled, call);
}

}  // namespace trace

// The functions that the instrumentation calls: before each load and store,
// with its address (ThreadSanitizer's __tsan_*, kernel AddressSanitizer's
// __asan_*_noabort), and on entry to and exit from each function. The names
// are the compilers'. NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
void __tsan_read1(void *address)
{
    trace::observe(false, trace::address_of(address), 1, __builtin_return_address(0));
}
void __tsan_read2(void *address)
{
    trace::observe(false, trace::address_of(address), 2, __builtin_return_address(0));
}
void __tsan_read4(void *address)
{
    trace::observe(false, trace::address_of(address), 4, __builtin_return_address(0));
}
void __tsan_read8(void *address)
{
    trace::observe(false, trace::address_of(address), 8, __builtin_return_address(0));
}
void __tsan_read16(void *address)
{
    trace::observe(false, trace::address_of(address), 16, __builtin_return_address(0));
}
void __tsan_write1(void *address)
{
    trace::observe(true, trace::address_of(address), 1, __builtin_return_address(0));
}
void __tsan_write2(void *address)
{
    trace::observe(true, trace::address_of(address), 2, __builtin_return_address(0));
}
void __tsan_write4(void *address)
{
    trace::observe(true, trace::address_of(address), 4, __builtin_return_address(0));
}
void __tsan_write8(void *address)
{
    trace::observe(true, trace::address_of(address), 8, __builtin_return_address(0));
}
void __tsan_write16(void *address)
{
    trace::observe(true, trace::address_of(address), 16, __builtin_return_address(0));
}
void __tsan_unaligned_read2(void *address)
{
    trace::observe(false, trace::address_of(address), 2, __builtin_return_address(0));
}
void __tsan_unaligned_read4(void *address)
{
    trace::observe(false, trace::address_of(address), 4, __builtin_return_address(0));
}
void __tsan_unaligned_read8(void *address)
{
    trace::observe(false, trace::address_of(address), 8, __builtin_return_address(0));
}
void __tsan_unaligned_write2(void *address)
{
    trace::observe(true, trace::address_of(address), 2, __builtin_return_address(0));
}
void __tsan_unaligned_write4(void *address)
{
    trace::observe(true, trace::address_of(address), 4, __builtin_return_address(0));
}
void __tsan_unaligned_write8(void *address)
{
    trace::observe(true, trace::address_of(address), 8, __builtin_return_address(0));
}
// Its argument is the caller's address; the callee is where this returns to.
void __tsan_func_entry(void * /*caller*/)
{
    trace::enter(__builtin_return_address(0));
}
void __tsan_func_exit()
{
    trace::leave();
}
// Called when the program starts, to start the sanitizer's runtime; there is none.
void __tsan_init() {}

void __asan_load1_noabort(std::uintptr_t address)
{
    trace::observe(false, address, 1, __builtin_return_address(0));
}
void __asan_load2_noabort(std::uintptr_t address)
{
    trace::observe(false, address, 2, __builtin_return_address(0));
}
void __asan_load4_noabort(std::uintptr_t address)
{
    trace::observe(false, address, 4, __builtin_return_address(0));
}
void __asan_load8_noabort(std::uintptr_t address)
{
    trace::observe(false, address, 8, __builtin_return_address(0));
}
void __asan_load16_noabort(std::uintptr_t address)
{
    trace::observe(false, address, 16, __builtin_return_address(0));
}
void __asan_loadN_noabort(std::uintptr_t address, std::size_t size)
{
    trace::observe(false, address, size, __builtin_return_address(0));
}
void __asan_store1_noabort(std::uintptr_t address)
{
    trace::observe(true, address, 1, __builtin_return_address(0));
}
void __asan_store2_noabort(std::uintptr_t address)
{
    trace::observe(true, address, 2, __builtin_return_address(0));
}
void __asan_store4_noabort(std::uintptr_t address)
{
    trace::observe(true, address, 4, __builtin_return_address(0));
}
void __asan_store8_noabort(std::uintptr_t address)
{
    trace::observe(true, address, 8, __builtin_return_address(0));
}
void __asan_store16_noabort(std::uintptr_t address)
{
    trace::observe(true, address, 16, __builtin_return_address(0));
}
void __asan_storeN_noabort(std::uintptr_t address, std::size_t size)
{
    trace::observe(true, address, size, __builtin_return_address(0));
}
// Called before a call that does not return, to unpoison its stack; the
// trace keeps no shadow, so there is nothing to do.
void __asan_handle_no_return() {}
void __cyg_profile_func_enter(void *function, void * /*call_site*/)
{
    trace::enter(function);
}
void __cyg_profile_func_exit(void * /*function*/, void * /*call_site*/)
{
    trace::leave();
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
