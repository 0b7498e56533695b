// The LV2 bundle's description as hosts read it: real ranges, steps and
// labels of the parameters, and the plug-in's class, licence, description
// and version.

#include "PluginHostSupport.h"

#include "processor/ParameterTable.h"

#include <gtest/gtest.h>
#include <serd/serd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
    // Full names are built by appending a local name to these, as in lv2 + "minimum". They match
    // only because TurtleGraph stores prefixed names expanded, so each prefix must keep its
    // closing "#".
    const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
    const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";
    const std::string doap = "http://usefulinc.com/ns/doap#";
    const std::string patch = "http://lv2plug.in/ns/ext/patch#";
    const std::string pluginUri = HALVORN_TEST_LV2_URI;

    /** Every statement of a Turtle file, with prefixed names expanded. */
    class TurtleGraph
    {
    public:
        // The whole file is parsed here. serd gets this object as its handle and calls onPrefix
        // and onStatement during the read, so the graph is complete once the constructor returns.
        explicit TurtleGraph (const juce::File& file)
        {
            // The reader is needed only for the parse, and the deleter frees it on the throwing
            // path too. There is no sink for a base IRI and no base in env, which is why relative
            // IRIs stay as written.
            std::unique_ptr<SerdReader, decltype (&serd_reader_free)> reader (
                serd_reader_new (SERD_TURTLE, this, nullptr, nullptr, onPrefix, onStatement, nullptr),
                serd_reader_free);
            // toRawUTF8 points into this string, so it has to outlive the read.
            const auto text = file.loadFileAsString();
            if (serd_reader_read_string (reader.get(), reinterpret_cast<const uint8_t*> (text.toRawUTF8())) != SERD_SUCCESS)
                throw std::runtime_error ("cannot read " + file.getFullPathName().toStdString());
        }

        ~TurtleGraph() { serd_env_free (env); }

        // The graph owns env and frees it in the destructor; a copy would free the same one again.
        TurtleGraph (const TurtleGraph&) = delete;
        TurtleGraph& operator= (const TurtleGraph&) = delete;

        // Compares whole strings, so both arguments must be full names, not prefixed ones. Results
        // come in file order with repeats kept, and the list is empty when nothing matches.
        std::vector<std::string> objects (const std::string& subject, const std::string& predicate) const
        {
            std::vector<std::string> found;
            for (const auto& s : statements)
                if (s.subject == subject && s.predicate == predicate)
                    found.push_back (s.object);
            return found;
        }

        /** The one object, or "" when there is none or more than one. */
        std::string object (const std::string& subject, const std::string& predicate) const
        {
            const auto found = objects (subject, predicate);
            // Several objects give the same "" as none, so a value declared twice fails a
            // comparison instead of passing on its first entry.
            return found.size() == 1 ? found.front() : std::string();
        }

        /** The datatype of the one literal object ("" for a plain literal, an IRI or none). */
        std::string datatype (const std::string& subject, const std::string& predicate) const
        {
            for (const auto& s : statements)
                if (s.subject == subject && s.predicate == predicate)
                    return s.datatype;
            return {};
        }

        /** Every IRI the file writes (subjects, predicates and objects), as written: relative ones stay relative. */
        const std::vector<std::string>& iris() const { return writtenIris; }

        // Throws when the value is absent, repeated or not numeric; GoogleTest reports the
        // exception as a failure of the running test, so callers need no check of their own.
        double number (const std::string& subject, const std::string& predicate) const
        {
            const auto text = object (subject, predicate);
            if (text.empty())
                throw std::runtime_error ("no single " + predicate + " of " + subject);
            return std::stod (text);
        }

    private:
        // The object is kept as bare text whether it was a literal or an IRI; only the datatype,
        // empty when none was given, tells literals apart.
        struct Statement
        {
            std::string subject, predicate, object, datatype;
        };

        // Copies the bytes out of serd's node. A node without an IRI keeps the id serd gave it, so
        // an object found in one statement can be looked up as the subject of others, as the scale
        // points are.
        std::string text (const SerdNode* node) const
        {
            if (node->type == SERD_CURIE)
            {
                // The expanded node is a new allocation of serd's: it is copied into the result
                // first and freed after that.
                auto expanded = serd_env_expand_node (env, node);
                std::string result (reinterpret_cast<const char*> (expanded.buf), expanded.n_bytes);
                serd_node_free (&expanded);
                return result;
            }
            return { reinterpret_cast<const char*> (node->buf), node->n_bytes };
        }

        // Prefixes go into env as they are read. Turtle declares a prefix before its use, so
        // text() can expand the names of the statements that follow.
        static SerdStatus onPrefix (void* handle, const SerdNode* name, const SerdNode* uri)
        {
            return serd_env_set_prefix (static_cast<TurtleGraph*> (handle)->env, name, uri);
        }

        // Called once for each triple. The flags, the graph and the language tag are dropped, so
        // literals that differ only in language look the same here.
        static SerdStatus onStatement (void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                                       const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype,
                                       const SerdNode*)
        {
            auto& self = *static_cast<TurtleGraph*> (handle);
            self.statements.push_back ({ self.text (subject), self.text (predicate), self.text (object),
                                         datatype != nullptr ? self.text (datatype) : std::string() });
            // Only IRIs written out in full count here: prefixed names have the type SERD_CURIE
            // and are left out, as are blank nodes and literals. Repeats are kept.
            for (const auto* node : { subject, predicate, object })
                if (node->type == SERD_URI)
                    self.writtenIris.push_back (self.text (node));
            return SERD_SUCCESS;
        }

        // Set by an initialiser so that it exists before the constructor's body starts the parse,
        // whose callbacks use it.
        SerdEnv* env = serd_env_new (nullptr);
        std::vector<Statement> statements;
        std::vector<std::string> writtenIris;
    };

    // Parsed at the first call and shared by the tests of this process. If the parse throws, the
    // static stays uninitialised and the next call tries again.
    const TurtleGraph& dspTurtle()
    {
        static const TurtleGraph graph (PluginHost::builtBundle (PluginHost::Format::lv2).getChildFile ("dsp.ttl"));
        return graph;
    }

    bool isAbsolute (const std::string& iri)
    {
        const auto colon = iri.find (':');
        return colon != std::string::npos && colon > 0 && std::isalpha ((unsigned char) iri[0])
            && iri.find_first_of ("/?#") > colon;
    }

    // The separator is a colon, not "#" or "/"; the bundle's subjects must be spelled the same way
    // or each lookup finds nothing.
    std::string parameterUri (const char* identifier) { return pluginUri + ":" + identifier; }
}

