/*
 * Loads a built VST3 or LV2 bundle into the test process through JUCE's hosting classes, then lets
 * tests run audio through it and read or replace its state. Both describe and load scan the bundle
 * into a temporary ScannedBundle; load goes on to create the instance from that same format object
 * and prepares it. Later calls go by the instance's own format name to choose between the two
 * shapes of host state: XML for VST3, Turtle text searched with serd for LV2. The JUCE environment
 * registered at start-up has to be set up before a bundle is scanned.
 */
#include "PluginHostSupport.h"

#include "processor/ParameterTable.h"

#include <gtest/gtest.h>
#if JUCE_PLUGINHOST_LV2
#include <serd/serd.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace
{
    // The hosted plug-in talks to the host's message thread; the test
    // process's main thread is that thread for the whole run.
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        // JUCE starts here and not in the constructor, because the object is built during static
        // initialisation, while SetUp runs inside RUN_ALL_TESTS on the main thread.
        void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        // Shuts JUCE down while main is still running, ahead of the destruction of statics.
        void TearDown() override { juce.reset(); }

    private:
        // The member may share the namespace's name: a name before :: is looked up only among
        // namespaces, types and templates, so juce::ScopedJuceInitialiser_GUI still resolves.
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };

    // The variable exists only so that the registration runs before main. GoogleTest takes
    // ownership of the environment, so nothing here may delete it.
    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());

    // Has to stay above lv2StateProperty, which is built from it: globals of one source file are
    // initialised in the order of their definitions.
    const juce::String lv2Uri { HALVORN_TEST_LV2_URI };

    // Goes by the extension alone, so it also answers for a path that does not exist yet.
    bool isLv2 (const juce::File& bundle) { return bundle.hasFileExtension ("lv2"); }

#if JUCE_PLUGINHOST_LV2
    // JUCE's LV2 wrapper keeps the processor's state block, base64 encoded,
    // in this one property of the LV2 state.
    const juce::String lv2StateProperty = lv2Uri + ":StateString";

    /** LV2 hosts find bundles in the folders of a search path. The folder of
        the build's bundle holds other things that lilv would complain about,
        so each bundle gets a folder of its own holding a link to it. The
        folders live as long as the process: lilv reads the bundle's files
        lazily, after the scan. */
    class Lv2SearchFolders
    {
    public:
        ~Lv2SearchFolders()
        {
            // The false keeps the deletion from following symbolic links: the links go, the
            // build's bundles they point to stay.
            for (const auto& folder : folders)
                folder.deleteRecursively (false);
        }

        // Returns the same folder for the same bundle each time, so repeated loads in one process
        // do not pile up links. A known folder is recognised by where its link points, so two
        // bundles of equal name in different places get separate folders.
        juce::File folderFor (const juce::File& bundle)
        {
            const juce::ScopedLock lock (mutex);
            for (const auto& folder : folders)
                if (folder.getChildFile (bundle.getFileName()).getLinkedTarget() == bundle)
                    return folder;

            // createTempFile only picks an unused name; the folder itself is made by the next
            // statement, which must succeed before a link can be put inside.
            const auto folder = juce::File::createTempFile ("lv2-path");
            if (! folder.createDirectory()
                || ! bundle.createSymbolicLink (folder.getChildFile (bundle.getFileName()), false))
                throw std::runtime_error ("cannot make an LV2 search folder for " + bundle.getFullPathName().toStdString());

            // The factory presets come in a bundle of their own, installed beside the plug-in's.
            const auto presets = bundle.getSiblingFile (bundle.getFileNameWithoutExtension() + "_Presets.lv2");
            // A bundle without presets is accepted; only a presets bundle that exists and cannot
            // be linked is an error.
            if (presets.isDirectory() && ! presets.createSymbolicLink (folder.getChildFile (presets.getFileName()), false))
                throw std::runtime_error ("cannot link the presets bundle " + presets.getFullPathName().toStdString());
            // Remembered only once the links are in place, so a later call cannot be handed a
            // half-made folder.
            folders.push_back (folder);
            return folder;
        }

    private:
        juce::CriticalSection mutex;
        std::vector<juce::File> folders;
    };

    juce::File lv2SearchFolderFor (const juce::File& bundle)
    {
        // Made on first use, so a run that loads no LV2 bundle creates no folders, and destroyed
        // at process exit, which is when the folders are removed.
        static Lv2SearchFolders folders;
        return folders.folderFor (bundle);
    }
