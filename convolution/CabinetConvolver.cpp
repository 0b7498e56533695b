/*
 * Forwards each block to the one engine it owns and replaces that engine on request, releasing the
 * displaced one to the caller as a raw pointer so that nothing is freed here.
 */
#include "convolution/CabinetConvolver.h"

#include <utility>

CabinetConvolver::CabinetConvolver() : engine (std::make_unique<PartitionedConvolver>()) {}
CabinetConvolver::~CabinetConvolver() = default;

PartitionedConvolver* CabinetConvolver::swapInConvolver (PartitionedConvolver* fresh) noexcept
{
    // Returning here keeps the current engine, so `engine` stays non-null for the calls that
    // dereference it without a check.
    if (fresh == nullptr)
        return nullptr;

    std::unique_ptr<PartitionedConvolver> incoming (fresh), toFree;

    // A shorter engine has no room for the old sound's tail: it stops.
    if (incoming->getPreparedLength() >= engine->getPreparedLength())
        toFree = incoming->continueTailOf (std::move (engine));
    else
        toFree = std::move (engine);

    engine = std::move (incoming);
    return toFree.release();
}

juce::AudioBuffer<float> CabinetConvolver::convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels)
{
    juce::AudioBuffer<float> result;
    engine->process (input, numInputChannels, result);
    return result;
}

void CabinetConvolver::convolveBlock (const juce::AudioBuffer<float>& input, int numInputChannels,
                                      juce::AudioBuffer<float>& result)
{
    engine->process (input, numInputChannels, result);
}
