// halvorn-preset-responses: one picture of every factory preset's response,
// small multiples drawn by the renderer's own response plot, for the README.

#include "cli/RenderOptions.h"
#include "cli/RenderSession.h"
#include "processor/FactoryPresets.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>
#include <sstream>

namespace
{
    constexpr int columns = 3;
    // A grid cell is 600 wide and 380 high, the caption sitting above its plot.
    constexpr int tileWidth = 600, plotHeight = 350, captionHeight = 30;

    // Returns the exit status, so that main can print the text and leave in one statement.
    int usage()
    {
        std::cerr << "usage: halvorn-preset-responses OUT.png [--ir-root DIR]\n"
                     "Draws the response of every factory preset (48 kHz, mono in) into one picture.\n";
        return 2;
    }
} // namespace

int main (int argc, char* argv[])
{
    // Declared first so that JUCE stays initialised until the images, fonts and files below are
    // gone.
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // Two forms pass: the picture's name alone, or the name, --ir-root and a folder.
    if (arguments.isEmpty() || ! arguments[0].endsWithIgnoreCase (".png") || (arguments.size() != 1 && arguments.size() != 3)
        || (arguments.size() == 3 && arguments[1] != "--ir-root"))
        return usage();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto target = cwd.getChildFile (arguments[0]);
    // One temporary file serves all presets in turn; it is deleted when this object goes out of
    // scope.
    const juce::TemporaryFile tile (".png");
    const auto& presets = FactoryPresets::all();
    // Rounds up so that a partly filled row gets its space: 6 presets take 2 rows, 7 take 3.
    const int rows = ((int) presets.size() + columns - 1) / columns;

    juce::Image sheet (juce::Image::ARGB, columns * tileWidth, rows * (plotHeight + captionHeight), true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colours::white);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        juce::StringArray words { "--preset", preset.name, "--response", tile.getFile().getFullPathName() };
        if (arguments.size() == 3)
            words.addArray ({ "--ir-root", arguments[2] });

        // Going through the option parser gives each preset the same checks and defaults as a
        // command line.
        const auto parsed = parseRenderOptions (words);
        std::ostringstream out, err;
        RenderSession session (parsed.options);
        // The parse result is tested first, so a session with refused options is never run.
        if (! parsed.ok() || session.run (out, err, false).failed())
        {
            std::cerr << "halvorn-preset-responses: " << preset.name << ": " << parsed.error << err.str() << "\n";
            return 1;
        }

        // Loaded before the next preset draws into the same file.
        const auto plot = juce::ImageFileFormat::loadFrom (tile.getFile());
        // Cells fill from left to right, then down: preset 4 lands in column 1 of row 1, at x 600
        // and y 380.
        const int x = (int) (i % columns) * tileWidth;
        const int y = (int) (i / columns) * (plotHeight + captionHeight);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText (juce::String (preset.title) + "  (" + preset.name + ")", x + 10, y, tileWidth - 20, captionHeight,
                    juce::Justification::centredLeft);
        // The whole plot is scaled to the cell, whatever size it was drawn at.
        g.drawImage (plot, x, y + captionHeight, tileWidth, plotHeight, 0, 0, plot.getWidth(), plot.getHeight());
    }

    juce::PNGImageFormat png;
    // FileOutputStream appends to an existing file, so the old picture has to go first.
    target.deleteFile();
    juce::FileOutputStream stream (target);
    if (! stream.openedOk() || ! png.writeImageToStream (sheet, stream))
    {
        std::cerr << "halvorn-preset-responses: cannot write " << target.getFullPathName() << "\n";
        return 1;
    }
    std::cout << "halvorn-preset-responses: wrote " << target.getFullPathName() << "\n";
    return 0;
}
