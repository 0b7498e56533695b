/*
 * Judges an IR by its samples alone before it goes into a slot. The tests run from non-finite
 * samples through an empty buffer and a silent first channel to a very quiet one, and the first
 * that applies ends the check, so refusal and warning are never both set.
 */
#include "IrSampleCheck.h"

#include <cmath>

namespace halvorn::cab
{

IrSampleVerdict checkIrSamples (const juce::AudioBuffer<float>& ir)
{
    // This goes first because a NaN sum would compare false in both tests below and pass without a
    // word.
    for (int ch = 0; ch < ir.getNumChannels(); ++ch)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            if (! std::isfinite (ir.getSample (ch, i)))
                return { "it holds a sample that is not a number or is infinite (channel " + juce::String (ch + 1) + ", frame "
                             + juce::String (i) + "): the player could not load it and that microphone would be silent",
                         {} };

    if (ir.getNumChannels() == 0 || ir.getNumSamples() == 0)
        return { "it holds no samples", {} };

    // The same sum, in the same order and precision, as the loader's normalisation.
    float sum = 0.0f;
    const auto* first = ir.getReadPointer (0);
    for (int i = 0; i < ir.getNumSamples(); ++i)
        sum += std::abs (first[i]);

    if (sum == 0.0f)
        return { "its first channel is all zero: the first channel sets the level of every channel, so it would play nothing", {} };

    // Under this sum the loader scales by 0.01 instead of bringing the sum to 1.
    constexpr float fallbackBelow = 0.01f;
    if (sum < fallbackBelow)
    {
        // A sum of 1 counts as 0 dB: 0.005 times 0.01 gives 0.00005, about -86 dB. gainToDecibels
        // stops at -100 dB, so the gap told is at most 100 dB.
        const auto belowOthersDb = juce::Decibels::gainToDecibels (sum * fallbackBelow);
        return { {},
                 "its first channel is very quiet (its magnitudes sum to " + juce::String (sum, 6, false)
                     + ", under 0.01): it is played as stored times 0.01, not at the library's level, about "
                     + juce::String (-belowOthersDb, 0) + " dB under the other IRs" };
    }
    return {};
}

} // namespace halvorn::cab
