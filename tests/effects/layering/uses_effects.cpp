// Compiles against the effects library's include path alone: the chain's
// headers are all there.
#include "effects/Effects.h"

int main()
{
    vorl::Effects chain;
    chain.prepare (48000.0);
    return 0;
}