//==============================================================================
struct DescribedParameter
{
    const char* identifier;
    double minimum, maximum, defaultValue;
    // A set, because the order of the properties in the Turtle has no meaning.
    std::set<std::string> portProperties;
    // Empty for a continuous parameter. The test sorts what it reads before comparing, so a list
    // out of order here would fail.
    std::vector<std::pair<double, std::string>> scalePoints; // in value order
};

// GoogleTest finds this by the argument's type and prints the identifier instead of the bytes of
// the struct.
void PrintTo (const DescribedParameter& c, std::ostream* os) { *os << c.identifier; }

class Lv2Parameter : public ::testing::TestWithParam<DescribedParameter>
{};

TEST_P (Lv2Parameter, HasItsRealRangeStepsAndLabels)
{
    const auto& c = GetParam();
    const auto& graph = dspTurtle();
    const auto subject = parameterUri (c.identifier);

    EXPECT_EQ (graph.number (subject, lv2 + "minimum"), c.minimum);
    EXPECT_EQ (graph.number (subject, lv2 + "maximum"), c.maximum);
    // The range ends are small whole numbers and compare exactly. A default such as 0.3 may come
    // from a float, which holds about 0.300000012: some 1.2e-8 off, well within the tolerance.
    EXPECT_NEAR (graph.number (subject, lv2 + "default"), c.defaultValue, 1.0e-6);

    const auto properties = graph.objects (subject, lv2 + "portProperty");
    // Equality works both ways: an undeclared property fails, and so does one too many.
    EXPECT_EQ (std::set<std::string> (properties.begin(), properties.end()), c.portProperties);

    std::vector<std::pair<double, std::string>> points;
    // Each scale point is a node of its own, so its value and label are read with the node as
    // subject. A point without a label yields "" and fails the comparison below.
    for (const auto& point : graph.objects (subject, lv2 + "scalePoint"))
        points.emplace_back (graph.number (point, rdf + "value"), graph.object (point, rdfs + "label"));
    std::sort (points.begin(), points.end());
    EXPECT_EQ (points, c.scalePoints);
}

