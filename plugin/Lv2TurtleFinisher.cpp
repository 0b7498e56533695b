// halvorn-lv2-turtle DSP_TTL PLUGIN_URI VERSION LICENSE_URI COMMENT
//
// Finishes the dsp.ttl that JUCE 7.0.5's LV2 helper writes, where that
// generator cannot say what hosts need:
//  - its scale points carry normalised values (0, 0.25 ... 1) even for a
//    parameter whose lv2:minimum and lv2:maximum are real (1 and 5): each
//    becomes the real value of its step, or a host shows and writes the
//    wrong step;
//  - it writes whole numbers as integer literals ("1", "5"), which validators
//    (lv2lint) refuse for lv2:minimum, lv2:maximum and lv2:default of a
//    float parameter: every number is written as a float literal ("1.0");
//  - stepped parameters get lv2:integer;
//  - the processor's own flags (requests and the clip status) are only
//    readable: hosts show them, if at all, as outputs and never write them;
//  - the maintainer's foaf:mbox is the bare address, which Turtle reads as a
//    path relative to the bundle: it becomes a mailto: URI, and every IRI
//    left in the file must be absolute;
//  - LV2 has no major version and reads a zero or odd minor or micro version
//    as a development build: major.minor.patch is published as minorVersion
//    2 * (100 * major + minor) and microVersion 2 * patch, even and growing
//    with every release;
//  - the plug-in class (lv2:SimulatorPlugin), licence and description;
//  - a doap:Project type: its doap:maintainer and doap:release are
//    properties of a project, which the LV2 standard's files do not infer
//    from lv2:Plugin (validators report both).
// Everything it expects of JUCE's text is checked: a different generator
// fails the build instead of giving a half-finished description.

