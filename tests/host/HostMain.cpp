#include "HostSupport.h"

#include <gtest/gtest.h>

// The test runner's thread is JUCE's message thread, as a host's would be.
int main (int argc, char** argv)
{
    vorl::host::prepareHome();
    vorl::host::prepareDisplay();
    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
        vorl::host::shutdownFormats();
    }
    vorl::host::removeHome();
    return result;
}
