#pragma once

// The comparison with the reference effect chain is built twice: a few
// seconds per rate with the other unit tests (CMake defines the short run),
// and a minute per rate under the slow label.
#ifndef VORL_MATCH_SECONDS
#define VORL_MATCH_SECONDS 60.0
#endif
#ifndef VORL_MATCH_RUN
#define VORL_MATCH_RUN Minute
#endif
