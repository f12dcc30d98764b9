#pragma once

#include "effects/Stage.h"

namespace vorl
{

// Soft saturation: tanh of the signal pushed by up to 9x, normalised so that
// full scale stays full scale, blended with the dry signal by the amount.
class Drive
{
  public:
    struct Controls
    {
        PerFrame<float> amount, norm;

        void holdFirst (int frames);
    };

    void reset();

    // The normalisation for an amount, recomputed only when it changes.
    float normFor (float amount);

    void process (float* yl, float* yr, int frames, const Controls& controls);

  private:
    float amountKey = 0.0f; // NaN forces the next computation
    float norm = 1.0f;
};

} // namespace vorl
