/*
 * Renders selected catalogue choices, measures them and prints the figures as a series of text
 * tables. Most tables go through one helper that renders a choice and returns its measurements;
 * the stereo table renders directly because it compares two channels. Band levels are mostly given
 * relative to the same response's 1 kHz band, which cancels overall gain. No results are kept from
 * one table to the next, so each section can be changed or moved alone, at the price of rendering
 * some choices more than once.
 */
#include "IrRealismReport.h"

#include "IrLibraryCatalogue.h"
#include "IrMeasurements.h"
#include "IrSynthesiser.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace halvorn::tools
{
namespace
{
constexpr double reportRate = 44100.0;
constexpr double widenDb = 3.0;

// Each call renders again, so callers that need several figures keep the returned object.
IrMeasurements measure (const IrChoice& choice, double rate = reportRate, int channel = 0)
{
    return IrMeasurements (renderImpulseResponse (choice, rate), channel, rate);
}

std::string stem (const IrChoice& choice)
{
    auto name = irFileName (choice);
    // Drops four characters, the length of an ending such as .wav; an extension of another length
    // would leave a wrong stem.
    return name.substr (0, name.size() - 4);
}

void printBandsRow (std::FILE* out, const char* label, const std::array<double, 14>& bands, double centroid, double decay)
{
    // The widths 34, 6, 8 and 7 match the heading printed by printRealismReport; change both
    // together or the columns no longer line up.
    std::fprintf (out, "%-34s", label);
    for (const double level : bands)
        std::fprintf (out, "%6.1f", level);
    std::fprintf (out, "%8.0f%7.1f\n", centroid, decay);
}

// Bands 100 Hz - 10 kHz inside the real 10th-90th percentile widened by 3 dB,
// and the RMS of the difference from the real median with its mean removed.
std::pair<int, double> againstReal (const std::array<double, 14>& bands)
{
    int inside = 0;
    std::vector<double> differences;
    // Indices 1 to 12 leave out 63 Hz and 12.5 kHz. Index 6 is the 1 kHz band, 0 dB on both sides
    // by definition, so it counts as inside for any input from referenceBandsDb.
    for (std::size_t b = 1; b <= 12; ++b)
    {
        // At 100 Hz, for example, the limits are 5.3 - 3 = 2.3 dB and 8.6 + 3 = 11.6 dB, both
        // inclusive.
        if (bands[b] >= realTenthPercentile.bandsDb[b] - widenDb && bands[b] <= realNinetiethPercentile.bandsDb[b] + widenDb)
            ++inside;
        differences.push_back (bands[b] - realMedian.bandsDb[b]);
    }
    // Removing the mean leaves the shape alone: a curve that lies 2 dB above the median in each
    // band scores 0.
    double mean = 0.0;
    for (const double d : differences)
        mean += d / static_cast<double> (differences.size());
    double squares = 0.0;
    for (const double d : differences)
        squares += (d - mean) * (d - mean) / static_cast<double> (differences.size());
    return { inside, std::sqrt (squares) };
}

const char* modelName (MicModel model)
{
    switch (model)
    {
        case MicModel::SM57:  return "SM57";
        case MicModel::C414:  return "C414";
        case MicModel::MD421: return "MD421";
        case MicModel::SM7B:  return "SM7B";
        case MicModel::U87:   return "U87";
        case MicModel::NT5:   return "NT5";
    }
    // Reached only by a value that is none of the enumerators. Without a default case, compilers
    // can warn when a new model has no name here.
    return "";
}

std::vector<int> distancesOf (MicModel model)
{
    std::vector<int> distances;
    // Reading the catalogue keeps the report to distances the model allows, in catalogue order.
    // Fixing presence and pedal and taking position 0 or -1 skips the variants of a distance, and
    // the search drops any repeat.
    for (const auto& choice : irLibraryCatalogue())
        if (choice.model == model && ! choice.isRoom() && choice.presence == 3 && ! choice.tubeScreamer
            && choice.position <= 0 && std::find (distances.begin(), distances.end(), choice.distance) == distances.end())
            distances.push_back (choice.distance);
    return distances;
}

// Correlation of the two channels after both pass the same third-octave
// band-pass, at zero lag, over the whole response.
double bandCorrelation (const juce::AudioBuffer<float>& ir, double rate, double centre)
{
    std::vector<double> channels[2];
    for (int c = 0; c < 2; ++c)
    {
        // New filters for each channel start from a cleared state, and equal coefficients shift
        // both channels alike, so the filtering adds no difference between them.
        juce::dsp::IIR::Filter<double> low, high;
        // A Q of 4.32 is 1 / (2^(1/6) - 2^(-1/6)), a third-octave width; the second pass steepens
        // the slopes.
        low.coefficients = juce::dsp::IIR::Coefficients<double>::makeBandPass (rate, centre, 4.32);
        high.coefficients = juce::dsp::IIR::Coefficients<double>::makeBandPass (rate, centre, 4.32);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            channels[c].push_back (high.processSample (low.processSample (ir.getSample (c, i))));
    }
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
    {
        lr += channels[0][i] * channels[1][i];
        ll += channels[0][i] * channels[0][i];
        rr += channels[1][i] * channels[1][i];
    }
    // Ranges from -1 to 1, whatever the channels' levels: (1, 0) against (1, 1) gives 1 / sqrt (2)
    // = 0.71. Both channels need some energy in the band, since otherwise this divides by zero.
    return lr / std::sqrt (ll * rr);
}
} // namespace

void printRealismReport (std::FILE* out)
{
    // NT5 is absent because it is used for rooms only. The order here is the order of rows and
    // columns in the tables below.
    constexpr std::array<MicModel, 5> closeModels { MicModel::SM57, MicModel::MD421, MicModel::SM7B, MicModel::U87, MicModel::C414 };
    // Indexed by the position number, so the order must follow cap 0, edge 1, cone near 2, cone
    // far 3.
    constexpr std::array<const char*, 4> positionNames { "cap", "edge", "cone_near", "cone_far" };

    std::fprintf (out, "Third-octave band levels relative to 1 kHz (dB), centroid (Hz), decay to -20 dB (ms), at 44.1 kHz\n%-34s", "");
    for (const double centre : referenceBandCentres)
        std::fprintf (out, "%6.0f", centre);
    std::fprintf (out, "%8s%7s\n", "centr", "decay");
    printBandsRow (out, "real, 10th percentile", realTenthPercentile.bandsDb, realTenthPercentile.centroidHz, realTenthPercentile.decayMs);
    printBandsRow (out, "real, median", realMedian.bandsDb, realMedian.centroidHz, realMedian.decayMs);
    printBandsRow (out, "real, 90th percentile", realNinetiethPercentile.bandsDb, realNinetiethPercentile.centroidHz, realNinetiethPercentile.decayMs);
    // Rows run cap, cone near, cone far, edge, which is not the numeric order of the positions.
    for (const int position : { 0, 2, 3, 1 })
    {
        const auto choice = closeMicChoice (MicModel::SM57, 0, position);
        const auto m = measure (choice);
        printBandsRow (out, stem (choice).c_str(), m.referenceBandsDb(), m.centroidHz(), m.decayTo20DbMs());
    }
    std::fprintf (out, "\nAgainst the real cabinets (100 Hz - 10 kHz, 12 bands): inside the 10th-90th percentile widened by 3 dB; shape RMS from the median\n");
    for (const int position : { 0, 2, 3, 1 })
    {
        const auto choice = closeMicChoice (MicModel::SM57, 0, position);
        const auto [inside, rms] = againstReal (measure (choice).referenceBandsDb());
        std::fprintf (out, "  %-32s %2d of 12 inside, shape RMS %.1f dB\n", stem (choice).c_str(), inside, rms);
    }

    std::fprintf (out, "\nCentroid at the grille against the SM57 at the same position (Hz, %%)\n");
    for (const int position : { 0, 2, 3, 1 })
    {
        // Measured once for each position as the base of the percentages: 4400 Hz against 4000 Hz
        // prints as +10.0%.
        const double sm57 = measure (closeMicChoice (MicModel::SM57, 0, position)).centroidHz();
        std::fprintf (out, "  %-10s SM57 %5.0f", positionNames[static_cast<std::size_t> (position)], sm57);
        for (const auto model : closeModels)
            if (model != MicModel::SM57)
            {
                const double c = measure (closeMicChoice (model, 0, position)).centroidHz();
                std::fprintf (out, "   %s %5.0f (%+5.1f%%)", modelName (model), c, 100.0 * (c / sm57 - 1.0));
            }
        std::fprintf (out, "\n");
    }
    std::fprintf (out, "  The same microphones' bands (as the first table)\n");
    for (const int position : { 0, 2 })
        for (const auto model : closeModels)
        {
            const auto choice = closeMicChoice (model, 0, position);
            const auto m = measure (choice);
            printBandsRow (out, stem (choice).c_str(), m.referenceBandsDb(), m.centroidHz(), m.decayTo20DbMs());
        }

    std::fprintf (out, "\nEdge against cap at the grille: mean change at 4-6.3 kHz relative to 1 kHz (dB), centroid change (%%); decay to -20 dB at cap and edge (ms)\n");
    for (const auto model : closeModels)
    {
        const auto cap = measure (closeMicChoice (model, 0, 0));
        const auto edge = measure (closeMicChoice (model, 0, 1));
        // The mean edge-minus-cap change of three bands, less the change at 1 kHz. If the three
        // fall by 6 dB each and 1 kHz falls by 1 dB, the result is -5 dB.
        const double presenceChange = (edge.thirdOctaveDb (4000.0) + edge.thirdOctaveDb (5000.0) + edge.thirdOctaveDb (6300.0)
                                       - cap.thirdOctaveDb (4000.0) - cap.thirdOctaveDb (5000.0) - cap.thirdOctaveDb (6300.0))
                                        / 3.0
                                    - (edge.thirdOctaveDb (1000.0) - cap.thirdOctaveDb (1000.0));
        std::fprintf (out, "  %-6s %+5.1f dB  %+5.1f%%   decay cap %5.1f  edge %5.1f\n", modelName (model), presenceChange,
                      100.0 * (edge.centroidHz() / cap.centroidHz() - 1.0), cap.decayTo20DbMs(), edge.decayTo20DbMs());
    }

    std::fprintf (out, "\nTop octave at the cap (grille, presence 3): 10 kHz and 12.5 kHz bands relative to 1 kHz (dB)\n");
    for (const auto model : closeModels)
    {
        std::fprintf (out, "  %-6s", modelName (model));
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            // The 12.5 kHz band ends near 14.0 kHz, below half of even the lowest rate, so the
            // three columns cover the same frequencies.
            const auto m = measure (closeMicChoice (model, 0, 0), rate);
            std::fprintf (out, "   %5.1f kHz: %6.1f %6.1f", rate / 1000.0, m.thirdOctaveDb (10000.0) - m.thirdOctaveDb (1000.0),
                          m.thirdOctaveDb (12500.0) - m.thirdOctaveDb (1000.0));
        }
        std::fprintf (out, "\n");
    }

    std::fprintf (out, "\nDistance steps (cap where there is a position): 100 Hz minus 1 kHz band (dB), arrival (ms)\n");
    for (const auto model : closeModels)
    {
        std::fprintf (out, "  %-6s", modelName (model));
        for (const int distance : distancesOf (model))
        {
            // Position 0 can be passed for each distance, because closeMicChoice replaces it with
            // -1 from distance 3 on.
            const auto choice = closeMicChoice (model, distance, 0);
            const auto m = measure (choice);
            const auto name = stem (choice);
            // Takes up to six characters after the first underscore as a short label:
            // 57_grill_cap_pres_3 gives "grill_".
            const auto distanceName = name.substr (name.find ('_') + 1, 6);
            std::fprintf (out, "  %s %+5.1f @%.2f", distanceName.c_str(), m.thirdOctaveDb (100.0) - m.thirdOctaveDb (1000.0),
                          m.arrivalMs());
        }
        std::fprintf (out, "\n");
    }
    std::fprintf (out, "  C414 at each distance (cap where there is a position), bands relative to 1 kHz; the floor notches near 250 Hz at 1 foot\n");
    for (const int distance : distancesOf (MicModel::C414))
    {
        const auto choice = closeMicChoice (MicModel::C414, distance, 0);
        const auto m = measure (choice);
        printBandsRow (out, ("  " + stem (choice)).c_str(), m.referenceBandsDb(), m.centroidHz(), m.decayTo20DbMs());
    }
    std::fprintf (out, "\nPresence 1-5 (SM57 grille cap): mean of the 2.5, 3.15 and 4 kHz bands relative to 1 kHz (dB)\n ");
    for (int presence = 1; presence <= 5; ++presence)
    {
        // Only the presence varies here, so differences between the columns come from that
        // setting.
        const auto m = measure (closeMicChoice (MicModel::SM57, 0, 0, presence));
        std::fprintf (out, "  %d: %+5.1f", presence,
                      (m.thirdOctaveDb (2500.0) + m.thirdOctaveDb (3150.0) + m.thirdOctaveDb (4000.0)) / 3.0 - m.thirdOctaveDb (1000.0));
    }
    std::fprintf (out, "\nPedal: 100 Hz band relative to 1 kHz, change from the twin without it (dB)\n");
    // A near cap, a near cone and a far position, which has to be -1 in the last case only in
    // meaning: closeMicChoice would set it anyway.
    for (const auto& base : { closeMicChoice (MicModel::SM57, 0, 0), closeMicChoice (MicModel::U87, 0, 2), closeMicChoice (MicModel::C414, 5, -1) })
    {
        // A copy with one flag changed, so the two measurements differ by the pedal alone.
        auto pedal = base;
        pedal.tubeScreamer = true;
        const auto a = measure (base);
        const auto b = measure (pedal);
        // A difference of two relative levels: -2 dB with the pedal and +4 dB without it prints as
        // -6.0, meaning less bass against 1 kHz.
        std::fprintf (out, "  %-28s %+5.1f\n", stem (base).c_str(),
                      (b.thirdOctaveDb (100.0) - b.thirdOctaveDb (1000.0)) - (a.thirdOctaveDb (100.0) - a.thirdOctaveDb (1000.0)));
    }

    std::fprintf (out, "\nThe three rates: largest band difference 63 Hz - 16 kHz from the 96 kHz file (dB)\n");
    for (const auto& choice : { closeMicChoice (MicModel::SM57, 0, 0), closeMicChoice (MicModel::C414, 0, 0), closeMicChoice (MicModel::U87, 5, -1) })
    {
        const auto reference = measure (choice, 96000.0);
        std::fprintf (out, "  %-28s", stem (choice).c_str());
        for (const double rate : { 44100.0, 48000.0 })
        {
            const auto m = measure (choice, rate);
            double largest = 0.0;
            // Third-octave steps from 63 Hz make 25 bands, the last at 63 * 2^8 = 16128 Hz. The
            // limit of 16500 leaves room for rounding in the repeated product, and that band still
            // ends below 22050 Hz.
            for (double centre = 63.0; centre < 16500.0; centre *= std::pow (2.0, 1.0 / 3.0))
                largest = std::max (largest, std::abs ((m.thirdOctaveDb (centre) - m.thirdOctaveDb (1000.0))
                                                       - (reference.thirdOctaveDb (centre) - reference.thirdOctaveDb (1000.0))));
            std::fprintf (out, "   %.1f kHz: %.2f", rate / 1000.0, largest);
        }
        std::fprintf (out, "\n");
    }

    std::fprintf (out, "\nNT5 stereo rooms: correlation of the channels in third-octave bands (the whole IR: the direct sound,\n"
                       "the same at both capsules of the pair, holds the dead room's up at the top)\n");
    for (const auto room : { RoomType::live, RoomType::dead })
    {
        // Filled by hand since closeMicChoice sets no room; distance and position keep defaults
        // that do not apply to a room.
        IrChoice choice;
        choice.model = MicModel::NT5;
        choice.room = room;
        choice.presence = 3;
        // Rendered once and used for all eight bands, with both channels kept for the correlation.
        const auto ir = renderImpulseResponse (choice, reportRate);
        std::fprintf (out, "  %-22s", stem (choice).c_str());
        for (const double centre : { 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
            std::fprintf (out, "  %5.0f: %+.2f", centre, bandCorrelation (ir, reportRate, centre));
        std::fprintf (out, "\n");
    }
}

} // namespace halvorn::tools
