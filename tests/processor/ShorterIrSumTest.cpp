#include "Biquad.h"
#include "RiffSynthesiser.h"
#include "processor/FactoryPresets.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

/* A change that makes the IR sum shorter while the guitar plays must not
   click. The factory library and the demo riff stand in for a guitarist's
   session: Studio Blend plays, then a change shortens the IR sum. Around the
   change the output may step from sample to sample by at most twice as much
   as the same signal does through either setting alone (a cut of the old
   sound steps by its whole level), and its content above 8 kHz may stand at
   most 6 dB over the louder of the two (a cut is a broadband burst). */
namespace
{
    using P = ParameterTable::Index;
    using Change = std::function<void (Dovedez_HalvornAudioProcessor&)>;

    constexpr double rate = 48000.0;
    constexpr int block = 256, total = 188 * block;
    constexpr int windowBefore = 256, windowAfter = 1440; // 30 ms after the change
    constexpr int burstLength = 480;                      // 10 ms after the change

    juce::File factoryLibraryRoot()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }

    void restore (Dovedez_HalvornAudioProcessor& p, const char* presetName)
    {
        const auto* preset = FactoryPresets::find (presetName);
        ASSERT_NE (preset, nullptr) << presetName;
        const auto state = FactoryPresets::stateOf (*preset);
        p.setStateInformation (state.getData(), (int) state.getSize());
    }

    /** Left output of `input` through Studio Blend, `change` applied before
        the block at applyAt (0: from the start, -1: never). */
    std::vector<double> render (const std::vector<float>& input, const Change& change, int applyAt)
    {
        auto p = ProcessorTestSupport::preparedProcessor (factoryLibraryRoot(), 1, 2, block, rate);
        TestSupport::CoutCapture quiet;
        restore (*p, "studio-blend");

        std::vector<double> out ((size_t) total);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, block);
        for (int start = 0; start < total; start += block)
        {
            if (start == applyAt)
                change (*p);
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, block);
            p->processBlock (buffer, midi);
            for (int i = 0; i < block; ++i)
                out[(size_t) (start + i)] = buffer.getSample (0, i);
        }
        return out;
    }

    double largestStep (const std::vector<double>& y, int changeAt)
    {
        double largest = 0.0;
        for (int n = changeAt - windowBefore + 1; n < changeAt + windowAfter; ++n)
            largest = std::max (largest, std::abs (y[(size_t) n] - y[(size_t) n - 1]));
        return largest;
    }

    double burstAbove8k (std::vector<double> y, int changeAt)
    {
        auto highPass = halvorn::tools::Biquad::highPass (rate, 8000.0, 0.7071);
        highPass.processInPlace (y);
        double sum = 0.0;
        for (int n = changeAt; n < changeAt + burstLength; ++n)
            sum += y[(size_t) n] * y[(size_t) n];
        return 10.0 * std::log10 (sum / burstLength + 1.0e-30);
    }

    std::vector<float> sine()
    {
        std::vector<float> x ((size_t) total);
        for (int n = 0; n < total; ++n)
            x[(size_t) n] = (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * n / rate));
        return x;
    }

    std::vector<float> riff()
    {
        // Taken down 12 dB: the riff peaks at -1 dBFS and the cabinet adds
        // gain, and a block over full scale would be muted by the output guard.
        const auto dry = halvorn::tools::synthesiseRiff (rate, total / rate + 0.1);
        std::vector<float> x ((size_t) total);
        for (int n = 0; n < total; ++n)
            x[(size_t) n] = dry.getSample (0, n) * 0.25f;
        return x;
    }

    struct ShorteningCase
    {
        const char* what;
        Change change;
    };

    void PrintTo (const ShorteningCase& c, std::ostream* os) { *os << c.what; }

    const std::vector<ShorteningCase>& shorteningCases()
    {
        static const std::vector<ShorteningCase> cases {
            { "metal_rhythm_preset", [] (auto& p)
        { restore (p, "metal-rhythm"); } },
            { "room_off", [] (auto& p)
        { p.setParameterFromHost (P::room_is_activated, 0.0f); } },
            { "solo_mic_1", [] (auto& p)
        { p.setParameterFromHost (P::solo1_is_selected, 1.0f); } },
            { "eco_mode_on", [] (auto& p)
        { p.setParameterFromHost (P::eco_mode, 1.0f); } },
        };
        return cases;
    }

    class ShorterIrSum : public ::testing::TestWithParam<ShorteningCase>
    {};

    TEST_P (ShorterIrSum, NoClickWhileTheSinePlaysOrTheRiff)
    {
        const auto& c = GetParam();
        const Change nothing = [] (auto&) {};

        for (const auto& [signalName, input] : { std::pair { "sine", sine() }, std::pair { "riff", riff() } })
        {
            const auto before = render (input, nothing, -1);
            const auto after = render (input, c.change, 0);

            // The change comes while the output is at its loudest (a chord
            // rings), where cutting the old sound would step the furthest.
            int changeAt = 60 * block;
            for (int b = 60; b < 150; ++b)
                if (std::abs (before[(size_t) (b * block)]) > std::abs (before[(size_t) changeAt]))
                    changeAt = b * block;
            const auto changed = render (input, c.change, changeAt);

            // The change is heard: the two settings differ here.
            double difference = 0.0;
            for (int n = changeAt; n < changeAt + windowAfter; ++n)
                difference = std::max (difference, std::abs (before[(size_t) n] - after[(size_t) n]));
            ASSERT_GT (difference, 1.0e-3) << c.what << ", " << signalName;

            const double alone = std::max (largestStep (before, changeAt), largestStep (after, changeAt));
            const double step = largestStep (changed, changeAt);
            const double aloneBurst = std::max (burstAbove8k (before, changeAt), burstAbove8k (after, changeAt));
            const double burst = burstAbove8k (changed, changeAt);
            std::cout << c.what << ", " << signalName << ": largest step " << step << " (alone " << alone
                      << "), above 8 kHz " << burst << " dB (alone " << aloneBurst << " dB)\n";

            EXPECT_LE (step, 2.0 * alone) << c.what << ", " << signalName;
            EXPECT_LE (burst, aloneBurst + 6.0) << c.what << ", " << signalName;
        }
    }

    std::string caseName (const ::testing::TestParamInfo<ShorteningCase>& param) { return param.param.what; }

    INSTANTIATE_TEST_SUITE_P (WhilePlaying, ShorterIrSum, ::testing::ValuesIn (shorteningCases()), caseName);
}
