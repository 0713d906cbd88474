/*
 * Counts the heap allocations and frees a thread makes while an ArmedScope is alive. Each event is
 * sorted into one of three groups by its call stack: the plug-in's address range, glibc's lazy
 * setup of thread-local storage (allocations only), or anything else. Under AddressSanitizer the
 * events come from the sanitizer's malloc and free hooks. Otherwise the malloc family and every
 * operator new and delete are replaced and forward to glibc's __libc_ functions. initialise must
 * run before the first scope, and setPluginModuleRange (often fed by findModuleRange) before any
 * counts mean anything. Kept stacks are turned into text later with addr2line and dladdr.
 */
#include "AllocationTracker.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
 // __SANITIZE_ADDRESS__ is defined when the build uses AddressSanitizer.
 #define LUMENFOLD_ALLOCATION_HOOKS 1
#else
 #define LUMENFOLD_ALLOCATION_HOOKS 0
#endif

namespace
{
// Per-thread counting state. Plain thread-local PODs: usable from the first allocation of
// a thread on, with no constructor and no allocation of their own.
struct ThreadState
{
    // armed is set only between an ArmedScope's constructor and its destructor on this thread.
    bool armed;
    bool inside; // guards against counting the tracker's own work
    long pluginAllocations, pluginFrees, otherAllocations, otherFrees, threadStorageAllocations;
    // Only the first keptPluginStacks plug-in stacks are stored. Later plug-in events are still
    // counted.
    allocation::Stack pluginStacks[allocation::keptPluginStacks];
    int pluginStackCount;
    allocation::Stack firstOtherStack;
};

// Being thread_local, each thread counts only its own events, and a scope reads the counts of the
// thread it lives on.
thread_local ThreadState state;

// These are atomic because they are set from one thread and read by the hooks on every thread.
std::atomic<std::uintptr_t> moduleBegin { 0 }, moduleEnd { 0 };

// glibc creates the thread-local storage of a dlopen'ed module lazily, with malloc, the first
// time a thread touches it: the stack then passes through the dynamic linker's __tls_get_addr.
// (AddressSanitizer puts an interceptor of the same name in front of it.)
std::uintptr_t tlsGetAddrBegin = 0;
// A frame is taken to be inside __tls_get_addr if its address lies within 0x100 bytes after the
// start.
constexpr std::uintptr_t tlsGetAddrSpan = 0x100;

bool isThreadStorageAllocation (const allocation::Stack& stack)
{
    if (tlsGetAddrBegin == 0)
        return false;
    // Only the innermost 12 frames are checked, where the call from the TLS setup into malloc
    // would sit.
    for (int i = 0; i < stack.size && i < 12; ++i)
    {
        const auto address = reinterpret_cast<std::uintptr_t> (stack.frames[i]);
        if (address > tlsGetAddrBegin && address < tlsGetAddrBegin + tlsGetAddrSpan)
            return true;
    }
    return false;
}

bool stackTouchesPlugin (const allocation::Stack& stack)
{
    const auto begin = moduleBegin.load (std::memory_order_relaxed);
    const auto end = moduleEnd.load (std::memory_order_relaxed);
    for (int i = 0; i < stack.size; ++i)
    {
        const auto address = reinterpret_cast<std::uintptr_t> (stack.frames[i]);
        if (address >= begin && address < end)
            return true;
    }
    return false;
}

// Events are sorted in a fixed order: thread storage first, then plug-in, then other. The inside
// flag makes any allocation that backtrace itself makes return here at once, which keeps the count
// from recursing.
void noteEvent (bool isAllocation)
{
    auto& s = state;
    if (! s.armed || s.inside)
        return;

    s.inside = true;
    allocation::Stack stack;
    stack.size = backtrace (stack.frames, allocation::maxFrames);

    if (isAllocation && isThreadStorageAllocation (stack))
    {
        ++s.threadStorageAllocations;
    }
    else if (stackTouchesPlugin (stack))
    {
        if (s.pluginStackCount < allocation::keptPluginStacks)
            s.pluginStacks[s.pluginStackCount++] = stack;
        ++(isAllocation ? s.pluginAllocations : s.pluginFrees);
    }
    else
    {
        // The stack of the first non-plug-in event is kept for reporting.
        if (s.otherAllocations == 0 && s.otherFrees == 0)
            s.firstOtherStack = stack;
        ++(isAllocation ? s.otherAllocations : s.otherFrees);
    }
    s.inside = false;
}
} // namespace

//==============================================================================
#if LUMENFOLD_ALLOCATION_HOOKS

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, std::size_t) { noteEvent (true); }
void freeHook (const volatile void* p)
{
    // A free of null is not counted.
    if (p != nullptr)
        noteEvent (false);
}
} // namespace

#else