#include "processor/ParameterTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    std::string readFile (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        if (! in)
            throw std::runtime_error ("cannot read " + path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void writeFileReplacing (const std::string& path, const std::string& text)
    {
        const auto temporary = path + ".finishing";
        {
            std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
            out << text;
            if (! out.flush())
                throw std::runtime_error ("cannot write " + temporary);
        }
        if (std::rename (temporary.c_str(), path.c_str()) != 0)
            throw std::runtime_error ("cannot replace " + path);
    }

    std::vector<std::string> split (const std::string& text, const std::string& separator)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        for (auto at = text.find (separator); at != std::string::npos; at = text.find (separator, start))
        {
            parts.push_back (text.substr (start, at - start));
            start = at + separator.size();
        }
        parts.push_back (text.substr (start));
        return parts;
    }

    std::string join (const std::vector<std::string>& parts, const std::string& separator)
    {
        std::string text;
        for (size_t i = 0; i < parts.size(); ++i)
            text += (i == 0 ? "" : separator) + parts[i];
        return text;
    }

    /** A float literal (xsd:decimal, or xsd:double with an exponent) of the
        shortest form that reads back as the same float: "1.0", "0.3". */
    std::string number (float value)
    {
        char text[64];
        for (int digits = 6; digits <= 9; ++digits)
        {
            std::snprintf (text, sizeof (text), "%.*g", digits, (double) value);
            if (std::strtof (text, nullptr) == value)
                break;
        }
        std::string literal (text);
        if (literal.find_first_of (".eEn") == std::string::npos)
            literal += ".0";
        return literal;
    }

    /** The span of the value after `key` up to the next " ;" or tab, inside `block`. */
    struct Span
    {
        size_t start, length;
    };

    Span valueAfter (const std::string& block, const std::string& key, size_t from, const std::string& where)
    {
        const auto at = block.find (key, from);
        if (at == std::string::npos)
            throw std::runtime_error (where + ": no \"" + key + "\"");
        const auto start = at + key.size();
        const auto end = block.find_first_of (" \t;\n", start);
        return { start, (end == std::string::npos ? block.size() : end) - start };
    }

    double numberAfter (const std::string& block, const std::string& key, const std::string& where)
    {
        const auto span = valueAfter (block, key, 0, where);
        return std::stod (block.substr (span.start, span.length));
    }

    void replaceOnce (std::string& block, const std::string& from, const std::string& to, const std::string& where)
    {
        const auto at = block.find (from);
        if (at == std::string::npos || block.find (from, at + 1) != std::string::npos)
            throw std::runtime_error (where + ": expected \"" + from + "\" once");
        block.replace (at, from.size(), to);
    }

    void finishParameter (std::string& block, const std::string& identifier)
    {
        const auto index = ParameterTable::indexOf (identifier.c_str());
        if (index < 0)
            throw std::runtime_error ("unknown parameter " + identifier);

        const auto& e = ParameterTable::entries[(size_t) index];
        const auto where = "parameter " + identifier;
        if (numberAfter (block, "\tlv2:minimum ", where) != e.minimum || numberAfter (block, "\tlv2:maximum ", where) != e.maximum)
            throw std::runtime_error (where + ": the range written is not the table's");

        if (std::abs (numberAfter (block, "\tlv2:default ", where) - e.defaultValue) > 1.0e-6)
            throw std::runtime_error (where + ": the default written is not the table's");
        for (const auto& [key, value] : { std::pair { "\tlv2:minimum ", e.minimum },
                                          std::pair { "\tlv2:maximum ", e.maximum },
                                          std::pair { "\tlv2:default ", e.defaultValue } })
        {
            const auto span = valueAfter (block, key, 0, where);
            block.replace (span.start, span.length, number (value));
        }

        using Kind = ParameterTable::Kind;
        if (e.kind == Kind::continuous)
        {
            if (block.find ("lv2:scalePoint") != std::string::npos)
                throw std::runtime_error (where + ": a continuous parameter with scale points");
            return;
        }

        // The k-th scale point is the k-th step of the real range.
        const auto steps = (int) std::lround ((e.maximum - e.minimum) / e.step) + 1;
        size_t from = 0;
        for (int k = 0; k < steps; ++k)
        {
            const auto span = valueAfter (block, "\t\trdf:value ", from, where);
            const auto real = number (e.minimum + (float) k * e.step);
            block.replace (span.start, span.length, real);
            from = span.start + real.size();
        }
        if (block.find ("\t\trdf:value ", from) != std::string::npos)
            throw std::runtime_error (where + ": more scale points than steps");

        // lv2:portProperty belongs to ports in the LV2 vocabulary (sord_validate
        // reports it outside its domain here), yet JUCE's LV2 host reads a
        // patch parameter's lv2:toggled and lv2:enumeration there and nowhere
        // else (juce_LV2PluginFormat.cpp, getInfoForPatchParameter), so they
        // stay, with lv2:integer beside them. Ardour 7 and jalv 1.6 take a
        // parameter's kind from rdfs:range, lv2:minimum, lv2:maximum,
        // lv2:default and the scale points (their binaries hold no
        // lv2:portProperty URI: they ask for port properties through lilv's
        // port calls only), and ignore the rest. The port-props hints
        // (pprop:notAutomatic, pprop:notOnGUI) are read on ports only; the
        // flags they marked are read-only now, which keeps them off hosts'
        // controls and automation.
        if (e.kind == Kind::stepped)
            replaceOnce (block, "\tlv2:portProperty lv2:enumeration ;", "\tlv2:portProperty lv2:enumeration , lv2:integer ;", where);
        else if (block.find ("\tlv2:portProperty lv2:enumeration , lv2:toggled ;") == std::string::npos)
            throw std::runtime_error (where + ": not an enumeration of two values");
    }

    /** A mailbox written without its scheme ("name@host") is a relative IRI:
        hosts read it as a file in the bundle. */
    void finishMailbox (std::string& block, const std::string& where)
    {
        const std::string key = "foaf:mbox <";
        const auto at = block.find (key);
        if (at == std::string::npos)
            return;
        const auto start = at + key.size();
        if (block.compare (start, 7, "mailto:") != 0)
            block.insert (start, "mailto:");
        if (block.find (key, start) != std::string::npos)
            throw std::runtime_error (where + ": more than one foaf:mbox");
    }

    bool isAbsoluteIri (const std::string& iri)
    {
        // RFC 3986: a scheme is a letter followed by letters, digits, "+", "-" or ".", then ":".
        const auto colon = iri.find (':');
        if (colon == std::string::npos || colon == 0 || ! std::isalpha ((unsigned char) iri[0]))
            return false;
        return std::all_of (iri.begin(), iri.begin() + (long) colon, [] (char c)
        { return std::isalnum ((unsigned char) c) || c == '+' || c == '-' || c == '.'; });
    }

    /** dsp.ttl names nothing in the bundle: a relative IRI there is a mistake. */
    void checkEveryIriIsAbsolute (const std::string& text)
    {
        bool inString = false;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"')
                inString = ! inString;
            else if (text[i] == '<' && ! inString)
            {
                const auto end = text.find ('>', i);
                if (end == std::string::npos)
                    throw std::runtime_error ("an IRI without its closing '>'");
                const auto iri = text.substr (i + 1, end - i - 1);
                if (! isAbsoluteIri (iri))
                    throw std::runtime_error ("a relative IRI <" + iri + ">");
                i = end;
            }
        }
    }

    /** Drops one item of a property's comma-separated object list. */
    void dropFromList (std::string& block, const std::string& property, const std::string& item, const std::string& where)
    {
        const auto start = block.find (property);
        const auto end = start == std::string::npos ? start : block.find (" ;\n", start);
        if (end == std::string::npos)
            throw std::runtime_error (where + ": no list " + property);

        auto items = split (block.substr (start + property.size(), end - start - property.size()), " ,");
        const auto before = items.size();
        items.erase (std::remove (items.begin(), items.end(), "\n\t\t" + item), items.end());
        if (items.size() != before - 1)
            throw std::runtime_error (where + ": " + item + " not once in " + property);
        block.replace (start + property.size(), end - start - property.size(), join (items, " ,"));
    }

    void finishPlugin (std::string& block, const std::string& version, const std::string& where)
    {
        const auto parts = split (version, ".");
        if (parts.size() != 3)
            throw std::runtime_error ("version " + version + " is not major.minor.patch");
        const auto major = std::stoi (parts[0]), minor = std::stoi (parts[1]), patch = std::stoi (parts[2]);
        if (minor >= 100 || (major == 0 && minor == 0))
            throw std::runtime_error ("version " + version + " cannot be published");

        const auto minorSpan = valueAfter (block, "\tlv2:minorVersion ", 0, where);
        block.replace (minorSpan.start, minorSpan.length, std::to_string (2 * (100 * major + minor)));
        const auto microSpan = valueAfter (block, "\tlv2:microVersion ", 0, where);
        block.replace (microSpan.start, microSpan.length, std::to_string (2 * patch));

        // The processor's requests and its clip status: the plug-in writes
        // them, hosts only read them.
        for (const auto& e : ParameterTable::entries)
            if (e.kind == ParameterTable::Kind::flag)
                dropFromList (block, "\tpatch:writable", std::string ("plug:") + e.identifier, where);

        finishMailbox (block, where);
    }

    std::string turtleString (const std::string& text)
    {
        if (text.find_first_of ("\"\\\n") != std::string::npos)
            throw std::runtime_error ("the description needs escaping: " + text);
        return "\"" + text + "\"";
    }
}

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf (stderr, "usage: %s DSP_TTL PLUGIN_URI VERSION LICENSE_URI COMMENT\n", argv[0]);
        return 2;
    }

    const std::string path = argv[1], uri = argv[2], version = argv[3], licence = argv[4], comment = argv[5];

    try
    {
        const auto text = readFile (path);
        if (text.find ("lv2:SimulatorPlugin") != std::string::npos)
            throw std::runtime_error (path + " is finished already; JUCE's helper writes it afresh before every run");

        auto blocks = split (text, "\n\n");
        int parameters = 0, plugins = 0;

        for (auto& block : blocks)
        {
            if (block.rfind ("plug:", 0) == 0 && block.find ("\n\ta lv2:Parameter ;") != std::string::npos)
            {
                finishParameter (block, block.substr (5, block.find ('\n') - 5));
                ++parameters;
            }
            else if (block.rfind ("<" + uri + ">\n", 0) == 0)
            {
                finishPlugin (block, version, "plug-in " + uri);
                ++plugins;
            }
        }

        if (parameters != ParameterTable::numParameters || plugins != 1)
            throw std::runtime_error ("found " + std::to_string (parameters) + " parameters and " + std::to_string (plugins)
                                      + " plug-in descriptions");

        auto finished = join (blocks, "\n\n");
        while (! finished.empty() && finished.back() == '\n')
            finished.pop_back();
        finished += "\n\n<" + uri + ">\n"
                                    "\ta lv2:SimulatorPlugin , doap:Project ;\n"
                                    "\tdoap:license <"
                  + licence + "> ;\n"
                              "\trdfs:comment "
                  + turtleString (comment) + " .\n";

        checkEveryIriIsAbsolute (finished);
        writeFileReplacing (path, finished);
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "halvorn-lv2-turtle: %s\n", failure.what());
        return 1;
    }
    return 0;
}
