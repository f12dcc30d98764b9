// The hour-long loop at the highest rate: 1.4 billion frames, so it runs with the slow tests.

#include "HourLongLoop.h"

TEST (RecordingWhileLooping, LoopRepeatsTheSameAudioForAnHourAt384kHz)
{
    vorl::test::expectLoopUnchangedAfterAnHour (384000.0);
}
