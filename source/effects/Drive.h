#pragma once

#include "effects/Stage.h"

namespace vorl
{

// Soft saturation: tanh of the signal pushed by up to 9x, normalised so that
// full scale stays full scale, blended with the dry signal by the amount.
// Reads the smoothed drive.
class Drive
{
  public:
    // The signal is pushed by 1 + maxPush * amount before the tanh.
    static constexpr float maxPush = 8.0f;
    // Below this amount the stage passes the signal untouched.
    static constexpr float minAmount = 0.00001f;

    struct Controls
    {
        PerFrame<float> amount, norm;

        void holdFirst (int frames);
    };

    struct View
    {
        float norm; // of the last amount filled
    };

    void prepare (double) { reset(); }
    void reset();

    // The normalisation is recomputed only when the amount changes.
    void fill (Controls& controls, std::size_t f, const SmoothedControls& smoothed);

    void process (const Batch& batch, const Controls& controls);

    View view() const { return {norm}; }

  private:
    float amountKey = 0.0f; // NaN forces the next computation
    float norm = 1.0f;
};

} // namespace vorl