// The identifiers double as test names, which may hold only letters, digits and underscores and
// must be unique within the suite.
INSTANTIATE_TEST_SUITE_P (Lv2Turtle, Lv2Parameter, ::testing::Values (
    DescribedParameter { "amp1_presence", 1, 5, 2, { lv2 + "enumeration", lv2 + "integer" },
                         { { 1, "1" }, { 2, "2" }, { 3, "3" }, { 4, "4" }, { 5, "5" } } },
    DescribedParameter { "mic2_distance", 0, 5, 0, { lv2 + "enumeration", lv2 + "integer" },
                         { { 0, "grill" }, { 1, "1 inch" }, { 2, "2 inch" }, { 3, "1 foot" }, { 4, "2 foot" }, { 5, "4 foot" } } },
    DescribedParameter { "mic1_position", 0, 3, 1, { lv2 + "enumeration", lv2 + "integer" },
                         { { 0, "cap" }, { 1, "edge" }, { 2, "cone near" }, { 3, "cone far" } } },
    DescribedParameter { "mic1_is_activated", 0, 1, 1, { lv2 + "enumeration", lv2 + "toggled" },
                         { { 0, "Off" }, { 1, "On" } } },
    DescribedParameter { "room_balance", 0, 1, 0.3, {}, {} },
    DescribedParameter { "balance", -1, 1, 0, {}, {} },
    DescribedParameter { "mic1_load_new_IR", 0, 1, 1, { lv2 + "enumeration", lv2 + "toggled" },
                         { { 0, "Off" }, { 1, "On" } } }),
    [] (const auto& instantiation) { return std::string (instantiation.param.identifier); });

// Validators (lv2lint) and hosts take the range of a float parameter as
// floats: an integer literal ("1") is another datatype.
TEST (Lv2Turtle, EveryParametersRangeAndDefaultAreFloatLiterals)
{
    const auto& graph = dspTurtle();
    const std::string xsd = "http://www.w3.org/2001/XMLSchema#";

    for (const auto& e : ParameterTable::entries)
    {
        const auto subject = parameterUri (e.identifier);
        for (const auto* key : { "minimum", "maximum", "default" })
        {
            // Turtle's shorthand decides the type: 1.0 is a decimal, 1.0e0 a double and 1 an
            // integer. A quoted number without a type gives "" and fails as well.
            const auto type = graph.datatype (subject, lv2 + key);
            EXPECT_TRUE (type == xsd + "decimal" || type == xsd + "double")
                << e.identifier << " lv2:" << key << " is " << graph.object (subject, lv2 + key) << " of type " << type;
        }
        for (const auto& point : graph.objects (subject, lv2 + "scalePoint"))
            EXPECT_EQ (graph.datatype (point, rdf + "value"), xsd + "decimal") << e.identifier;
    }
}

// The bundle's Turtle as lilv reads it: IRIs relative to the file. dsp.ttl
// names nothing in the bundle, so every IRI there is absolute; the manifest's
// relative ones are files of the bundle.
TEST (Lv2Turtle, NoIriIsReadAsAFileThatIsNotInTheBundle)
{
    const auto bundle = PluginHost::builtBundle (PluginHost::Format::lv2);

    for (const auto& iri : dspTurtle().iris())
        EXPECT_TRUE (isAbsolute (iri)) << "dsp.ttl: <" << iri << ">";

    for (const auto* name : { "manifest.ttl", "ui.ttl" })
    {
        const auto file = bundle.getChildFile (name);
        // A bundle may come without one of these files; there is nothing to check in it then.
        if (! file.existsAsFile())
            continue;
        const TurtleGraph graph (file);
        for (const auto& iri : graph.iris())
        {
            if (! isAbsolute (iri))
            {
                // The relative IRI is resolved against the bundle's folder and must name a regular
                // file; a directory does not count.
                EXPECT_TRUE (bundle.getChildFile (iri).existsAsFile()) << name << ": <" << iri << ">";
            }
        }
    }

    const auto maintainer = dspTurtle().object (pluginUri, doap + "maintainer");
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test; a missing mailbox gives npos and fails.
    EXPECT_EQ (dspTurtle().object (maintainer, "http://xmlns.com/foaf/0.1/mbox").rfind ("mailto:", 0), 0u);
}

