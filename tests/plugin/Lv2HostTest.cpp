#include "PluginHostSupport.h"

#include "processor/ProcessorTestSupport.h"
#include "processor/ParameterTable.h"

#include <gtest/gtest.h>

// JUCE's LV2 host finds the build's bundle by its URI, not by a file name.
namespace
{
    using namespace PluginHost;
}

TEST (Lv2Host, ScanFindsThePlugInByItsUriWithItsIdentity)
{
    const auto d = describe (builtBundle (Format::lv2));

    EXPECT_EQ (d.fileOrIdentifier, HALVORN_TEST_LV2_URI);
    EXPECT_EQ (d.name, "Dovedez_Halvorn");
    EXPECT_EQ (d.manufacturerName, "Dovedez");
    EXPECT_EQ (d.pluginFormatName, "LV2");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_FALSE (d.isInstrument);
    EXPECT_TRUE (d.category.startsWith ("Simulator")) << d.category;
}

// The clip status is a meter: LV2 hosts read it but have no control for it.
TEST (Lv2Host, HostSeesEveryParameterItMayWriteByIdentifier)
{
    auto plugin = load (builtBundle (Format::lv2), 48000.0, 512);

    for (const auto& e : ParameterTable::entries)
        EXPECT_EQ (parameterFor (*plugin, e.identifier) != nullptr, std::string (e.identifier) != "has_clipped")
            << e.identifier;
}

// The LV2 state a host saves carries the processor's own state container, so
// that a state file from the application restores in the plug-in and back.
// (The request flags are left out: the plug-in's worker may serve them
// between the restore and the save.)
TEST (Lv2Host, TheHostsStateCarriesTheProcessorsStateContainer)
{
    Dovedez_HalvornAudioProcessor application;
    ProcessorTestSupport::setParam (application, ParameterTable::balance, -0.5f);
    ProcessorTestSupport::setParam (application, ParameterTable::amp2_presence, 5.0f);
    ProcessorTestSupport::setParam (application, ParameterTable::mic1_is_activated, 0.0f);
    juce::MemoryBlock fromApplication;
    application.getStateInformation (fromApplication);

    auto plugin = load (builtBundle (Format::lv2), 48000.0, 512);
    restorePluginState (*plugin, fromApplication);
    const auto saved = pluginState (*plugin);
    ASSERT_GE (saved.getSize(), 8u);
    EXPECT_EQ (juce::MemoryBlock (saved.getData(), 4), juce::MemoryBlock (fromApplication.getData(), 4));

    Dovedez_HalvornAudioProcessor back;
    back.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < ParameterTable::numParameters; ++i)
    {
        if (ParameterTable::entries[(size_t) i].kind != ParameterTable::Kind::flag)
        {
            EXPECT_EQ (back.getParameterValue (i), application.getParameterValue (i))
                << ParameterTable::entries[(size_t) i].identifier;
        }
    }
}
