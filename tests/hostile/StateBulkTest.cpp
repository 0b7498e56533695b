// Thousands of damaged, hostile and absurd states thrown at a prepared processor.
// Where a restore must change nothing, all 41 values (bit for bit) and
// refreshFlag are compared before and after; everywhere, a restore that leaves
// refreshFlag down must have left every value alone, and the processor must go
// on processing and saving.

#include "processor/ProcessorTestSupport.h"
#include "processor/StateDocument.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <random>

using namespace ProcessorTestSupport;
using P = ParameterTable::Index;

namespace
{
    using Bytes = std::string;
    using Values = std::array<juce::uint32, ParameterTable::numParameters>; // bit patterns: NaN compares too

    Bytes withLength (Bytes container, juce::uint32 length)
    {
        for (int i = 0; i < 4; ++i)
            container[(size_t) (4 + i)] = (char) ((length >> (8 * i)) & 0xff);
        return container;
    }

    /** The container layout, written independently of the processor. */
    Bytes container (const Bytes& xml)
    {
        Bytes bytes ("VC2!", 4);
        bytes.append (4, '\0');
        bytes += xml;
        bytes.push_back ('\0');
        return withLength (bytes, (juce::uint32) xml.size());
    }

    class HostileState : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The three default IRs exist, so a non-finite mix meets real data.
            library.write (mic1DefaultFile, decayingIR (1, 300, 1));
            library.write (mic2DefaultFile, decayingIR (1, 200, 2));
            library.write (roomDefaultFile, decayingIR (2, 500, 3));
            processor = preparedProcessor (library.getRoot(), 2, 2, blockSize);

            // The state under attack differs from the baseline in many values,
            // so that a half-applied restore would show.
            setParam (*processor, P::mic1_distance, 2.0f);
            setParam (*processor, P::balance, 0.75f);
            setParam (*processor, P::room_presence, 4.0f);
            setParam (*processor, P::eco_mode, 1.0f);
            setParam (*processor, P::mic2_is_activated, 0.0f);
            realState = save();
            realXml = realState.substr (8, realState.size() - 9);
            ASSERT_EQ (realState.size(), realXml.size() + 9);

            baseline = container ("<Root><balance>0.125</balance><mic1_distance>1</mic1_distance></Root>");
        }

        Bytes save()
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            return Bytes ((const char*) block.getData(), block.getSize());
        }

        Values values()
        {
            Values v {};
            for (int i = 0; i < ParameterTable::numParameters; ++i)
            {
                const auto f = processor->getParameterValue (i);
                std::memcpy (&v[(size_t) i], &f, sizeof f);
            }
            return v;
        }

        /** Back to a known state, refreshFlag down. */
        void reset()
        {
            restore (baseline);
            processor->refreshFlag = false;
        }

        void restore (const Bytes& bytes)
        {
            processor->setStateInformation (bytes.data(), (int) bytes.size());
        }

        enum class Expect
        {
            unchanged,
            anything
        };

        /** Restores `bytes` after a reset; checks the promise and counts the case. */
        void attack (const Bytes& bytes, Expect expect, const char* what)
        {
            reset();
            const auto before = values();
            restore (bytes);
            const auto after = values();
            const bool flagged = processor->refreshFlag.load();
            ++cases;

            if (expect == Expect::unchanged)
            {
                EXPECT_FALSE (flagged) << what << ", " << bytes.size() << " bytes";
                EXPECT_EQ (after, before) << what << ", " << bytes.size() << " bytes";
            }
            else if (! flagged)
            {
                EXPECT_EQ (after, before) << what << ": values changed without refreshFlag";
            }
        }

        /** Processes a block and checks that what is saved now restores. */
        void processAndResave()
        {
            juce::AudioBuffer<float> block (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.3f * std::sin (0.07f * (float) (i + ch)));
            juce::MidiBuffer midi;
            {
                TestSupport::CoutCapture quiet;
                processor->processBlock (block, midi);
                processor->processBlock (block, midi);
            }
            const auto again = save();
            EXPECT_TRUE (StateDocument::readContainer (again.data(), (int) again.size()).has_value());
        }

        static constexpr int blockSize = 256;
        TestIrLibrary library;
        std::unique_ptr<Dovedez_HalvornAudioProcessor> processor;
        Bytes realState, realXml, baseline;
        int cases = 0;
    };
}

TEST_F (HostileState, EveryTruncationOfARealStateChangesNothingUntilTheDocumentIsWhole)
{
    const auto wholeDocumentEnd = 8 + realXml.size(); // the trailing zero byte may be missing
    for (size_t size = 0; size < realState.size(); ++size)
    {
        const auto cut = realState.substr (0, size);
        if (size < wholeDocumentEnd)
        {
            attack (cut, Expect::unchanged, "truncated");
        }
        else
        {
            reset();
            restore (cut);
            EXPECT_TRUE (processor->refreshFlag.load());
            EXPECT_EQ (processor->getParameterValue (P::balance), 0.75f);
        }
    }
    EXPECT_GT (cases, 1600);
}

TEST_F (HostileState, EveryWrongMagicNumberChangesNothing)
{
    for (size_t byte = 0; byte < 4; ++byte)
        for (int v = 0; v < 256; ++v)
            if ((char) v != realState[byte])
            {
                auto bad = realState;
                bad[byte] = (char) v;
                attack (bad, Expect::unchanged, "wrong magic");
            }
    EXPECT_EQ (cases, 4 * 255);
}

