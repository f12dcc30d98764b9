// Input files as vorl-render reads them: opened, their frames counted, then
// read to the end. Any bytes must end in a refusal or in no more frames than
// the count promised, never in a crash, a hang or a huge allocation.

#include "InputFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    try
    {
        vorl::render::InputFile file (vorl::render::bytesInMemory (data, size), "fuzz input");
        // The renderer refuses other channel counts before it reads a frame.
        if (file.numChannels() < 1 || file.numChannels() > 2)
            return 0;
        std::vector<float> left (512), right (512);
        float* channels[] = {left.data(), right.data()};
        std::int64_t frames = 0;
        while (const int got = file.read (channels, 512))
            frames += got;
        if (frames > file.lengthFrames() || file.lengthFrames() > file.claimedFrames())
        {
            std::fprintf (stderr, "read %lld, counted %lld, claimed %lld\n", (long long) frames,
                          (long long) file.lengthFrames(), (long long) file.claimedFrames());
            std::abort();
        }
    }
    catch (const vorl::render::InputError&)
    {
    }
    return 0;
}
