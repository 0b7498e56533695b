/*
 * Builds two SVG charts as strings, setting the synthesised SM57 responses against measured
 * cabinet figures and against their own smoothing. Frequencies and levels become pixel positions
 * through a logarithmic horizontal and a linear vertical mapping, and small helpers turn those
 * into point lists and labels. Both charts share the canvas and frame constants, but the second
 * maps with a narrower frequency range and a taller level range of its own. SVG paints in document
 * order, so the sequence of appends decides what covers what: background, grid, frame, data, then
 * legend. Each call renders its impulse responses afresh.
 */
#include "IrRealismPicture.h"

#include "IrDetail.h"
#include "IrLibraryCatalogue.h"
#include "IrMeasurements.h"
#include "IrSynthesiser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace halvorn::tools
{
namespace
{
constexpr double width = 820.0, height = 470.0;
constexpr double left = 70.0, right = 790.0, top = 50.0, bottom = 390.0;
constexpr double lowestHz = 50.0, highestHz = 16000.0;
constexpr double topDb = 15.0, bottomDb = -35.0;

// Equal frequency ratios take equal widths: 50 Hz lands on 70, 16 kHz on 790, and 1 kHz at 70 +
// 720 * ln 20 / ln 320, about 444. Needs hz above zero and does not clamp.
double xFor (double hz)
{
    return left + (right - left) * std::log (hz / lowestHz) / std::log (highestHz / lowestHz);
}

// SVG's y grows downwards, so the level is subtracted from the top one. 340 pixels for 50 dB make
// 6.8 pixels per dB: 0 dB lands on 152. Levels outside +15 to -35 dB fall outside the frame.
double yFor (double db)
{
    return top + (bottom - top) * (topDb - db) / (topDb - bottomDb);
}

// Passes exactly two doubles to the pattern, so it may hold at most two floating-point
// conversions; a pattern with one ignores b. The result is cut at 255 characters, which is why
// longer elements are joined from several calls.
std::string format (const char* pattern, double a, double b)
{
    char text[256];
    std::snprintf (text, sizeof text, pattern, a, b);
    return text;
}

// The bands must be in the order of referenceBandCentres, since the index alone pairs a level with
// its frequency. The space after each pair separates it from the next.
std::string points (const std::array<double, 14>& bands)
{
    std::string result;
    for (std::size_t b = 0; b < bands.size(); ++b)
        result += format ("%.1f,%.1f ", xFor (referenceBandCentres[b]), yFor (bands[b]));
    return result;
}

// The words go into the markup unescaped, so they must not contain an ampersand or a less-than
// sign. y is the text's baseline, not its middle.
std::string text (double x, double y, const std::string& words, const char* anchor = "middle", int size = 13)
{
    return format ("<text x=\"%.1f\" y=\"%.1f\"", x, y) + " font-size=\"" + std::to_string (size) + "\" text-anchor=\"" + anchor + "\">"
         + words + "</text>\n";
}

// Relies on closeMicChoice's defaults for presence 3 and no pedal. The levels are relative to the
// 1 kHz band, so the renderer's peak scaling cancels out and that band is 0 dB for both positions.
std::array<double, 14> sm57Bands (int position)
{
    const auto choice = closeMicChoice (MicModel::SM57, 0, position);
    return IrMeasurements (renderImpulseResponse (choice, 44100.0), 0, 44100.0).referenceBandsDb();
}
} // namespace

std::string realismPictureSvg()
{
    std::string svg = format ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\">\n", width, height);
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += text (width / 2.0, 24.0, "SM57 at the grille against four real closed-back cabinets (third-octave bands re 1 kHz)", "middle", 15);

    // Grid and labels.
    for (double db = -30.0; db <= topDb; db += 10.0)
    {
        svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", left, right) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", yFor (db), yFor (db));
        // Four pixels down puts the digits' middle, rather than their baseline, on the grid line.
        svg += text (left - 8.0, yFor (db) + 4.0, format ("%+.0f", db, 0.0), "end");
    }
    for (const double hz : { 100.0, 1000.0, 10000.0 })
    {
        svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", xFor (hz), xFor (hz)) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", top, bottom);
        svg += text (xFor (hz), bottom + 18.0, hz < 1000.0 ? "100 Hz" : hz < 10000.0 ? "1 kHz"
                                                                                     : "10 kHz");
    }
    svg += format ("<rect x=\"%.1f\" y=\"%.1f\"", left, top) + format (" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#888888\"/>\n", right - left, bottom - top);
    svg += text (20.0, (top + bottom) / 2.0, "dB", "middle");

    // The real spread: 10th to 90th percentile as one shaded polygon.
    std::string band = points (realNinetiethPercentile.bandsDb);
    // Walks the lower edge from 12.5 kHz back to 63 Hz, so the outline runs round the area; in
    // forward order it would cross itself. The test compares before decrementing, so the unsigned
    // index runs from 13 to 0 and stops without wrapping.
    for (std::size_t b = realTenthPercentile.bandsDb.size(); b-- > 0;)
        band += format ("%.1f,%.1f ", xFor (referenceBandCentres[b]), yFor (realTenthPercentile.bandsDb[b]));
    // Goes in before the median and the curves, as its opaque fill would hide them.
    svg += "<polygon points=\"" + band + "\" fill=\"#cfd8e3\" stroke=\"none\"/>\n";
    svg += "<polyline points=\"" + points (realMedian.bandsDb) + "\" fill=\"none\" stroke=\"black\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>\n";

    struct Curve
    {
        int position;
        const char* colour;
    };
    for (const auto& curve : { Curve { 0, "#d9480f" }, Curve { 1, "#1864ab" } })
        svg += "<polyline points=\"" + points (sm57Bands (curve.position)) + "\" fill=\"none\" stroke=\"" + curve.colour + "\" stroke-width=\"2.5\"/>\n";

    // Legend.
    const double legendY = bottom + 42.0;
    // Text sits on its baseline at legendY, so the swatch starts 9 pixels above it and the line
    // samples 4 above, level with the letters.
    svg += format ("<rect x=\"%.1f\" y=\"%.1f\" width=\"28\" height=\"10\" fill=\"#cfd8e3\"/>\n", left, legendY - 9.0);
    svg += text (left + 34.0, legendY, "real, 10th-90th percentile", "start");
    svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", left + 230.0, left + 258.0) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"black\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>\n", legendY - 4.0, legendY - 4.0);
    svg += text (left + 264.0, legendY, "real, median", "start");
    svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", left + 380.0, left + 408.0) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#d9480f\" stroke-width=\"2.5\"/>\n", legendY - 4.0, legendY - 4.0);
    svg += text (left + 414.0, legendY, "ours, cap", "start");
    svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", left + 500.0, left + 528.0) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#1864ab\" stroke-width=\"2.5\"/>\n", legendY - 4.0, legendY - 4.0);
    svg += text (left + 534.0, legendY, "ours, edge (57_grill_*_pres_3)", "start");
    svg += "</svg>\n";
    return svg;
}

