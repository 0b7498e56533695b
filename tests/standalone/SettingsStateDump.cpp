// Prints the processor state the application keeps in its settings file, as
// XML, so that a script can check what a session left behind.
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: halvorn-settings-state SETTINGS.xml\n";
        return 2;
    }

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = true;

    const juce::PropertiesFile settings (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), options);
    juce::MemoryBlock state;

    if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.isEmpty())
    {
        std::cerr << "no filterState in " << argv[1] << "\n";
        return 1;
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    if (xml == nullptr)
    {
        std::cerr << "filterState holds no XML\n";
        return 1;
    }

    std::cout << xml->toString().toStdString();
    return 0;
}
