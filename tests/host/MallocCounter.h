#pragma once

namespace vorl::host
{

// Counts heap calls (malloc, calloc, realloc, the aligned variants and free)
// of the current thread while alive, at the C allocator, so that it also sees
// what a dlopen'd plug-in allocates through its own operator new or malloc.
class MallocScope
{
  public:
    MallocScope();
    ~MallocScope();
    MallocScope (const MallocScope&) = delete;
    MallocScope& operator= (const MallocScope&) = delete;

    long allocations() const;
    long frees() const;

    // The code address that made allocation `index` (the first 4096 are
    // kept), for telling the plug-in's own allocations from the host's.
    void* caller (long index) const;
};

} // namespace vorl::host
