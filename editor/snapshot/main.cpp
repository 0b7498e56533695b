// halvorn-editor-snapshot OUTDIR
//
// Draws the editor at the processor's defaults and again while the processor
// reports clipping, to OUTDIR/editor-default.png and OUTDIR/editor-clipping.png.
// The editor is never put on the desktop, so no display is needed.

#include "editor/Dovedez_HalvornAudioProcessorEditor.h"

#include <iostream>

namespace
{
    bool writeSnapshot (juce::Component& component, const juce::File& file)
    {
        const auto image = component.createComponentSnapshot (component.getLocalBounds());
        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            std::cerr << "cannot write " << file.getFullPathName() << std::endl;
            return false;
        }

        std::cout << file.getFullPathName() << std::endl;
        return true;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: halvorn-editor-snapshot OUTDIR" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! outDir.createDirectory())
    {
        std::cerr << "cannot create " << outDir.getFullPathName() << std::endl;
        return 1;
    }

    Dovedez_HalvornAudioProcessor processor;
    Dovedez_HalvornAudioProcessorEditor editor (processor);

    // One timer tick: the controls take the parameters' values.
    editor.timerCallback();
    bool ok = writeSnapshot (editor, outDir.getChildFile ("editor-default.png"));

    processor.setParameterFromEditor (ParameterTable::has_clipped, 1.0f);
    editor.timerCallback();
    ok = writeSnapshot (editor, outDir.getChildFile ("editor-clipping.png")) && ok;

    return ok ? 0 : 1;
}
