#pragma once

#include "effects/CleanDrive.h"
#include "effects/EffectSettings.h"
#include "effects/Stage.h"

namespace vorl
{

// Soft saturation: tanh of the signal pushed by up to 9x, normalised so that
// full scale stays full scale, blended with the dry signal by the amount.
// Reads the smoothed drive. In Clean mode the same blend runs without
// aliasing, level-matched and DC-free (CleanDrive); a change of mode fades
// from one to the other.
class Drive
{
  public:
    // The signal is pushed by 1 + maxPush * amount before the tanh.
    static constexpr float maxPush = 8.0f;
    // Below this amount the stage passes the signal untouched.
    static constexpr float minAmount = 0.00001f;
    // A change of mode crosses from one output to the other over this time.
    static constexpr double modeFadeSeconds = 0.02;

    struct Controls
    {
        PerFrame<float> amount, norm;
        PerFrame<float> makeup; // Clean only: 1 / sqrt of the blend's gain for small signals

        void holdFirst (int frames);
    };

    struct View
    {
        float norm;       // of the last amount filled
        float cleanShare; // 0 Classic .. 1 Clean, moving while a change of mode fades
        CleanDrive::View clean;
    };

    void prepare (double sampleRate);
    void reset();

    // Takes effect with a fade from the next batch on; any value other than
    // clean is Classic.
    void setMode (DriveMode mode);

    // The normalisation is recomputed only when the amount changes.
    void fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed);

    void process (const Batch& batch, const Controls& controls);

    View view() const { return {norm, cleanShare, clean.view()}; }

  private:
    void processClassic (const Batch& batch, const Controls& controls);
    void processFading (const Batch& batch, const Controls& controls);

    float amountKey = 0.0f; // NaN forces the next computation
    float norm = 1.0f;
    float makeup = 1.0f;

    CleanDrive clean;
    float cleanShare = 0.0f, cleanTarget = 0.0f;
    float fadeStep = 1.0f;
};

} // namespace vorl