std::string fineStructurePictureSvg()
{
    // Static storage lets the lambdas below use these without capturing them, even where std::max
    // takes one by reference.
    static constexpr double fineLowHz = 100.0, fineHighHz = 10000.0, fineTopDb = 20.0, fineBottomDb = -40.0;
    const auto x = [] (double hz)
    { return left + (right - left) * std::log (hz / fineLowHz) / std::log (fineHighHz / fineLowHz); };
    // What falls below the frame (the edge's top octave) is drawn along its floor.
    const auto y = [] (double db)
    { return top + (bottom - top) * (fineTopDb - std::max (db, fineBottomDb)) / (fineTopDb - fineBottomDb); };

    std::string svg = format ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\">\n", width, height);
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += text (width / 2.0, 24.0, "The cone's own detail: SM57 at the grille, 1/12-octave response re 1 kHz (the edge 15 dB lower)", "middle", 15);
    for (double db = -40.0; db <= fineTopDb; db += 10.0)
    {
        svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", left, right) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", y (db), y (db));
        svg += text (left - 8.0, y (db) + 4.0, format ("%+.0f", db, 0.0), "end");
    }
    for (const double hz : { 100.0, 1000.0, 10000.0 })
    {
        svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", x (hz), x (hz)) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", top, bottom);
        svg += text (x (hz), bottom + 18.0, hz < 1000.0 ? "100 Hz" : hz < 10000.0 ? "1 kHz"
                                                                                  : "10 kHz");
    }
    svg += format ("<rect x=\"%.1f\" y=\"%.1f\"", left, top) + format (" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#888888\"/>\n", right - left, bottom - top);
    svg += text (20.0, (top + bottom) / 2.0, "dB", "middle");

    struct Curve
    {
        int position;
        double offsetDb;
        const char* colour;
    };
    // The offset only separates the curves: 15 dB at 340 / 60 pixels per dB is 85 pixels. The
    // shifted edge therefore meets the floor once it is 25 dB below its own 1 kHz level.
    for (const auto& curve : { Curve { 0, 0.0, "#d9480f" }, Curve { 1, -15.0, "#1864ab" } })
    {
        const auto ir = renderImpulseResponse (closeMicChoice (MicModel::SM57, 0, curve.position), 44100.0);
        // The third-octave level at 1 kHz is the zero for both smoothings of this position, so
        // their heights stay comparable; the finer curve need not pass through 0 dB there. front()
        // requires at least one returned band.
        const auto reference = fractionalOctaveLevels (ir, 44100.0, 3.0, 1000.0, 1000.0).front().second;
        // The coarse smoothing comes first, so the detailed line is painted over it.
        for (const double fraction : { 3.0, 12.0 })
        {
            std::string line;
            for (const auto& [hz, db] : fractionalOctaveLevels (ir, 44100.0, fraction, fineLowHz, fineHighHz))
                line += format ("%.1f,%.1f ", x (hz), y (db - reference + curve.offsetDb));
            // Each branch of the choice below closes the stroke-width quote itself, because the
            // dashed one adds a further attribute after it.
            svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + curve.colour + "\" stroke-width=\""
                 + (fraction < 6.0 ? "1.5\" stroke-dasharray=\"5 4\"" : "1.5\"") + "/>\n";
        }
    }

    const double legendY = bottom + 42.0;
    svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", left, left + 28.0) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#d9480f\" stroke-width=\"1.5\"/>\n", legendY - 4.0, legendY - 4.0);
    svg += text (left + 34.0, legendY, "cap (57_grill_cap_pres_3)", "start");
    svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", left + 250.0, left + 278.0) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#1864ab\" stroke-width=\"1.5\"/>\n", legendY - 4.0, legendY - 4.0);
    svg += text (left + 284.0, legendY, "edge (57_grill_edge_pres_3)", "start");
    // Grey stands for neither position: the dashes mark the smoothing in both colours.
    svg += format ("<line x1=\"%.1f\" x2=\"%.1f\"", left + 500.0, left + 528.0) + format (" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#555555\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\"/>\n", legendY - 4.0, legendY - 4.0);
    svg += text (left + 534.0, legendY, "1/3-octave smoothing", "start");
    svg += "</svg>\n";
    return svg;
}

} // namespace halvorn::tools
