/*
 * Checks painted colours and images, by tolerance or exactly, and computes the blend a translucent
 * layer should leave.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorl::test
{

inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Subtracts as int, so 3 against 5 gives 2 and not a wrapped 254; alpha counts like the other
    // channels.
    const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b); };
    if (diff (actual.getRed(), expected.getRed()) <= tolerance &&
        diff (actual.getGreen(), expected.getGreen()) <= tolerance &&
        diff (actual.getBlue(), expected.getBlue()) <= tolerance &&
        diff (actual.getAlpha(), expected.getAlpha()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not within "
                                         << tolerance << " of " << expected.toDisplayString (true);
}

// Every pixel of `a` is the same in `b`.
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// `top` with `over` painted over it at `over`'s own alpha.
inline juce::Colour over (juce::Colour top, juce::Colour base)
{
    // The base is the receiver because overlaidWith paints its argument on top: an opaque top
    // gives top, a fully transparent one gives base.
    return base.overlaidWith (top);
}

} // namespace vorl::test
