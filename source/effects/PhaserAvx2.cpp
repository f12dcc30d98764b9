// The phaser's coefficients four lanes at a time. Built with -mavx2 (see
// LanesAvx2.h for what that asks of the file).

#include "effects/Kernels.h"
#include "effects/PhaserSweep.h"

#include "effects/LanesAvx2.h"

namespace vorl
{

std::size_t phaserCoefficientsAvx2 (const double* modulationLeft, const double* modulationRight,
                                    double centreHz, double depthHz, double piValue, double sampleRate,
                                    float* coefficients, std::size_t frames) noexcept
{
    const auto centre = Double4{_mm256_set1_pd (centreHz)};
    const auto depth = Double4{_mm256_set1_pd (depthHz)};
    const auto piLanes = Double4{_mm256_set1_pd (piValue)};
    const auto rate = Double4{_mm256_set1_pd (sampleRate)};
    const auto one = _mm_set1_ps (1.0f);

    const auto pairs = frames / 2 * 2;
    for (std::size_t f = 0; f < pairs; f += 2)
    {
        // left f, right f, left f + 1, right f + 1
        const auto left = _mm_loadu_pd (modulationLeft + f), right = _mm_loadu_pd (modulationRight + f);
        const auto modulation =
            Double4{_mm256_set_m128d (_mm_unpackhi_pd (left, right), _mm_unpacklo_pd (left, right))};

        const auto sweepHz = centre + depth * modulation;
        const auto tangent = _mm256_cvtpd_ps (tanSmallLanes (piLanes * sweepHz / rate).v);
        _mm_storeu_ps (coefficients + 2 * f,
                       _mm_div_ps (_mm_sub_ps (tangent, one), _mm_add_ps (tangent, one)));
    }

    return pairs;
}

} // namespace vorl
