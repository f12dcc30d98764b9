/*
 * Builds a temporary editor at a requested scale, takes its picture and can write that picture out
 * as a PNG.
 */
#include "editor/EditorSnapshot.h"

#include "editor/EditorMath.h"
#include "editor/VorlEditor.h"
#include "plugin/VorlProcessor.h"

namespace vorl::editor
{

juce::Image renderEditor (VorlProcessor& processor, float scale)
{
    // Constructing and sizing the editor both store into `uiScale`, so the value is read first and
    // put back after the editor is gone.
    const auto savedScale = processor.uiScale.load();

    juce::Image image;
    {
        VorlEditor editor (processor);
        const auto size = sizeForScale (scale);
        editor.setSize (size.x, size.y);
        editor.timerCallback();
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    processor.uiScale.store (savedScale);
    return image;
}

bool writeEditorPng (VorlProcessor& processor, float scale, const juce::File& file)
{
    if (file.isDirectory())
        return false;

    const auto image = renderEditor (processor, scale);
    if (!image.isValid())
        return false;

    juce::FileOutputStream stream (file);
    if (!stream.openedOk())
        return false;
    // Replace an older picture rather than writing over its start.
    stream.setPosition (0);
    stream.truncate();

    juce::PNGImageFormat png;
    // Flushing comes before the status check, so an error on the last buffered bytes also gives
    // false.
    return png.writeImageToStream (image, stream) && (stream.flush(), stream.getStatus().wasOk());
}

} // namespace vorl::editor
