#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Counts heap allocations and frees made on the calling thread while a scope is armed.
//
// In an ordinary build the program replaces malloc, calloc, realloc, free, the aligned
// allocators and every global operator new/delete; the replacements forward to the C
// library's allocator and are exported, so the loaded plug-in binds to them too. Under
// AddressSanitizer, which owns the allocator, the same counting runs in its allocation hooks.
//
// Every counted event captures its call stack; an event is attributed to the plug-in when
// one of its frames lies inside the plug-in's module.
namespace allocation
{
constexpr int maxFrames = 40;

struct Stack
{
    void* frames[maxFrames] {};
    int size = 0;
};

constexpr int keptPluginStacks = 8;

struct Counts
{
    long pluginAllocations = 0; // allocations with a frame inside the plug-in module
    long pluginFrees = 0;
    long otherAllocations = 0; // allocations made by the host side alone
    long otherFrees = 0;
    long threadStorageAllocations = 0; // the dynamic linker creating a module's thread-local storage for this thread

    bool pluginClean() const noexcept { return pluginAllocations == 0 && pluginFrees == 0; }
};

// Loads the unwinder, finds the dynamic linker's thread-storage allocator and installs the
// sanitizer hooks; call once before any scope is armed.
void initialise();

// Attributes events with a frame in [begin, end) to the plug-in.
void setPluginModuleRange (std::uintptr_t begin, std::uintptr_t end);

// Finds the address range of the loaded shared object whose path contains `pathFragment`.
bool findModuleRange (const std::string& pathFragment, std::uintptr_t& begin, std::uintptr_t& end);

// Arms counting on this thread for its lifetime; the counts start at zero.
class ArmedScope
{
public:
    ArmedScope() noexcept;
    ~ArmedScope() noexcept;

    // Counts of this scope so far.
    Counts counts() const noexcept;

    // The stacks of the first events attributed to the plug-in (at most keptPluginStacks),
    // and of the first one that was not (size 0 when there was none).
    const Stack* pluginStacks (int& count) const noexcept;
    const Stack& firstOtherStack() const noexcept;

    ArmedScope (const ArmedScope&) = delete;
    ArmedScope& operator= (const ArmedScope&) = delete;
};

// Writes one line per frame: module, offset and, where addr2line can tell, function and line.
std::string describe (const Stack& stack, int maxLines = maxFrames);

// The calling thread's stack.
Stack currentStack();

// Whether one of the first `frames` frames of `stack` is in a function whose name contains `text`.
bool stackHasFunction (const Stack& stack, const std::string& text, int frames);

// True when the counting sees an allocation made by this program itself.
bool countsOwnAllocations();

// Which mechanism counts: "interposed allocator" or "sanitizer allocation hooks".
const char* mechanism();
} // namespace allocation
