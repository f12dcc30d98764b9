/*
 * Wraps the C allocator's entry points so that each call is first counted, if the calling thread
 * has a scope open, and then forwarded to glibc. The scope objects hold no data: all scopes on a
 * thread share one set of thread-local counters, which the outermost scope clears when it opens.
 * Calls on other threads are forwarded uncounted, so a scope must be opened and read on the thread
 * it measures.
 */
#include "MallocCounter.h"

#include <cerrno>
#include <cstddef>

// glibc's own entry points, so that the wrappers below need no dlsym (which
// itself allocates) to reach the real allocator.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
// Plain thread_local ints live in the executable's static TLS block, so
// touching them never allocates.
thread_local int activeScopes = 0;
thread_local long allocationCount = 0;
thread_local long freeCount = 0;

constexpr int maxCallers = 4096;
// Not cleared when a scope opens: entries from allocationCount upwards are left over from earlier
// scopes, so readers must stay below allocations().
thread_local void* callers[maxCallers];

// Inlined into each wrapper, so the return address is the wrapper's caller.
#define VORL_COUNT_ALLOCATION()                                                                              \
    do                                                                                                       \
    {                                                                                                        \
        if (activeScopes > 0)                                                                                \
        {                                                                                                    \
            if (allocationCount < maxCallers)                                                                \
                callers[allocationCount] = __builtin_return_address (0);                                     \
            ++allocationCount;                                                                               \
        }                                                                                                    \
    } while (false)

inline void countFree (void* p)
{
    // Freeing null does nothing, so it is not counted.
    if (p != nullptr && activeScopes > 0)
        ++freeCount;
}
} // namespace

namespace vorl::host
{
MallocScope::MallocScope()
{
    // Only the step from 0 to 1 resets. A nested scope carries on from the outer counts, and its
    // allocations() includes what the outer scope saw before.
    if (activeScopes++ == 0)
        allocationCount = freeCount = 0;
}
MallocScope::~MallocScope()
{
    --activeScopes;
}
long MallocScope::allocations() const
{
    return allocationCount;
}
long MallocScope::frees() const
{
    return freeCount;
}
void* MallocScope::caller (long index) const
{
    return index < maxCallers ? callers[index] : nullptr;
}
} // namespace vorl::host

extern "C"
{
    void* malloc (size_t size) noexcept
    {
        VORL_COUNT_ALLOCATION();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        VORL_COUNT_ALLOCATION();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size) noexcept
    {
        // Counts as one allocation and no free, even when the block moves.
        VORL_COUNT_ALLOCATION();
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        VORL_COUNT_ALLOCATION();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        VORL_COUNT_ALLOCATION();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        VORL_COUNT_ALLOCATION();
        // With 8-byte pointers, 24 passes the first test but fails the second, as 24 & 23 is 16.
        // The call has been counted by then.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void free (void* p) noexcept
    {
        countFree (p);
        __libc_free (p);
    }
}