#endif

    /** A format with a bundle scanned into it. The LV2 format keeps the plug-ins
        it found in its own lilv world, so the instance must come from the same one. */
    class ScannedBundle
    {
    public:
        // Leaves the object with exactly one description and the format that found it, or throws.
        // LV2 plug-ins are looked up by URI, VST3 plug-ins by path.
        explicit ScannedBundle (const juce::File& bundle)
        {
            juce::OwnedArray<juce::PluginDescription> found;

#if JUCE_PLUGINHOST_LV2
            if (isLv2 (bundle))
            {
                auto lv2 = std::make_unique<juce::LV2PluginFormat>();

                // lilv keeps the first bundle it meets for a URI, and the format
                // has already read the default paths (~/.lv2, /usr/lib/lv2).
                lv2->findAllTypesForFile (found, lv2Uri);
                // Past this check the list is known to be empty, so the count below covers only
                // what the bundle's own folder adds.
                if (! found.isEmpty())
                    throw std::runtime_error ("an installed copy of " + lv2Uri.toStdString()
                                              + " on the default LV2 paths would be loaded instead of "
                                              + bundle.getFullPathName().toStdString());

                // This call makes the format read the folder. The identifiers it returns are not
                // needed, since the next line asks for the one URI that matters.
                lv2->searchPathsForPlugins (juce::FileSearchPath (lv2SearchFolderFor (bundle).getFullPathName()), false);
                lv2->findAllTypesForFile (found, lv2Uri);
                format = std::move (lv2);
            }
            else
#endif
            {
                format = std::make_unique<juce::VST3PluginFormat>();
#if JUCE_WINDOWS
                // The framework's Windows host does not open a bundle folder:
                // it is given the binary inside.
                format->findAllTypesForFile (found, bundle.getChildFile ("Contents")
                                                        .getChildFile (HALVORN_TEST_PLUGIN_ARCH_DIR)
                                                        .getChildFile (bundle.getFileName())
                                                        .getFullPathName());
#else
                format->findAllTypesForFile (found, bundle.getFullPathName());
#endif
            }

            // Zero means the bundle could not be read or holds another plug-in; more than one
            // would leave it open which to load.
            if (found.size() != 1)
                throw std::runtime_error ("expected one plug-in in " + bundle.getFullPathName().toStdString()
                                          + ", found " + std::to_string (found.size()));
            // Copied by value, because the array deletes its descriptions when the constructor
            // ends.
            description = *found[0];
        }

        // The rate and block size given here only create the instance; load still has to enable
        // the buses and call prepareToPlay.
        std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int maxBlock)
        {
            juce::String error;
            auto instance = format->createInstanceFromDescription (description, rate, maxBlock, error);

            if (instance == nullptr)
                throw std::runtime_error ("cannot load the plug-in: " + error.toStdString());
            return instance;
        }

        juce::PluginDescription description;

    private:
        std::unique_ptr<juce::AudioPluginFormat> format;
    };

