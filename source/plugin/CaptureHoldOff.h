#pragma once

// A capture switch that is on when playback is prepared or a state loads
// does not capture until it has gone off once: a saved project never
// restores an active capture, and a host that starts with the switch on
// does not capture at its first block.
class CaptureHoldOff
{
  public:
    void hold() { held = true; }

    // The capture gate for a block whose switch reads `switchOn`.
    bool gate (bool switchOn)
    {
        if (!switchOn)
            held = false;
        return switchOn && !held;
    }

    bool isHeld() const { return held; }

  private:
    bool held = true;
};