TEST (Lv2Turtle, EveryParameterIsLabelledWithItsNameAndOnlyTheProcessorsFlagsAreReadOnly)
{
    const auto& graph = dspTurtle();
    const auto writable = graph.objects (pluginUri, patch + "writable");
    const auto readable = graph.objects (pluginUri, patch + "readable");

    for (const auto& e : ParameterTable::entries)
    {
        const auto subject = parameterUri (e.identifier);
        SCOPED_TRACE (e.identifier);
        EXPECT_EQ (graph.object (subject, rdfs + "label"), e.name);
        const bool isWritable = std::find (writable.begin(), writable.end(), subject) != writable.end();
        EXPECT_EQ (isWritable, e.kind != ParameterTable::Kind::flag);
        // Flags and ordinary parameters alike must be listed as readable, and exactly once.
        EXPECT_EQ (std::count (readable.begin(), readable.end(), subject), 1);
    }
}

TEST (Lv2Turtle, ThePlugInHasItsClassLicenceDescriptionAndAReleaseVersion)
{
    const auto& graph = dspTurtle();
    const auto types = graph.objects (pluginUri, rdf + "type");
    EXPECT_NE (std::find (types.begin(), types.end(), lv2 + "SimulatorPlugin"), types.end());
    // doap:maintainer and doap:release belong to a project; lv2:Plugin does not make one.
    EXPECT_NE (std::find (types.begin(), types.end(), doap + "Project"), types.end());
    EXPECT_EQ (graph.object (pluginUri, doap + "license"), HALVORN_TEST_LICENSE_URI);
    // A missing comment reads as "" with length 0, so this also proves that there is one.
    EXPECT_GT (graph.object (pluginUri, rdfs + "comment").size(), 40u);

    // No major version in LV2, and a zero or odd minor or micro version means a development build.
    const auto version = juce::StringArray::fromTokens (HALVORN_TEST_VERSION, ".", "");
    // Stops the test here, since the three parts are indexed below.
    ASSERT_EQ (version.size(), 3);
    EXPECT_NE (juce::String (HALVORN_TEST_VERSION), "0.0.0");
    const auto minor = graph.number (pluginUri, lv2 + "minorVersion");
    const auto micro = graph.number (pluginUri, lv2 + "microVersion");
    // Version 1.2.3 gives minor 2 * (100 * 1 + 2) = 204 and micro 2 * 3 = 6. Doubling keeps both
    // even; the factor 100 keeps the first two numbers apart while the second stays below 100.
    EXPECT_EQ (minor, 2 * (100 * version[0].getIntValue() + version[1].getIntValue()));
    EXPECT_EQ (micro, 2 * version[2].getIntValue());
    // An even minor version can still be zero: 0.0.5 gets past the check for "0.0.0" but has minor
    // 0, which marks a development build.
    EXPECT_GT (minor, 0);

    // The release is a node too: its name is read first, then its revision, which must equal the
    // version string as text.
    const auto release = graph.object (pluginUri, doap + "release");
    EXPECT_EQ (graph.object (release, doap + "revision"), HALVORN_TEST_VERSION);
}

// LV2_PATH=build/plugins works: lilv takes every entry of a folder on its
// path for a bundle and reports each one without a manifest as an error.
TEST (Lv2Turtle, EveryEntryOfThePlugInFolderIsAnLv2Bundle)
{
    const auto folder = PluginHost::builtBundle (PluginHost::Format::lv2).getParentDirectory();
    // Hidden entries included: a build stamp is one.
    const auto all = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    // The bundle under test is one entry itself, so at least one more has to stand beside it.
    EXPECT_GE (all.size(), 2);

    for (const auto& entry : all)
    {
        // The checks below do not stop the loop, so each failure needs the entry's name with it.
        SCOPED_TRACE (entry.getFileName());
        EXPECT_TRUE (entry.isDirectory());
        EXPECT_TRUE (entry.hasFileExtension ("lv2"));
        EXPECT_TRUE (entry.getChildFile ("manifest.ttl").existsAsFile());
    }
}
