#pragma once

#include <array>
#include <cstddef>

namespace vorl
{

// Each room line's feedback gain; the room checks its line count against it.
using RoomLineGains = std::array<float, 8>;

// Every value the chain smooths towards its target, once per frame, and hands
// to the stages' fill. A new control is a field here and a line in forEach.
struct SmoothedControls
{
    float cutoff = 20000.0f;
    float drive = 0.0f;
    float chorus = 0.0f;
    float phaser = 0.0f;
    float delay = 0.0f;
    float room = 0.0f;
    float resonance = 0.0f;
    float roomTone = 0.5f;
    std::array<float, 3> modeGain{1.0f, 0.0f, 0.0f}; // low-pass, high-pass, band-pass
    RoomLineGains lineGain{};                        // the chain's reset sets the room's initial gain

    // Calls fn (value, goal) for every smoothed value of `values` and the same
    // one of `goals`.
    template <typename Values, typename Fn>
    static void forEach (Values& values, const SmoothedControls& goals, Fn&& fn)
    {
        fn (values.cutoff, goals.cutoff);
        fn (values.drive, goals.drive);
        fn (values.chorus, goals.chorus);
        fn (values.phaser, goals.phaser);
        fn (values.delay, goals.delay);
        fn (values.room, goals.room);
        fn (values.resonance, goals.resonance);
        fn (values.roomTone, goals.roomTone);
        for (std::size_t m = 0; m < values.modeGain.size(); ++m)
            fn (values.modeGain[m], goals.modeGain[m]);
        for (std::size_t j = 0; j < values.lineGain.size(); ++j)
            fn (values.lineGain[j], goals.lineGain[j]);
    }
};

} // namespace vorl