TEST_F (HostileState, LengthFieldsOfZeroNegativeAndHugeAreSafe)
{
    const juce::uint32 n = (juce::uint32) realXml.size();

    // n of 0 or less is refused outright; a shorter n cuts the document.
    for (juce::uint32 length : { 0u, 0xffffffffu /* -1 */, 0x80000000u /* INT_MIN */, 0xfffffff0u, 1u, n - 1, n / 2 })
        attack (withLength (realState, length), Expect::unchanged, "bad length");

    // A length past the end reads what is there: the whole document.
    for (juce::uint32 length : { (juce::uint32) INT_MAX, n + 1, n + 1000 })
    {
        reset();
        restore (withLength (realState, length));
        EXPECT_TRUE (processor->refreshFlag.load()) << length;
        EXPECT_EQ (processor->getParameterValue (P::balance), 0.75f) << length;
    }

    // A header with nothing after it, whatever it claims.
    for (juce::uint32 length : { 0u, 1u, (juce::uint32) INT_MAX, 0xffffffffu })
        attack (withLength (Bytes ("VC2!\0\0\0\0", 8), length), Expect::unchanged, "header only");

    // A size argument that lies about the block is the host's bug; a size of 0 or less must still be safe.
    reset();
    processor->setStateInformation (realState.data(), 0);
    processor->setStateInformation (realState.data(), -1);
    processor->setStateInformation (nullptr, 0);
    EXPECT_FALSE (processor->refreshFlag.load());
}

TEST_F (HostileState, InvalidUtf8AnywhereNeverCrashesOrChangesValuesSilently)
{
    const Bytes sequences[] = {
        "\x80", "\xff", "\xc0\xaf" /* overlong '/' */, "\xed\xa0\x80" /* surrogate */, "\xf0\x9f" /* cut short */,
        "\xf8\x88\x80\x80\x80" /* five bytes */
    };
    for (const auto& s : sequences)
        for (size_t at = 0; at <= realXml.size(); ++at)
        {
            auto xml = realXml;
            xml.insert (at, s);
            attack (container (xml), Expect::anything, "invalid UTF-8");
        }
    processAndResave();
    EXPECT_GT (cases, 9000);
}

TEST_F (HostileState, RandomByteDamageNeverCrashesOrChangesValuesSilently)
{
    std::mt19937 rng (20240617);
    for (int round = 0; round < 3000; ++round)
    {
        auto bad = realState;
        const int hits = 1 + (int) (rng() % 4);
        for (int h = 0; h < hits; ++h)
            bad[rng() % bad.size()] = (char) (rng() % 256);
        attack (bad, Expect::anything, "damaged");
    }
    processAndResave();
}

TEST_F (HostileState, TenMegabytesOfXmlAreReadOrRefusedInReasonableTime)
{
    constexpr size_t tenMegabytes = 10u << 20;

    Bytes repeated ("<Root>");
    while (repeated.size() < tenMegabytes)
        repeated += "<balance>0.5</balance><unknown_thing a=\"1\">x</unknown_thing>";
    repeated += "<balance>0.25</balance></Root>";
    attack (container (repeated), Expect::anything, "ten megabytes of elements");
    EXPECT_EQ (processor->getParameterValue (P::balance), 0.25f) << "the last of many equal elements wins";

    Bytes oneText ("<Root><balance>");
    oneText.append (tenMegabytes, '7');
    oneText += "</balance></Root>";
    attack (container (oneText), Expect::anything, "ten megabytes of digits");
    const auto digits = juce::String (oneText.substr (15, tenMegabytes));
    EXPECT_EQ (processor->getParameterValue (P::balance), (float) digits.getDoubleValue());

    attack (container (repeated.substr (0, repeated.size() - 3)), Expect::unchanged, "ten megabytes cut short");
    processAndResave();
}

TEST_F (HostileState, DeepNestingIsSafe)
{
    for (int depth : { 1000, 100000, 1000000 })
    {
        Bytes open, close;
        for (int i = 0; i < depth; ++i)
        {
            open += "<a>";
            close += "</a>";
        }
        const Bytes root = "<Root>" + open;
        Bytes closed = root;
        closed.append (close).append ("<balance>0.5</balance></Root>");
        attack (container (closed), Expect::anything, "deep nesting");
        attack (container (root + "</Root>"), Expect::unchanged, "deep nesting left open");
    }
    processAndResave();
}

TEST_F (HostileState, NonFiniteAndHugeValuesAreStoredAndABlockStillProcesses)
{
    const char* texts[] = { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e38", "-1e38", "1e39", "3.4028235e38",
                            "1e-45", "4e-39", "1e999999999", "0x7fc00000" };
    for (int row = 0; row < StateDocument::numElements; ++row)
        for (const auto* text : texts)
        {
            const auto& r = StateDocument::row (row);
            const Bytes xml = Bytes ("<Root><") + r.elementName + ">" + text + "</" + r.elementName + "></Root>";
            attack (container (xml), Expect::anything, text);
            EXPECT_TRUE (processor->refreshFlag.load()) << r.elementName << " = " << text;

            // The restore raises the three load requests itself, whatever the state says.
            const bool raisedByRestore = r.parameterIndex == P::mic1_load_new_IR || r.parameterIndex == P::mic2_load_new_IR
                                      || r.parameterIndex == P::room_load_new_IR;
            if (r.parameterIndex < ParameterTable::numParameters && ! raisedByRestore)
            {
                const auto stored = processor->getParameterValue (r.parameterIndex);
                const auto expected = (float) juce::String (text).getDoubleValue();
                EXPECT_TRUE (stored == expected || (std::isnan (stored) && std::isnan (expected)))
                    << r.elementName << " = " << text << " stored " << stored;
            }
            processAndResave(); // no crash; finite output is not asked of a non-finite state
        }
}