#if JUCE_PLUGINHOST_LV2
    /** Finds the literal object of a predicate in a Turtle document (prefixed names expanded). */
    class TurtleLiteralFinder
    {
    public:
        // Takes the full URI, not a prefixed name, since predicates are expanded before they are
        // compared.
        explicit TurtleLiteralFinder (const juce::String& predicateUri) : predicate (predicateUri) {}

        ~TurtleLiteralFinder() { serd_env_free (env); }

        // Parses the whole document, with serd calling onPrefix and onStatement as it reads, and
        // returns the last matching literal or nullopt. Prefixes and result stay in the object, so
        // use one finder for one document.
        std::optional<juce::String> find (const juce::String& document)
        {
            // The finder is passed as the callbacks' handle. The nullptr after it is the handle's
            // free function: the reader must not free an object it does not own.
            std::unique_ptr<SerdReader, decltype (&serd_reader_free)> reader (
                serd_reader_new (SERD_TURTLE, this, nullptr, nullptr, onPrefix, onStatement, nullptr),
                serd_reader_free);
            serd_reader_read_string (reader.get(), reinterpret_cast<const uint8_t*> (document.toRawUTF8()));
            return result;
        }

        // The finder owns env through a raw pointer, so a copy would free it twice.
        TurtleLiteralFinder (const TurtleLiteralFinder&) = delete;
        TurtleLiteralFinder& operator= (const TurtleLiteralFinder&) = delete;

    private:
        static SerdStatus onPrefix (void* handle, const SerdNode* name, const SerdNode* uri)
        {
            // Turtle declares a prefix before using it, so storing each one as it arrives is
            // enough to expand the statements that follow.
            return serd_env_set_prefix (static_cast<TurtleLiteralFinder*> (handle)->env, name, uri);
        }

        static SerdStatus onStatement (void* handle, SerdStatementFlags, const SerdNode*, const SerdNode*,
                                       const SerdNode* predicateNode, const SerdNode* object,
                                       const SerdNode*, const SerdNode*)
        {
            auto& self = *static_cast<TurtleLiteralFinder*> (handle);
            // With the prefix p: bound to urn:x:, the predicate p:y expands to urn:x:y. A name
            // whose prefix is unknown gives a null buffer and counts as no match.
            auto expanded = serd_env_expand_node (self.env, predicateNode);
            const auto matches = expanded.buf != nullptr
                              && juce::String::fromUTF8 (reinterpret_cast<const char*> (expanded.buf),
                                                         (int) expanded.n_bytes)
                                     == self.predicate;
            // The expanded node is a fresh allocation of serd's, unlike the nodes passed in, which
            // belong to the reader.
            serd_node_free (&expanded);

            // The text is copied because the reader's buffer is valid only during the callback. It
            // is the parsed string, without quotes and with escapes resolved, which matters to
            // restorePluginState.
            if (matches && object->type == SERD_LITERAL)
                self.result = juce::String::fromUTF8 (reinterpret_cast<const char*> (object->buf), (int) object->n_bytes);
            return SERD_SUCCESS;
        }

        juce::String predicate;
        SerdEnv* env = serd_env_new (nullptr);
        std::optional<juce::String> result;
    };

    juce::String hostStateText (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        return juce::String::fromUTF8 (static_cast<const char*> (hostState.getData()), (int) hostState.getSize());
    }

    std::optional<juce::String> lv2StateText (juce::AudioPluginInstance& instance)
    {
        return TurtleLiteralFinder (lv2StateProperty).find (hostStateText (instance));
    }
#endif

    // The framework's name of the format (its LV2 host is built on Linux only).
    const juce::String lv2FormatName { "LV2" };

    bool isLv2 (const juce::AudioPluginInstance& instance)
    {
        return instance.getPluginDescription().pluginFormatName == lv2FormatName;
    }
}

namespace PluginHost
{
    juce::String formatName (Format format)
    {
        return format == Format::lv2 ? lv2FormatName : juce::VST3PluginFormat::getFormatName();
    }

    juce::File builtBundle (Format format)
    {
        // The package's test points the host at the installed bundle instead.
        const char* const override = std::getenv (format == Format::lv2 ? "HALVORN_TEST_LV2_BUNDLE" : "HALVORN_TEST_VST3_BUNDLE");
        // A variable that is set but empty counts as unset, and the built bundle is used.
        if (override != nullptr && *override != 0)
            return juce::File (juce::String::fromUTF8 (override));
        return juce::File (format == Format::lv2 ? HALVORN_TEST_LV2_BUNDLE : HALVORN_TEST_VST3_BUNDLE);
    }

