#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <bitset>
#include <optional>

// Capture played from a controller. A note-on (any channel, velocity above
// 0) holds the loop, the note-off of the last held key lets it go, and the
// sustain pedal keeps it until the pedal is lifted too. Notes 60..67 pick the
// start length of the capture they trigger, in the order of the `start`
// choices; other notes leave it to the parameter. Audio thread only.
class MidiCapture
{
  public:
    // Whether a message can change the capture: notes, the sustain pedal and
    // the all-notes-off family. The processor splits its block only at these.
    static bool concernsCapture (const juce::MidiMessage& message) noexcept;

    // Applies one message; `looping` says whether a loop plays at its sample.
    // Returns true for a note-on that must restart that loop.
    bool handle (const juce::MidiMessage& message, bool looping) noexcept;

    // Lets go of everything, as if every key and pedal were up (the editor's
    // RELEASE button, a reset).
    void releaseAll() noexcept;

    bool holdsGate() const noexcept { return gate; }

    // The start choice (0 = "1 bar" .. 7 = "1/128") of the latest note, if it
    // was one of 60..67 and the gate still holds.
    std::optional<int> startChoice() const noexcept;

    static constexpr int firstLengthNote = 60;
    static constexpr int lengthNotes = 8;

  private:
    static constexpr int sustainController = 64;
    static constexpr int allSoundOffController = 120;
    static constexpr int allNotesOffController = 123;

    void releaseIfNothingHolds() noexcept;

    std::bitset<16 * 128> keys; // channel * 128 + note
    std::bitset<16> pedals;
    bool gate = false;
    int chosenStart = -1;
};
