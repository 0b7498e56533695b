#include "convolution/CabinetConvolver.h"

#include <cmath>
#include <utility>

CabinetConvolver::CabinetConvolver()
    : engine (std::make_unique<PartitionedConvolver>()),
      outgoingPiece (fadePieceChannels, fadePieceLength)
{
}

CabinetConvolver::~CabinetConvolver() = default;

PartitionedConvolver* CabinetConvolver::swapInConvolver (PartitionedConvolver* fresh) noexcept
{
    if (fresh == nullptr)
        return nullptr;

    endFade();

    std::unique_ptr<PartitionedConvolver> incoming (fresh), toFree;

    // A shorter engine has no room for the old sound's tail. One whose
    // response ends sooner (a chain switched off or silenced by a solo) would
    // break that chain's sound off at once, since the old engine, fed silence,
    // rings on only with what it had already heard. Either way the old engine
    // fades out beside the new one instead.
    const bool shorter = incoming->getPreparedLength() < engine->getPreparedLength()
                      || incoming->getIRSupport() < engine->getIRSupport();
    if (! shorter)
        toFree = incoming->continueTailOf (std::move (engine));
    else if (fadeLength > 0)
        outgoing = std::move (engine);
    else
        toFree = std::move (engine);

    fadePosition = 0;
    engine = std::move (incoming);
    return toFree.release();
}

PartitionedConvolver* CabinetConvolver::releaseFadedConvolver() noexcept
{
    for (auto& slot : faded)
        if (slot != nullptr)
            return slot.release();
    return nullptr;
}

juce::AudioBuffer<float> CabinetConvolver::convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels)
{
    juce::AudioBuffer<float> result;
    convolveBlock (input, numInputChannels, result);
    return result;
}

void CabinetConvolver::convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels,
                                      juce::AudioBuffer<float>& result)
{
    engine->process (input, numInputChannels, result);
    if (outgoing != nullptr)
        crossFade (input, numInputChannels, result);
}

void CabinetConvolver::crossFade (const juce::AudioBuffer<float>& input, int numInputChannels,
                                  juce::AudioBuffer<float>& result) noexcept
{
    // The outgoing engine hears the input as before, so its sound goes on
    // unbroken while its gain falls; the new engine's output, which starts
    // from an empty history, rises as the old one falls, and the two gains
    // always add up to one.
    const int length = result.getNumSamples();
    auto* const* inputChannels = const_cast<float* const*> (input.getArrayOfReadPointers());

    for (int offset = 0; offset < length && fadePosition < fadeLength;)
    {
        const int count = juce::jmin (length - offset, fadePieceLength, fadeLength - fadePosition);
        const juce::AudioBuffer<float> piece (inputChannels, input.getNumChannels(), offset, count);
        outgoing->process (piece, numInputChannels, outgoingPiece);

        const int channels = result.getNumChannels();
        const int mixed = juce::jmin (channels, outgoingPiece.getNumChannels());
        for (int i = 0; i < count; ++i)
        {
            const double phase = juce::MathConstants<double>::pi * (fadePosition + i) / fadeLength;
            const auto fallingGain = (float) (0.5 * (1.0 + std::cos (phase)));
            const auto risingGain = 1.0f - fallingGain;
            for (int ch = 0; ch < mixed; ++ch)
            {
                auto* out = result.getWritePointer (ch, offset);
                out[i] = out[i] * risingGain + outgoingPiece.getSample (ch, i) * fallingGain;
            }
            for (int ch = mixed; ch < channels; ++ch)
                result.getWritePointer (ch, offset)[i] *= risingGain;
        }

        offset += count;
        fadePosition += count;
    }

    if (fadePosition >= fadeLength)
        endFade();
}

void CabinetConvolver::endFade() noexcept
{
    if (outgoing == nullptr)
        return;

    for (auto& slot : faded)
        if (slot == nullptr)
        {
            slot = std::move (outgoing);
            return;
        }

    // Only a caller that never collects what faded gets here; freeing on this
    // thread is then the lesser harm than keeping engines without bound.
    jassertfalse;
    outgoing.reset();
}

void CabinetConvolver::clearTail() noexcept
{
    engine->clearTail();
    endFade();
}

bool CabinetConvolver::tailIsFinite() const noexcept
{
    return engine->tailIsFinite() && (outgoing == nullptr || outgoing->tailIsFinite());
}
