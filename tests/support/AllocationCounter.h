#pragma once

namespace vorl::test
{

// Counts heap allocations and frees made by the current thread while alive.
// The test executables that link vorl_test_support route the global
// operator new and delete through this counter.
class AllocationScope
{
  public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    long allocations() const;
    long frees() const;
};

} // namespace vorl::test