    juce::File builtVst3Bundle()
    {
        return builtBundle (Format::vst3);
    }

    // Only composes the path and does not check it, so a test can use it to lay out a copied
    // bundle before its folders exist.
    juce::File binaryFolder (const juce::File& bundle)
    {
        if (isLv2 (bundle))
            return bundle;
        return bundle.getChildFile ("Contents").getChildFile (HALVORN_TEST_PLUGIN_ARCH_DIR);
    }

    juce::PluginDescription describe (const juce::File& bundle)
    {
        return ScannedBundle (bundle).description;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double rate, int maxBlock, bool offline)
    {
        // The ScannedBundle is a temporary: it and its format object are gone after this
        // statement, while the instance lives on.
        auto instance = ScannedBundle (bundle).instantiate (rate, maxBlock);

        // The processor's buses are off until a host switches them on, as
        // VST3 hosts do with the main buses.
        instance->enableAllBuses();
        // Set ahead of prepareToPlay, so that the plug-in already knows the mode when it is
        // prepared.
        instance->setNonRealtime (offline);
        instance->prepareToPlay (rate, maxBlock);
        return instance;
    }

    void processBlockAsHost (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
    {
        if (isLv2 (instance))
        {
            // Held for the whole block, so a restore under the same lock falls between two blocks
            // and never inside one.
            const juce::ScopedLock lock (instance.getCallbackLock());
            instance.processBlock (block, midi);
        }
        else
        {
            instance.processBlock (block, midi);
        }
    }

    // The output has the input's length and start, with any latency of the processor left in.
    // blockLength must be positive, or the loop would not advance. For example, 1000 samples in
    // blocks of 512 run as 512 and then 488.
    juce::AudioBuffer<float> process (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                      int blockLength)
    {
        // processBlock works in place, so the buffer needs room for the larger of the input and
        // output counts.
        const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
        juce::AudioBuffer<float> block (channels, blockLength);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += blockLength)
        {
            const auto n = juce::jmin (blockLength, input.getNumSamples() - start);
            // The last argument avoids reallocation, so a shorter last block reuses the memory.
            // The old contents are not kept in order, hence the clear that follows, which also
            // silences channels the input does not have.
            block.setSize (channels, n, false, false, true);
            block.clear();

            for (int ch = 0; ch < juce::jmin (channels, input.getNumChannels()); ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);

            processor.processBlock (block, midi);

            for (int ch = 0; ch < juce::jmin (channels, output.getNumChannels()); ++ch)
                output.copyFrom (ch, start, block, ch, 0, n);
        }

        return output;
    }

    juce::String hostParameterId (Format format, const juce::String& identifier)
    {
        // JUCE's LV2 host names a patch parameter "des:" and its URI.
        if (format == Format::lv2)
            return "des:" + lv2Uri + ":" + identifier;
        // The cast comes first so that the mask works on unsigned bits: a hash of -1 becomes
        // 0xffffffff, then 0x7fffffff, and the id reads "2147483647".
        return juce::String ((juce::uint32) identifier.hashCode() & 0x7fffffffu);
    }

