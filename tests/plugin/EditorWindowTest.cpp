// What a guitarist sees of the output guard in a host: the plug-in's editor
// opened by a host in a window on an X server, and the screen read back where
// its three chain switches lie. An input that comes out of the cabinet above
// full scale is muted block by block, and the switches turn red while it lasts.

#include "PluginHostSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

// JUCE's own message pump; modal loops (runDispatchLoopUntil) are off in this build.
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    using namespace PluginHost;

    constexpr double rate = 48000.0;
    constexpr int blockLength = 256;

    // The editor's layout: each chain switch's bounds in the editor.
    const juce::Rectangle<int> chainSwitches[] = { { 101, 29, 48, 32 }, { 443, 29, 48, 32 }, { 272, 386, 56, 32 } };

    struct Rgb
    {
        int r, g, b;
    };

    std::ostream& operator<< (std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

    // The switch's colour 0xffff0000 as the look-and-feel draws it (a little
    // less saturated, lighter under the mouse); the normal on-colour is a grey.
    bool isRed (const Rgb& c) { return c.r >= 200 && c.g <= 90 && c.b <= 90; }
    bool isNormal (const Rgb& c) { return std::abs (c.r - 0xb8) <= 30 && std::abs (c.g - 0xab) <= 30 && std::abs (c.b - 0xa8) <= 30; }

    /** The screen's pixels, read through a connection of the test's own: what
        the X server shows, whichever process drew it. */
    class Screen
    {
    public:
        Screen() : display (XOpenDisplay (nullptr), XCloseDisplay) {}

        bool isOpen() const { return display != nullptr; }

        Rgb pixelAt (juce::Point<int> p) const
        {
            const auto root = DefaultRootWindow (display.get());
            const auto destroy = [] (XImage* i)
            { XDestroyImage (i); };
            std::unique_ptr<XImage, decltype (destroy)> image (XGetImage (display.get(), root, p.x, p.y, 1, 1, AllPlanes, ZPixmap),
                                                               destroy);
            if (image == nullptr)
                return { -1, -1, -1 };

            const auto pixel = XGetPixel (image.get(), 0, 0);
            return { channel (pixel, image->red_mask), channel (pixel, image->green_mask), channel (pixel, image->blue_mask) };
        }

    private:
        static int channel (unsigned long pixel, unsigned long mask)
        {
            if (mask == 0)
                return 0;
            auto shift = 0;
            while (((mask >> shift) & 1) == 0)
                ++shift;
            return (int) (((pixel & mask) >> shift) * 255 / (mask >> shift));
        }

        std::unique_ptr<Display, int (*) (Display*)> display;
    };

    void runMessageLoop (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
    }

    /** A 160 Hz tone at full scale: the cabinet's body lifts it above full
        scale, so the guard mutes every block of it. */

    void fillWithLoudTone (juce::AudioBuffer<float>& block, double& phase)
    {
        const auto step = juce::MathConstants<double>::twoPi * 160.0 / rate;
        for (int i = 0; i < block.getNumSamples(); ++i, phase += step)
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.setSample (ch, i, (float) std::sin (phase));
    }

    class EditorWindow : public ::testing::TestWithParam<Format>
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (screen.isOpen()) << "needs an X display (the test runs under xvfb-run)";

            // Hosts install an X error handler; JUCE only does so in its own
            // applications. Without one, a request Xvfb refuses (it runs no
            // window manager) ends the process.
            XSetErrorHandler ([] (Display*, XErrorEvent*)
            { return 0; });

            plugin = load (builtBundle (GetParam()), rate, blockLength);
            ASSERT_TRUE (plugin->hasEditor());
            editor.reset (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);

            window = std::make_unique<juce::DocumentWindow> ("host", juce::Colours::black, 0);
            window->setUsingNativeTitleBar (true);
            window->setContentNonOwned (editor.get(), true);
            window->setTopLeftPosition (40, 40);
            window->setVisible (true);
            window->toFront (false);
        }

        void TearDown() override
        {
            if (window != nullptr)
                window->clearContentComponent();
            editor.reset();
            window.reset();
            runMessageLoop (100);
            plugin.reset();
        }

        /** The chain switches' colours on screen, read at each one's left edge
            halfway down, clear of its text. */
        std::vector<Rgb> switchColours() const
        {
            std::vector<Rgb> colours;
            const auto origin = editor->getScreenPosition();
            for (const auto& bounds : chainSwitches)
                colours.push_back (screen.pixelAt (origin + juce::Point<int> (bounds.getX() + 4, bounds.getCentreY())));
            return colours;
        }

        /** Plays blocks (loud or silent) as a host does and runs its message
            loop until every chain switch is red, or every one shows its
            normal on-colour (8 s at most). */
        bool playUntilSwitches (bool red, bool loud)
        {
            juce::AudioBuffer<float> block (2, blockLength);
            juce::MidiBuffer midi;
            const auto end = juce::Time::getMillisecondCounter() + 8000;

            while (juce::Time::getMillisecondCounter() < end)
            {
                for (int i = 0; i < 4; ++i)
                {
                    if (loud)
                        fillWithLoudTone (block, phase);
                    else
                        block.clear();
                    processBlockAsHost (*plugin, block, midi);
                }
                runMessageLoop (20);

                lastSeen = switchColours();
                if (std::all_of (lastSeen.begin(), lastSeen.end(), [red] (const Rgb& c)
                { return red ? isRed (c) : isNormal (c); }))
                    return true;
            }
            return false;
        }

        std::string lastSeenText() const
        {
            std::ostringstream os;
            os << "Mic 1 " << lastSeen[0] << ", Mic 2 " << lastSeen[1] << ", Room " << lastSeen[2];
            return os.str();
        }

        Screen screen;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<juce::DocumentWindow> window;
        std::vector<Rgb> lastSeen;
        double phase = 0.0;
    };
}

TEST_P (EditorWindow, TheChainSwitchesAreRedWhileTheOutputGuardMutes)
{
    ASSERT_TRUE (playUntilSwitches (false, false)) << "before any clipping: " << lastSeenText();

    EXPECT_TRUE (playUntilSwitches (true, true)) << "an input that clips leaves " << lastSeenText();

    EXPECT_TRUE (playUntilSwitches (false, false)) << "after the input stopped clipping: " << lastSeenText();
}

// LV2 first: in one process, once a VST3 instance of the plug-in has had its
// editor open, an LV2 instance's editor window is embedded but never painted
// (seen with the framework's hosts; ctest runs each case in a process of its own).
INSTANTIATE_TEST_SUITE_P (Formats, EditorWindow, ::testing::Values (Format::lv2, Format::vst3),
                          [] (const auto& testCase) { return formatName (testCase.param).toStdString(); });
