// halvorn-lv2-turtle DSP_TTL PLUGIN_URI VERSION LICENSE_URI COMMENT
//
// Finishes the dsp.ttl that JUCE 7.0.5's LV2 helper writes, where that
// generator cannot say what hosts need:
//  - its scale points carry normalised values (0, 0.25 ... 1) even for a
//    parameter whose lv2:minimum and lv2:maximum are real (1 and 5): each
//    becomes the real value of its step, or a host shows and writes the
//    wrong step;
//  - stepped parameters get lv2:integer, the processor's own flags
//    pprop:notAutomatic and pprop:notOnGUI (LV2 has no "not automatable"),
//    and the clip status is only readable, as the meter it is;
//  - LV2 has no major version and reads a zero or odd minor or micro version
//    as a development build: major.minor.patch is published as minorVersion
//    2 * (100 * major + minor) and microVersion 2 * patch, even and growing
//    with every release;
//  - the plug-in class (lv2:SimulatorPlugin), licence and description.
// Everything it expects of JUCE's text is checked: a different generator
// fails the build instead of giving a half-finished description.

#include "processor/ParameterTable.h"

#include <algorithm>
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

    /** Turtle needs no decimal point for whole numbers; JUCE writes them so too. */
    std::string number (double value)
    {
        char text[64];
        if (value == std::floor (value) && std::abs (value) < 1.0e9)
            std::snprintf (text, sizeof (text), "%lld", (long long) value);
        else
            std::snprintf (text, sizeof (text), "%.9g", value);
        return text;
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
            const auto real = number ((double) e.minimum + k * (double) e.step);
            block.replace (span.start, span.length, real);
            from = span.start + real.size();
        }
        if (block.find ("\t\trdf:value ", from) != std::string::npos)
            throw std::runtime_error (where + ": more scale points than steps");

        if (e.kind == Kind::stepped)
            replaceOnce (block, "\tlv2:portProperty lv2:enumeration ;", "\tlv2:portProperty lv2:enumeration , lv2:integer ;", where);
        else if (e.kind == Kind::flag)
            replaceOnce (block, "\tlv2:portProperty lv2:enumeration , lv2:toggled ;",
                         "\tlv2:portProperty lv2:enumeration , lv2:toggled , pprop:notAutomatic , pprop:notOnGUI ;", where);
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

        // A meter: the plug-in writes it, hosts only read it.
        dropFromList (block, "\tpatch:writable", "plug:has_clipped", where);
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
                                    "\ta lv2:SimulatorPlugin ;\n"
                                    "\tdoap:license <"
                  + licence + "> ;\n"
                              "\trdfs:comment "
                  + turtleString (comment) + " .\n";

        writeFileReplacing (path, finished);
    }
    catch (const std::exception& failure)
    {
        std::fprintf (stderr, "halvorn-lv2-turtle: %s\n", failure.what());
        return 1;
    }
    return 0;
}
