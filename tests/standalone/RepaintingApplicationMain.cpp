// The application as it ships, but for one thing: every 50 ms it has each
// window paint what it has been asked to. The framework defers a Windows
// window's repaints to the display's vertical blank, which it waits for with
// DXGI's WaitForVBlank; under wine on a virtual X server (Xvfb) that call never
// returns, so only a window's first picture is ever drawn. The end-to-end test
// under wine takes its screenshots of this build (scripts/windows-tests.sh).
#include "standalone/StandaloneFilterApplication.h"

namespace
{
    class RepaintingApplication final : public StandaloneFilterApplication
    {
    public:
        void initialise (const juce::String& commandLine) override
        {
            StandaloneFilterApplication::initialise (commandLine);
            painter.startTimer (50);
        }

        void shutdown() override
        {
            painter.stopTimer();
            StandaloneFilterApplication::shutdown();
        }

    private:
        struct Painter : juce::Timer
        {
            void timerCallback() override
            {
                for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                    if (auto* peer = juce::ComponentPeer::getPeer (i))
                        peer->performAnyPendingRepaintsNow();
            }
        } painter;
    };

    juce::JUCEApplicationBase* createApplication()
    {
        // The framework's main loop takes ownership, as with START_JUCE_APPLICATION.
        return new RepaintingApplication();
    }
}

int main()
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main();
}
