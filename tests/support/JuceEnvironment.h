#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace vorl::test
{

// Keeps JUCE's message manager alive for the whole test executable; the
// test thread acts as the message thread.
class JuceEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

  private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

} // namespace vorl::test
