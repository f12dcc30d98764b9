/*
 * Runs the executable's GoogleTest tests with JUCE's message manager alive.
 */
#include "support/JuceEnvironment.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new vorl::test::JuceEnvironment());
    return RUN_ALL_TESTS();
}
