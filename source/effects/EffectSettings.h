#pragma once

#include <cstdint>

namespace vorl
{

enum class DriveMode : std::int32_t
{
    classic, // a plain tanh on the signal
    clean    // level-matched and alias-suppressed
};

// Settings of the effect chain, copied unchanged from the parameters;
// Effects::configure clamps every field itself.
struct EffectSettings
{
    float cutoff = 20000.0f;     // Hz
    float drive = 0.0f;          // 0..1
    float chorus = 0.0f;         // 0..1
    float phaser = 0.0f;         // 0..1
    float delay = 0.0f;          // 0..1, ping-pong level
    float room = 0.0f;           // 0..1, reverb level
    std::int32_t filterMode = 0; // 0 low-pass, 1 high-pass, 2 band-pass
    float resonance = 0.0f;      // 0..1
    float roomTime = 1.8f;       // seconds to fall by 60 dB
    float roomTone = 0.5f;       // 0 dark .. 1 airy
    // On: a release lets the delay's echoes and the room's decay ring out
    // instead of cutting them with the loop.
    bool tails = false;
    DriveMode driveMode = DriveMode::classic;
};

} // namespace vorl
