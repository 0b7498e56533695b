#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

class StagingOutputStream;

/** A picture of magnitude responses: log frequency axis from 20 Hz to 20 kHz,
    level in dB relative to the highest point of all curves, with grid, tick
    labels, a title, a subtitle and a legend.

    Drawing uses only the framework's software renderer, so no display is needed.
*/
struct ResponsePlot
{
    static constexpr double lowestFrequency = 20.0;
    static constexpr double highestFrequency = 20000.0;
    static constexpr double topDecibels = 6.0;
    static constexpr double bottomDecibels = -60.0;

    /** Curve colours by output channel (left, right). */
    static constexpr std::array<juce::uint32, 2> channelColours { 0xffd9480f, 0xff1864ab };

    struct Curve
    {
        juce::String name;
        juce::Colour colour;
        float thickness;
        std::vector<double> power; // |H|^2 at each of `frequencies`, linear
    };

    juce::String title, subtitle;
    std::vector<double> frequencies;
    std::vector<Curve> curves;

    /** Draws the plot into a new ARGB image of the given size. */
    juce::Image draw (int width, int height) const;
};

/** The plot of an IR's channels (one curve each) at the given sample rate. */
ResponsePlot makeResponsePlot (const juce::AudioBuffer<float>& ir, double sampleRate, const juce::String& title);

/** Writes the image as PNG; false when the file cannot be written. */
bool writePng (const juce::Image& image, const juce::File& file);

/** As above, with the system's reason in `reason` when it fails. */
bool writePng (const juce::Image& image, const juce::File& file, juce::String& reason);

/** Writes the image as PNG into `stream` and flushes it; false, with the
    reason in `reason`, when not all of it was written. */
bool writePng (const juce::Image& image, StagingOutputStream& stream, juce::String& reason);
