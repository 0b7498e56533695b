#include "convolution/IrSumMixer.h"

#include <array>
#include <cmath>
#include <optional>

namespace
{
    // Gains of exactly 1 and 0 are applied as such (no multiplication), as a
    // plain weighted sum would be.
    void applyGain (juce::AudioBuffer<float>& buffer, float gain)
    {
        if (gain == 1.0f)
            return;

        if (gain == 0.0f)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), buffer.getNumSamples());
            return;
        }

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* s = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                s[i] *= gain;
        }
    }
}

std::array<ChainGains, 3> chainGains (const IrSumMix& mix) noexcept
{
    enum
    {
        mic1,
        mic2,
        room
    };
    const std::array<bool, 3> active { mix.mic1Active == 1.0f, mix.mic2Active == 1.0f, mix.roomActive == 1.0f };

    // Solo: the first soloed active chain in the order mic 1, mic 2, room silences the others.
    int soloed = -1;
    if (active[mic1] && mix.solo1 != 0.0f) soloed = mic1;
    else if (active[mic2] && mix.solo2 != 0.0f) soloed = mic2;
    else if (active[room] && mix.soloRoom != 0.0f) soloed = room;

    const float dry = 1.0f - mix.roomBalance;
    std::array<ChainGains, 3> gains;
    gains[mic1].factors = { std::abs ((mix.balance - 1.0f) * 0.5f), dry };
    gains[mic2].factors = { std::abs ((mix.balance + 1.0f) * 0.5f), dry };
    gains[room].factors = { mix.roomBalance, 1.0f };
    for (int c = 0; c < 3; ++c)
        gains[(size_t) c].takesPart = active[(size_t) c] && (soloed < 0 || soloed == c);
    return gains;
}

juce::AudioBuffer<float> mixIRSum (const juce::AudioBuffer<float>& mic1IR,
                                   const juce::AudioBuffer<float>& mic2IR,
                                   const juce::AudioBuffer<float>& roomIR,
                                   const IrSumMix& mix, int numInputChannels)
{
    const std::array<const juce::AudioBuffer<float>*, 3> sources { &mic1IR, &mic2IR, &roomIR };
    const auto gains = chainGains (mix);

    std::array<std::optional<juce::AudioBuffer<float>>, 3> chains;
    int length = 0;

    // A chain switched off is left out, and does not lengthen the sum; one
    // silenced by a solo still does (its gain is zero).
    for (size_t c = 0; c < 3; ++c)
    {
        const bool active = c == 0 ? mix.mic1Active == 1.0f : c == 1 ? mix.mic2Active == 1.0f
                                                                     : mix.roomActive == 1.0f;
        if (! active)
            continue;

        // An IR slot that was never loaded holds no channels: it is silence of length 0.
        chains[c].emplace (*sources[c]);
        length = juce::jmax (length, chains[c]->getNumSamples());
    }

    for (auto& chain : chains)
    {
        if (! chain.has_value() || chain->getNumChannels() != 1)
            continue;

        chain->setSize (2, length, true, true, true);
        if (numInputChannels == 1)
            chain->copyFrom (1, 0, *chain, 0, 0, length);
    }

    for (size_t c = 0; c < 3; ++c)
    {
        if (! chains[c].has_value())
            continue;
        if (! gains[c].takesPart)
            applyGain (*chains[c], 0.0f);
        else
            for (const float factor : gains[c].factors)
                applyGain (*chains[c], factor);
    }

    juce::AudioBuffer<float> sum (2, length);
    sum.clear();

    for (int ch = 0; ch < 2; ++ch)
        for (const auto& chain : chains)
            if (chain.has_value() && ch < chain->getNumChannels())
                sum.addFrom (ch, 0, *chain, ch, 0, chain->getNumSamples());

    return sum;
}
