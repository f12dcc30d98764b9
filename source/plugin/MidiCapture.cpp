/*
 * Folds the notes and pedals of all channels into one gate. handle() takes messages in order and
 * records what is down in two bitsets. A note-on opens the gate at once, while releases go through
 * releaseIfNothingHolds(), which shuts it when both sets are empty. The start choice lives no
 * longer than the gate.
 */
#include "plugin/MidiCapture.h"

namespace
{
std::size_t keyIndex (int channel, int note)
{
    // Channels count from 1: channel 1, note 60 is bit 60, and channel 16, note 127 is bit 2047,
    // the last one.
    return (std::size_t) ((channel - 1) * 128 + note);
}
} // namespace

bool MidiCapture::concernsCapture (const juce::MidiMessage& message) noexcept
{
    if (message.isNoteOnOrOff())
        return true;
    if (!message.isController())
        return false;
    const int controller = message.getControllerNumber();
    return controller == sustainController || controller == allSoundOffController ||
           controller == allNotesOffController;
}

bool MidiCapture::handle (const juce::MidiMessage& message, bool looping) noexcept
{
    const int channel = message.getChannel();

    // A note-on with velocity 0 is a note-off: isNoteOn() is false for it.
    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber();
        keys.set (keyIndex (channel, note));
        gate = true;
        const bool picksLength = note >= firstLengthNote && note < firstLengthNote + lengthNotes;
        // The latest note decides: 62 stores 2, then 72 stores -1 and drops that choice.
        chosenStart = picksLength ? note - firstLengthNote : -1;
        // Whoever holds it, a loop that plays is captured afresh.
        return looping;
    }

    if (message.isNoteOff())
    {
        keys.reset (keyIndex (channel, message.getNoteNumber()));
        releaseIfNothingHolds();
        return false;
    }

    if (!message.isController())
        return false;

    switch (message.getControllerNumber())
    {
    case sustainController:
        // A pedal alone never opens the gate; it only prolongs one.
        pedals.set ((std::size_t) (channel - 1), message.getControllerValue() >= 64);
        break;
    case allSoundOffController:
        // Unlike all-notes-off, this lifts the channel's pedal too, which would otherwise keep the
        // gate open.
        pedals.reset ((std::size_t) (channel - 1));
        [[fallthrough]];
    case allNotesOffController:
        for (int note = 0; note < 128; ++note)
            keys.reset (keyIndex (channel, note));
        break;
    default:
        return false;
    }
    releaseIfNothingHolds();
    return false;
}

void MidiCapture::releaseAll() noexcept
{
    keys.reset();
    pedals.reset();
    gate = false;
    chosenStart = -1;
}

std::optional<int> MidiCapture::startChoice() const noexcept
{
    if (gate && chosenStart >= 0)
        return chosenStart;
    return std::nullopt;
}

void MidiCapture::releaseIfNothingHolds() noexcept
{
    if (keys.none() && pedals.none())
    {
        gate = false;
        chosenStart = -1;
    }
}
