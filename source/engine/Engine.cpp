#include "engine/Engine.h"
namespace vorl {
void Engine::prepare (double) {}
void Engine::reset() {}
void Engine::process (float*, float*, int, const Settings&) {}
}
