/*
 * Routes the global operator new and delete through malloc and free, counting calls while the
 * calling thread has an AllocationScope open. The counters are thread-local, so other threads
 * neither add to them nor need a lock. The outermost scope clears them as it opens, and nested
 * scopes share its running totals.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local int activeScopes = 0;
thread_local long allocationCount = 0;
thread_local long freeCount = 0;

void* allocate (std::size_t size)
{
    if (activeScopes > 0)
        ++allocationCount;
    // malloc (0) may return null, which would pass for exhausted memory here, so a zero size asks
    // for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null is legal and frees nothing, so it is not counted.
    if (p != nullptr && activeScopes > 0)
        ++freeCount;
    std::free (p);
}
} // namespace

namespace vorl::test
{
AllocationScope::AllocationScope()
{
    if (activeScopes++ == 0)
        allocationCount = freeCount = 0;
}
AllocationScope::~AllocationScope()
{
    --activeScopes;
}
long AllocationScope::allocations() const
{
    return allocationCount;
}
long AllocationScope::frees() const
{
    return freeCount;
}
} // namespace vorl::test

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
