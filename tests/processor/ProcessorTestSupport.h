#pragma once

#include "TestSupport.h"
#include "processor/Dovedez_HalvornAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <string>

/** Fixtures shared by the processor and renderer tests. */
namespace ProcessorTestSupport
{
    /** File names of the three chains at the constructor defaults. */
    inline const char* const mic1DefaultFile = "57_grill_edge_pres_2.wav";
    inline const char* const mic2DefaultFile = "U87_grill_cone_near_pres_3.wav";
    inline const char* const roomDefaultFile = "NT5_stereo_live_room_pres_1.wav";

    /** A temporary folder holding IRs_Halvorn/<rate>/..., removed with the object. */
    class TestIrLibrary
    {
    public:
        TestIrLibrary()
            : root (TestSupport::createUniqueTempFolder ("halvorn-test-irs"))
        {
        }

        ~TestIrLibrary() { root.deleteRecursively(); }

        TestIrLibrary (const TestIrLibrary&) = delete;
        TestIrLibrary& operator= (const TestIrLibrary&) = delete;

        const juce::File& getRoot() const noexcept { return root; }

        juce::File rateFolder (int rate = 48000) const
        {
            return root.getChildFile ("IRs_Halvorn").getChildFile (juce::String (rate));
        }

        /** Writes one IR as a 32-bit float WAV, so its samples come back exactly. */
        void write (const char* fileName, const juce::AudioBuffer<float>& ir, int rate = 48000) const
        {
            const auto ok = TestSupport::writeWav (rateFolder (rate).getChildFile (fileName), ir, rate, 32);
            if (! ok)
                throw std::runtime_error ("cannot write test IR");
        }

    private:
        juce::File root;
    };

    /** A decaying noise burst: a plausible, short cabinet-like IR. */
    inline juce::AudioBuffer<float> decayingIR (int channels, int length, unsigned int seed)
    {
        auto ir = TestSupport::noiseBuffer (channels, length, seed, 0.8f);
        for (int ch = 0; ch < channels; ++ch)
            ir.applyGainRamp (ch, 0, length, 1.0f, 0.05f);
        return ir;
    }

    /** Occurrences of `needle` in `text`. */
    inline int countOf (const std::string& text, const std::string& needle)
    {
        int n = 0;
        for (auto pos = text.find (needle); pos != std::string::npos; pos = text.find (needle, pos + needle.size()))
            ++n;
        return n;
    }

    /** A processor configured as a host does: play configuration, then prepareToPlay. */
    inline std::unique_ptr<Dovedez_HalvornAudioProcessor> preparedProcessor (const juce::File& irRoot,
                                                                             int inputChannels, int outputChannels,
                                                                             int blockSize, double rate = 48000.0)
    {
        auto p = std::make_unique<Dovedez_HalvornAudioProcessor>();
        p->setIRLibraryRoot (irRoot);
        p->setPlayConfigDetails (inputChannels, outputChannels, rate, blockSize);
        TestSupport::CoutCapture quiet;
        p->setNonRealtime (true); // requests served in the block that sees them
        p->prepareToPlay (rate, blockSize);
        return p;
    }

    /** setParameter without the deprecation noise. */
    inline void setParam (juce::AudioProcessor& p, int index, float value)
    {
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        p.setParameter (index, value);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    }
}
