#include "effects/Effects.h"
namespace vorl {
void Effects::prepare (double) {}
void Effects::reset() {}
void Effects::configure (const EffectSettings&, double) {}
void Effects::process (std::array<float, 2>&) {}
}
