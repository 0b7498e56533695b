// halvorn-icon ICON.svg OUTDIR SIZE...
//
// Draws the application's icon, drawn once as SVG, at each size the desktop's
// icon themes look for, to OUTDIR/halvorn-SIZE.png. Run by the build so the
// pictures never drift from the drawing. No display is needed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 4)
    {
        std::cerr << "usage: halvorn-icon ICON.svg OUTDIR SIZE..." << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto svg = cwd.getChildFile (argv[1]);
    const auto drawing = juce::Drawable::createFromSVGFile (svg);
    if (drawing == nullptr)
    {
        std::cerr << "halvorn-icon: cannot read the drawing " << svg.getFullPathName() << std::endl;
        return 1;
    }

    const auto outDir = cwd.getChildFile (argv[2]);
    if (! outDir.createDirectory())
    {
        std::cerr << "halvorn-icon: cannot create " << outDir.getFullPathName() << std::endl;
        return 1;
    }

    for (int i = 3; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        if (size < 16 || size > 1024)
        {
            std::cerr << "halvorn-icon: a size is 16 to 1024 pixels, not '" << argv[i] << "'" << std::endl;
            return 2;
        }

        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            drawing->drawWithin (g, juce::Rectangle<float> ((float) size, (float) size), juce::RectanglePlacement::centred, 1.0f);
        }

        const auto file = outDir.getChildFile ("halvorn-" + juce::String (size) + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            std::cerr << "halvorn-icon: cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
    }
    return 0;
}
