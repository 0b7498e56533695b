#include "EditorTestSupport.h"

namespace juce
{
    // JUCE's own one-message step of the dispatch loop; the public loop
    // runners are compiled out while modal loops are off.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

namespace
{
    // One message thread for the whole test run: the test's main thread.
    class JuceGuiEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };

    [[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);
}