// The C library's allocator under its internal names.
extern "C"
{
// These are glibc's internal entry points. The replacements below forward to them, so they do not
// call themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void* __libc_pvalloc (std::size_t);
void __libc_free (void*);
}

namespace
{
void* allocateCounted (std::size_t n)
{
    noteEvent (true);
    return __libc_malloc (n);
}

void* allocateAlignedCounted (std::size_t alignment, std::size_t n)
{
    noteEvent (true);
    return __libc_memalign (alignment, n);
}

void freeCounted (void* p)
{
    if (p != nullptr)
        noteEvent (false);
    __libc_free (p);
}

// A request for 0 bytes asks for 1, so new always returns a distinct pointer. A null result throws
// std::bad_alloc.
void* newOrThrow (std::size_t n)
{
    if (void* p = allocateCounted (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* newAlignedOrThrow (std::size_t n, std::align_val_t alignment)
{
    if (void* p = allocateAlignedCounted ((std::size_t) alignment, n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
void* malloc (std::size_t n) { return allocateCounted (n); }
void free (void* p) { freeCounted (p); }

void* calloc (std::size_t count, std::size_t size)
{
    noteEvent (true);
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t n)
{
    // realloc counts as one allocation, plus one free when p is not null. For example, realloc
    // (nullptr, n) counts only the allocation.
    noteEvent (true);
    if (p != nullptr)
        noteEvent (false);
    return __libc_realloc (p, n);
}

void* memalign (std::size_t alignment, std::size_t n) { return allocateAlignedCounted (alignment, n); }
void* aligned_alloc (std::size_t alignment, std::size_t n) { return allocateAlignedCounted (alignment, n); }

int posix_memalign (void** result, std::size_t alignment, std::size_t n)
{
    // posix_memalign returns EINVAL unless the alignment is a power of two and at least
    // pointer-sized. *result is left untouched on either error.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = allocateAlignedCounted (alignment, n);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc (std::size_t n)
{
    noteEvent (true);
    return __libc_valloc (n);
}

void* pvalloc (std::size_t n)
{
    noteEvent (true);
    return __libc_pvalloc (n);
}
}

void* operator new (std::size_t n) { return newOrThrow (n); }
void* operator new[] (std::size_t n) { return newOrThrow (n); }
// The nothrow forms return null rather than throwing.
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocateCounted (n == 0 ? 1 : n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocateCounted (n == 0 ? 1 : n); }
void* operator new (std::size_t n, std::align_val_t a) { return newAlignedOrThrow (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return newAlignedOrThrow (n, a); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedCounted ((std::size_t) a, n == 0 ? 1 : n); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedCounted ((std::size_t) a, n == 0 ? 1 : n); }

// Every delete form ends in freeCounted. The size and alignment arguments are dropped because
// __libc_free takes only the pointer.
void operator delete (void* p) noexcept { freeCounted (p); }
void operator delete[] (void* p) noexcept { freeCounted (p); }
void operator delete (void* p, std::size_t) noexcept { freeCounted (p); }
void operator delete[] (void* p, std::size_t) noexcept { freeCounted (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { freeCounted (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { freeCounted (p); }
void operator delete (void* p, std::align_val_t) noexcept { freeCounted (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { freeCounted (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { freeCounted (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { freeCounted (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeCounted (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { freeCounted (p); }

#endif

//==============================================================================
namespace
{
struct LoaderSearch
{
    std::string path;
    std::uintptr_t base = 0;
};

// Stops at the first loaded object whose path contains "/ld-linux" and records its path and load
// base.
int visitLoader (dl_phdr_info* info, std::size_t, void* data)
{
    if (info->dlpi_name != nullptr && std::strstr (info->dlpi_name, "/ld-linux") != nullptr)
    {
        auto& search = *static_cast<LoaderSearch*> (data);
        search.path = info->dlpi_name;
        search.base = info->dlpi_addr;
        return 1;
    }
    return 0;
}

// The dynamic linker's own __tls_get_addr. Under AddressSanitizer the name resolves to an
// interceptor, so it is looked up in the loader's symbol table (nm) and placed at its base.
std::uintptr_t findLoaderTlsGetAddr()
{
    LoaderSearch search;
    dl_iterate_phdr (visitLoader, &search);
    if (! search.path.empty())
    {
        // nm lists the loader's defined dynamic symbols. The versioned name "__tls_get_addr@..."
        // is matched by prefix, the last match wins, and its value is added to the load base.
        const std::string command = "nm -D --defined-only '" + search.path + "' 2>/dev/null";
        if (FILE* pipe = popen (command.c_str(), "r"))
        {
            std::uintptr_t offset = 0;
            char line[512];
            while (std::fgets (line, sizeof (line), pipe) != nullptr)
            {
                unsigned long value = 0;
                char type = 0;
                char name[256] = {};
                if (std::sscanf (line, "%lx %c %255s", &value, &type, name) == 3 && std::strncmp (name, "__tls_get_addr@", 15) == 0)
                    offset = value;
            }
            pclose (pipe);
            if (offset != 0)
                return search.base + offset;
        }
    }
#if ! LUMENFOLD_ALLOCATION_HOOKS
    // Without the sanitizer no interceptor stands in the way, so dlsym gives the address directly.
    if (void* tlsGetAddr = dlsym (RTLD_DEFAULT, "__tls_get_addr"))
        return reinterpret_cast<std::uintptr_t> (tlsGetAddr);
#endif
    // A result of 0 turns thread-storage sorting off.
    return 0;
}
} // namespace

namespace allocation
{
void initialise()
{
    // The first backtrace loads the unwinder, which allocates: do it before any scope.
    void* frames[4];
    // This call loads the unwinder, and it must come before the hooks are installed and before any
    // scope arms counting.
    backtrace (frames, 4);
    tlsGetAddrBegin = findLoaderTlsGetAddr();
#if LUMENFOLD_ALLOCATION_HOOKS
    __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
#endif
}

void setPluginModuleRange (std::uintptr_t begin, std::uintptr_t end)
{
    moduleBegin.store (begin);
    moduleEnd.store (end);
}

namespace
{
struct RangeSearch
{
    const char* fragment;
    std::uintptr_t begin = 0, end = 0;
    bool found = false;
};

// Takes the first object whose path contains the fragment and spans all of its PT_LOAD segments,
// from the lowest start to the highest end.
int visitModule (dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<RangeSearch*> (data);
    if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, search.fragment) == nullptr)
        return 0;

    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
        lo = std::min (lo, start);
        hi = std::max (hi, start + header.p_memsz);
    }
    search.begin = lo;
    search.end = hi;
    // found is false when no loadable segment was seen, because lo then stays at UINTPTR_MAX.
    search.found = hi > lo;
    return 1;
}
} // namespace

bool findModuleRange (const std::string& pathFragment, std::uintptr_t& begin, std::uintptr_t& end)
{
    RangeSearch search { pathFragment.c_str() };
    dl_iterate_phdr (visitModule, &search);
    begin = search.begin;
    end = search.end;
    return search.found;
}

ArmedScope::ArmedScope() noexcept
{
    auto& s = state;
    s.pluginAllocations = s.pluginFrees = s.otherAllocations = s.otherFrees = s.threadStorageAllocations = 0;
    s.pluginStackCount = 0;
    s.firstOtherStack.size = 0;
    s.inside = false;
    // The fence keeps the compiler from moving the store to armed before the resets, as a hook on
    // this thread would see it.
    std::atomic_signal_fence (std::memory_order_seq_cst);
    s.armed = true;
}

ArmedScope::~ArmedScope() noexcept
{
    // Disarms only. The counts and stacks stay readable until the next scope on this thread.
    state.armed = false;
}

Counts ArmedScope::counts() const noexcept
{
    const auto& s = state;
    return { s.pluginAllocations, s.pluginFrees, s.otherAllocations, s.otherFrees, s.threadStorageAllocations };
}

const Stack* ArmedScope::pluginStacks (int& count) const noexcept
{
    // Returns a pointer into this thread's state, valid only on this thread and only until the
    // next scope.
    count = state.pluginStackCount;
    return state.pluginStacks;
}
const Stack& ArmedScope::firstOtherStack() const noexcept { return state.firstOtherStack; }

namespace
{
struct Frame
{
    std::string module;       // path of the shared object or program
    std::uintptr_t offset = 0; // of the call inside it
    const char* exported = nullptr;
};

// Gives the offset of an address within its module. A return address is moved back one byte to
// land on the call: base + 0x1235 becomes offset 0x1234. Frame 0 is not moved.
bool locate (void* address, bool isReturnAddress, Frame& frame)
{
    Dl_info info {};
    if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    frame.module = info.dli_fname;
    // Return addresses point after the call; look up the call itself.
    frame.offset = reinterpret_cast<std::uintptr_t> (address) - reinterpret_cast<std::uintptr_t> (info.dli_fbase) - (isReturnAddress ? 1 : 0);
    frame.exported = info.dli_sname;
    return true;
}

std::mutex symbolLock;
// An empty string records a lookup that failed, so that it is not tried again.
std::map<std::pair<std::string, std::uintptr_t>, std::string> symbols; // "function  file:line", or empty

// Looks up the frames of a stack with one addr2line run per module; results are kept.
void symbolise (const Stack& stack, int frames)
{
    std::map<std::string, std::vector<std::uintptr_t>> wanted;
    {
        const std::lock_guard<std::mutex> guard (symbolLock);
        for (int i = 0; i < stack.size && i < frames; ++i)
        {
            Frame frame;
            if (locate (stack.frames[i], i > 0, frame) && symbols.count ({ frame.module, frame.offset }) == 0)
                wanted[frame.module].push_back (frame.offset);
        }
    }

    for (const auto& [module, offsets] : wanted)
    {
        // -f prints the function name and -C demangles it. One run per module takes all of that
        // module's offsets.
        std::string command = "addr2line -f -C -e '" + module + "'";
        for (auto offset : offsets)
        {
            char hex[32];
            std::snprintf (hex, sizeof (hex), " 0x%lx", (unsigned long) offset);
            command += hex;
        }
        command += " 2>/dev/null";

        std::vector<std::string> lines;
        if (FILE* pipe = popen (command.c_str(), "r"))
        {
            char line[2048];
            while (std::fgets (line, sizeof (line), pipe) != nullptr)
            {
                std::string text (line);
                while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                lines.push_back (text);
            }
            pclose (pipe);
        }

        // Two lines per address: the function, then file:line.
        const std::lock_guard<std::mutex> guard (symbolLock);
        for (size_t i = 0; i < offsets.size(); ++i)
        {
            std::string found;
            if (2 * i + 1 < lines.size() && lines[2 * i] != "??")
                found = lines[2 * i] + "  " + lines[2 * i + 1];
            symbols[{ module, offsets[i] }] = found;
        }
    }
}

std::string symbolFor (const Frame& frame)
{
    const std::lock_guard<std::mutex> guard (symbolLock);
    const auto found = symbols.find ({ frame.module, frame.offset });
    return found != symbols.end() ? found->second : std::string();
}
} // namespace

Stack currentStack()
{
    Stack stack;
    stack.size = backtrace (stack.frames, maxFrames);
    return stack;
}

// Looks for a substring of the cached "function  file:line" text within the first frames of the
// stack.
bool stackHasFunction (const Stack& stack, const std::string& text, int frames)
{
    symbolise (stack, frames);
    for (int i = 0; i < stack.size && i < frames; ++i)
    {
        Frame frame;
        if (locate (stack.frames[i], i > 0, frame) && symbolFor (frame).find (text) != std::string::npos)
            return true;
    }
    return false;
}

// Each line reads "#i module+0xoffset  symbol". Without an addr2line result it falls back to
// dladdr's exported name, demangled if possible. A frame that cannot be located is printed as a
// raw address.
std::string describe (const Stack& stack, int maxLines)
{
    symbolise (stack, maxLines);
    std::ostringstream text;
    for (int i = 0; i < stack.size && i < maxLines; ++i)
    {
        text << "      #" << i << " ";
        Frame frame;
        if (! locate (stack.frames[i], i > 0, frame))
        {
            text << stack.frames[i] << "\n";
            continue;
        }

        const auto slash = frame.module.find_last_of ('/');
        text << (slash != std::string::npos ? frame.module.substr (slash + 1) : frame.module) << "+0x" << std::hex << frame.offset << std::dec;

        auto symbol = symbolFor (frame);
        if (symbol.empty() && frame.exported != nullptr)
        {
            int status = 0;
            char* demangled = abi::__cxa_demangle (frame.exported, nullptr, nullptr, &status);
            // If demangling fails, the raw exported name is used. Freeing a null pointer does
            // nothing.
            symbol = status == 0 && demangled != nullptr ? demangled : frame.exported;
            std::free (demangled);
        }
        if (! symbol.empty())
            text << "  " << symbol;
        text << "\n";
    }
    return text.str();
}

bool countsOwnAllocations()
{
    // Attributes the code around this function to the "plug-in" for a moment and checks that
    // an allocation and a free made here, through malloc and through new, are both counted.
    const auto savedBegin = moduleBegin.load(), savedEnd = moduleEnd.load();
    const auto here = reinterpret_cast<std::uintptr_t> (&countsOwnAllocations);
    // The 4096 bytes on each side of this function count as plug-in code for a moment, so its own
    // frames in the backtrace match.
    setPluginModuleRange (here - 4096, here + 4096);

    Counts counts;
    {
        ArmedScope scope;
        void* volatile p = std::malloc (24);
        std::free (p);
        auto* volatile q = new int (3);
        delete q;
        counts = scope.counts();
    }
    setPluginModuleRange (savedBegin, savedEnd);
    // Requires at least two of each, one from malloc and free and one from new and delete. More
    // may come from elsewhere on this thread.
    return counts.pluginAllocations >= 2 && counts.pluginFrees >= 2;
}

// Names the counting method in use, for reports.
const char* mechanism()
{
#if LUMENFOLD_ALLOCATION_HOOKS
    return "sanitizer allocation hooks";
#else
    return "interposed malloc/free and operator new/delete";
#endif
}
} // namespace allocation
