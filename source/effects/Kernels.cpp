#include "effects/Kernels.h"

namespace vorl
{

#if VORL_HAVE_AVX2_KERNELS
// In KernelsAvx2.cpp, the only file built for AVX2.
std::size_t tanhInPlaceAvx2 (float* values, std::size_t count) noexcept;

namespace
{
bool detectAvx2() noexcept
{
    __builtin_cpu_init(); // may run before the library's own constructor
    return __builtin_cpu_supports ("avx2") != 0;
}

// Decided once at load time, so the audio thread only reads a flag.
const bool cpuHasAvx2 = detectAvx2();
} // namespace
#endif

bool avx2KernelsAvailable() noexcept
{
#if VORL_HAVE_AVX2_KERNELS
    return cpuHasAvx2;
#else
    return false;
#endif
}

void tanhInPlace (float* values, std::size_t count) noexcept
{
    std::size_t done = 0;
#if VORL_HAVE_AVX2_KERNELS
    if (cpuHasAvx2)
        done = tanhInPlaceAvx2 (values, count);
#endif
    done += tanhGroupsInPlace<Float4> (values + done, count - done);

    for (; done < count; ++done)
        values[done] = tanhFloat (values[done]);
}

} // namespace vorl
