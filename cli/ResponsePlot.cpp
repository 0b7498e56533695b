/*
 * Turns an impulse response into a magnitude plot and writes pictures as PNG. makeResponsePlot
 * collects the titles, one list of frequencies and a power curve for each channel it plots; draw
 * later renders that data into an image, and writePng encodes any image to a file or to a stream
 * the caller holds. The drawing helpers share no state except the Graphics context and an Axes
 * value, which fixes where a frequency and a level fall, so grid, labels and curves line up.
 * Powers stay linear until drawCurve converts them to decibels against one common reference.
 */
#include "cli/ResponsePlot.h"

#include "file_io/StagingOutputStream.h"

#include "cli/MagnitudeResponse.h"

#include <cmath>

namespace
{
    constexpr int pointsPerCurve = 800;
    // These get a major grid line and a text label, the next table only a faint line. Axes does
    // not clamp, so an entry outside the plotted range would be drawn outside the frame.
    constexpr double labelledFrequencies[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    constexpr double gridOnlyFrequencies[] = { 30, 40, 60, 70, 80, 90, 300, 400, 600, 700, 800, 900,
                                               3000, 4000, 6000, 7000, 8000, 9000 };

    const juce::Colour background { 0xffffffff };
    const juce::Colour ink { 0xff212529 };
    const juce::Colour majorGrid { 0xffced4da };
    const juce::Colour minorGrid { 0xffeceff1 };

    /** Maps frequency and level to pixels inside the plot area. */
    struct Axes
    {
        juce::Rectangle<float> area;

        // Logarithmic: equal ratios take equal widths, so 100 to 1000 Hz is as wide as 1000 to
        // 10000 Hz. The frequency must be above zero.
        float xFor (double frequency) const
        {
            const auto t = std::log (frequency / ResponsePlot::lowestFrequency)
                         / std::log (ResponsePlot::highestFrequency / ResponsePlot::lowestFrequency);
            return area.getX() + (float) t * area.getWidth();
        }

        // Linear in decibels. Pixel rows count downwards, so topDecibels lands on the upper edge
        // and lower levels give larger values.
        float yFor (double decibels) const
        {
            const auto t = (ResponsePlot::topDecibels - decibels) / (ResponsePlot::topDecibels - ResponsePlot::bottomDecibels);
            return area.getY() + (float) t * area.getHeight();
        }
    };

    // The cast drops any remainder, so labelled frequencies from 1000 up need to be whole
    // thousands: 2000 gives "2k", but 1500 would give "1k".
    juce::String frequencyLabel (double frequency)
    {
        return frequency >= 1000.0 ? juce::String ((int) (frequency / 1000.0)) + "k" : juce::String ((int) frequency);
    }

    // Taken over all curves together, so the level difference between channels stays visible.
    // Returns 0 when there are no curves or all are silent, which draw uses to skip the curves.
    double highestPower (const std::vector<ResponsePlot::Curve>& curves)
    {
        double highest = 0.0;
        for (const auto& c : curves)
            for (auto p : c.power)
                highest = juce::jmax (highest, p);
        return highest;
    }

    void drawGrid (juce::Graphics& g, const Axes& axes)
    {
        const auto& a = axes.area;

        g.setColour (minorGrid);
        for (auto f : gridOnlyFrequencies)
            g.drawVerticalLine ((int) axes.xFor (f), a.getY(), a.getBottom());

        // Drawn after the minor lines so that the stronger colour wins where both cross.
        g.setColour (majorGrid);
        for (auto f : labelledFrequencies)
            g.drawVerticalLine ((int) axes.xFor (f), a.getY(), a.getBottom());
        for (auto db = 0.0; db >= ResponsePlot::bottomDecibels; db -= 10.0)
            g.drawHorizontalLine ((int) axes.yFor (db), a.getX(), a.getRight());

        g.setColour (ink);
        g.drawRect (a, 1.0f);
    }

    void drawTickLabels (juce::Graphics& g, const Axes& axes)
    {
        const auto& a = axes.area;
        g.setColour (ink);
        g.setFont (14.0f);

        for (auto f : labelledFrequencies)
            g.drawText (frequencyLabel (f), juce::Rectangle<float> (axes.xFor (f) - 30.0f, a.getBottom() + 4.0f, 60.0f, 18.0f),
                        juce::Justification::centred);

        // Steps through the same levels as drawGrid; change both loops together or the numbers
        // will no longer sit on their lines.
        for (auto db = 0.0; db >= ResponsePlot::bottomDecibels; db -= 10.0)
            g.drawText (juce::String ((int) db), juce::Rectangle<float> (a.getX() - 48.0f, axes.yFor (db) - 9.0f, 42.0f, 18.0f),
                        juce::Justification::centredRight);
    }

    void drawAxisNames (juce::Graphics& g, const Axes& axes)
    {
        const auto& a = axes.area;
        g.setColour (ink);
        g.setFont (15.0f);
        g.drawText ("Frequency (Hz)", juce::Rectangle<float> (a.getX(), a.getBottom() + 26.0f, a.getWidth(), 20.0f),
                    juce::Justification::centred);

        // The level axis name reads upwards along the left edge.
        const auto centre = juce::Point<float> (a.getX() - 62.0f, a.getCentreY());
        // Restores the unrotated transform at the end of the scope, so later drawing is
        // unaffected.
        juce::Graphics::ScopedSaveState rotated (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.drawText ("Level (dB re maximum)", juce::Rectangle<float> (centre.x - 150.0f, centre.y - 10.0f, 300.0f, 20.0f),
                    juce::Justification::centred);
    }

    // Expects a reference above zero and at least as many powers in the curve as there are
    // frequencies.
    void drawCurve (juce::Graphics& g, const Axes& axes, const std::vector<double>& frequencies,
                    const ResponsePlot::Curve& curve, double reference)
    {
        juce::Path path;
        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            // The factor is 10 because these are powers: a quarter of the reference gives about -6
            // dB. The 1.0e-12 floor keeps a zero power from reaching the logarithm, and the lower
            // limit parks deep notches 1 dB under the plot.
            const auto db = juce::jlimit (ResponsePlot::bottomDecibels - 1.0, ResponsePlot::topDecibels,
                                          10.0 * std::log10 (juce::jmax (curve.power[i] / reference, 1.0e-12)));
            const juce::Point<float> point (axes.xFor (frequencies[i]), axes.yFor (db));

            if (i == 0) path.startNewSubPath (point);
            else path.lineTo (point);
        }

        juce::Graphics::ScopedSaveState clipped (g);
        // Hides the parts of the line held just below the bottom edge, which would otherwise run
        // along beneath the frame.
        g.reduceClipRegion (axes.area.toNearestInt());
        g.setColour (curve.colour);
        g.strokePath (path, juce::PathStrokeType (curve.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawLegend (juce::Graphics& g, const Axes& axes, const std::vector<ResponsePlot::Curve>& curves)
    {
        g.setFont (14.0f);
        auto row = juce::Rectangle<float> (axes.area.getRight() - 230.0f, axes.area.getY() + 10.0f, 220.0f, 20.0f);

        for (const auto& curve : curves)
        {
            g.setColour (curve.colour);
            g.fillRect (row.getX(), row.getCentreY() - 2.0f, 28.0f, 4.0f);
            g.setColour (ink);
            g.drawText (curve.name, row.withTrimmedLeft (36.0f), juce::Justification::centredLeft);
            row.translate (0.0f, 22.0f);
        }
    }

    // The band is a copy that each removeFromTop shortens, so the subtitle falls directly below
    // the title. With the 10 pixel inset from draw the two rows cover 10 to 58, clear of the plot
    // area that starts at 70.
    void drawTitles (juce::Graphics& g, juce::Rectangle<int> band, const juce::String& title, const juce::String& subtitle)
    {
        g.setColour (ink);
        g.setFont (juce::Font (19.0f, juce::Font::bold));
        g.drawFittedText (title, band.removeFromTop (28), juce::Justification::centred, 1, 0.6f);
        g.setFont (14.0f);
        g.drawFittedText (subtitle, band.removeFromTop (20), juce::Justification::centred, 1, 0.7f);
    }
}

juce::Image ResponsePlot::draw (int width, int height) const
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    const auto bounds = image.getBounds();
    drawTitles (g, bounds.reduced (16, 10), title, subtitle);

    // The margins hold the tick labels and axis names, whose offsets are measured from this area.
    // A 1200 by 700 image leaves a plot of 1080 by 570.
    const Axes axes { bounds.toFloat().withTrimmedLeft (90.0f).withTrimmedRight (30.0f).withTrimmedTop (70.0f).withTrimmedBottom (60.0f) };
    drawGrid (g, axes);
    drawTickLabels (g, axes);
    drawAxisNames (g, axes);

    // Guards the division in drawCurve. With nothing but silence the grid and legend still appear,
    // without curves.
    if (const auto reference = highestPower (curves); reference > 0.0)
        for (const auto& curve : curves)
            drawCurve (g, axes, frequencies, curve, reference);

    drawLegend (g, axes, curves);
    return image;
}

ResponsePlot makeResponsePlot (const juce::AudioBuffer<float>& ir, double sampleRate, const juce::String& title)
{
    ResponsePlot plot;
    plot.title = title;
    plot.subtitle = "IR sum at " + juce::String (juce::roundToInt (sampleRate)) + " Hz, one curve per output channel; "
                  + "level in dB relative to the highest point of both curves, 1/12-octave smoothed";
    // Points stop at half the sample rate, the highest frequency the samples can represent: 4000
    // Hz for an 8000 Hz response. The axis keeps its full span, so such a curve ends short of the
    // right edge.
    plot.frequencies = logSpacedFrequencies (ResponsePlot::lowestFrequency,
                                             juce::jmin (ResponsePlot::highestFrequency, sampleRate * 0.5),
                                             pointsPerCurve);

    // Needs at least as many entries as channelColours, since that size and the channel count are
    // what bound the index below.
    static const char* const names[] = { "Output 1 (left)", "Output 2 (right)" };
    const MagnitudeResponse response;

    // The first curve is drawn wider so that the second, drawn over it, leaves it visible where they agree.
    for (int ch = 0; ch < juce::jmin (ir.getNumChannels(), (int) ResponsePlot::channelColours.size()); ++ch)
        plot.curves.push_back ({ juce::String (names[ch]) + (ir.getMagnitude (ch, 0, ir.getNumSamples()) > 0.0f ? "" : " (silent)"),
                                 juce::Colour (ResponsePlot::channelColours[(size_t) ch]), ch == 0 ? 4.0f : 1.75f,
                                 response.powerAt (ir.getReadPointer (ch), ir.getNumSamples(), sampleRate, plot.frequencies) });
    return plot;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::String reason;
    return writePng (image, file, reason);
}

bool writePng (const juce::Image& image, const juce::File& file, juce::String& reason)
{
    StagingOutputStream stream (file);
    return writePng (image, stream, reason);
}

// The caller keeps the stream and can still act on it afterwards. The reason is set only on
// failure and left untouched on success.
bool writePng (const juce::Image& image, StagingOutputStream& stream, juce::String& reason)
{
    // The order matters: nothing is encoded into a stream that did not open, and the status is
    // read after the flush because buffered bytes may fail only then.
    const bool written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream) && (stream.flush(), stream.getStatus().wasOk());
    // Prefers the stream's own error; the general text covers an encoder that gave up while the
    // stream reported no failure.
    if (! written)
        reason = stream.getStatus().failed() ? stream.getStatus().getErrorMessage() : juce::String ("the picture could not be encoded");
    return written;
}
