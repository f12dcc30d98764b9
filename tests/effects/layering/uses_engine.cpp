// Must not compile against the effects library's include path alone: the
// effect chain may not reach into the engine.
#include "effects/Effects.h"
#include "engine/Engine.h"

int main()
{
    return 0;
}
