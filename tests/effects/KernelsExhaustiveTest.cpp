// Every float below 30 in magnitude through the tanh kernels (about two
// billion values, each several ways): slow, so it carries the slow label.

#include "TanhCheck.h"

#include <gtest/gtest.h>

TEST (KernelsTanh, MatchesTheLibraryForEveryFloatBelow30)
{
    EXPECT_EQ (vorl::test::countTanhMismatchesBelow30 (1), 0);
}