    // Parameters that carry no host id are passed over. The returned pointer belongs to the
    // instance and must not outlive it.
    juce::AudioProcessorParameter* parameterWithHostId (juce::AudioProcessor& instance, const juce::String& hostId)
    {
        for (auto* p : instance.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (withId->getParameterID() == hostId)
                    return p;
        return nullptr;
    }

    juce::AudioProcessorParameter* parameterFor (juce::AudioPluginInstance& instance, const juce::String& identifier)
    {
        return parameterWithHostId (instance, hostParameterId (formatOf (instance), identifier));
    }

    Format formatOf (const juce::AudioPluginInstance& instance)
    {
        return isLv2 (instance) ? Format::lv2 : Format::vst3;
    }

    juce::MemoryBlock pluginState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;

#if JUCE_PLUGINHOST_LV2
        if (isLv2 (instance))
        {
            // JUCE's encoding puts the byte count and a dot before the data, so it is not standard
            // base64 and has to go through MemoryBlock in both directions.
            if (const auto text = lv2StateText (instance))
                block.fromBase64Encoding (*text);
            return block;
        }
#endif

        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        // Data that is not JUCE's binary-wrapped XML gives a null pointer here, and the block
        // stays empty.
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                block.fromBase64Encoding (element->getAllSubText());
        return block;
    }

    void restorePluginState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
    {
        juce::MemoryBlock hostState;

#if JUCE_PLUGINHOST_LV2
        if (isLv2 (instance))
        {
            // The host's own state document with the plug-in's property
            // replaced, so that everything else lilv expects stays as it wrote it.
            // JUCE's base64 alphabet needs no escaping in a Turtle string.
            const auto document = hostStateText (instance);
            const auto current = TurtleLiteralFinder (lv2StateProperty).find (document);
            // The finder returns the parsed string, but the replacement works on the raw text. If
            // the two differed, replace would change nothing and the old state would be restored
            // unnoticed, so that case throws.
            if (! current.has_value() || document.indexOf ("\"" + *current + "\"") < 0)
                throw std::runtime_error ("the LV2 host's state holds no plug-in state to replace");

            // The quotes are part of the search, so a short value such as AB cannot match inside a
            // longer string such as "XABY".
            const auto replaced = document.replace ("\"" + *current + "\"", "\"" + state.toBase64Encoding() + "\"");
            hostState.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        }
        else
#endif
        {
            juce::XmlElement xml ("VST3PluginState");
            // The same element that pluginState reads, so a block written here comes back from the
            // same place. No separate controller state is supplied.
            xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (xml, hostState);
        }

        instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    std::vector<float> storedValues (juce::AudioPluginInstance& instance)
    {
        const auto state = pluginState (instance);
        const auto restored = StateDocument::readContainer (state.getData(), (int) state.getSize());

        // NaN marks a parameter the state does not mention. It equals nothing, itself included, so
        // an equality check on a missing value fails instead of passing on a plausible number.
        std::vector<float> values ((size_t) ParameterTable::numParameters, std::numeric_limits<float>::quiet_NaN());
        if (restored.has_value())
            for (const auto& v : *restored)
                if (ParameterTable::isValidIndex (v.parameterIndex))
                    values[(size_t) v.parameterIndex] = v.value;
        return values;
    }

    double maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Infinity makes a comparison of mismatched shapes fail whatever upper tolerance the test
        // uses.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return std::numeric_limits<double>::infinity();

        double worst = 0.0;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs ((double) a.getSample (ch, i) - (double) b.getSample (ch, i)));
        return worst;
    }

    // Zero passes, as its class is FP_ZERO, while a value such as 1.0e-40f is subnormal and fails.
    // A buffer without samples gives true.
    bool allFiniteAndNormal (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto kind = std::fpclassify (buffer.getSample (ch, i));
                if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL)
                    return false;
            }
        return true;
    }

    bool loadVst3PresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& bytes)
    {
        struct PresetLoader : juce::ExtensionsVisitor
        {
            // Keeps only a reference to the bytes, which is enough because the visitor is used and
            // dropped within this one call.
            explicit PresetLoader (const juce::MemoryBlock& b) : data (b) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
            const juce::MemoryBlock& data;
            bool loaded = false;
        } loader (bytes);
        // Calls back the visit method that fits the instance's format. For anything but VST3 the
        // override does not run, and loaded keeps its initial false.
        instance.getExtensions (loader);
        return loader.loaded;
    }

}
