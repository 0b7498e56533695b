/*
 * Renders a selected set of close-microphone files in memory, measures each one, compares them
 * with one another and prints the results beside reference ranges. IrDetailSurvey::run picks the
 * choices first, then fills details and preRingDb on worker threads, and derives the comparisons
 * between files once the workers have joined. These vectors and nearestShapeDistance share the
 * index of choices, which is how printDetailSurvey finds the file name for a value.
 * capEdgeCorrelations holds one value per pair and has its own length. Printing only reads the
 * finished survey.
 */
#include "IrDetailSurvey.h"

#include "IrSynthesiser.h"

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

namespace halvorn::tools
{

// Takes a copy because it has to sort. An even count averages the middle two, so 1, 2, 4, 9 gives
// 3; an empty list gives 0.
double medianOf (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

IrDetailSurvey IrDetailSurvey::run()
{
    IrDetailSurvey survey;
    for (const auto& choice : irLibraryCatalogue())
        if (! choice.isRoom() && choice.presence == 3 && ! choice.tubeScreamer)
            survey.choices.push_back (choice);

    const auto count = survey.choices.size();
    // Both vectors get their final size before a thread starts. Each worker then writes only to
    // its own elements and nothing reallocates, so no lock is needed.
    survey.details.resize (count);
    survey.preRingDb.resize (count);
    {
        // Each file is independent: spread them over a few threads.
        const auto threads = std::max (1u, std::min (8u, std::thread::hardware_concurrency()));
        // hardware_concurrency may return 0 when the number is unknown; the lower bound of 1 keeps
        // the work from being skipped and the stride from being 0.
        std::vector<std::thread> workers;
        workers.reserve (threads);
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back ([&survey, t, threads, count]
            {
                // Each worker strides through the list: with 8 threads, worker 2 takes files 2,
                // 10, 18 and so on. t is captured by value because the loop goes on changing it
                // while the workers run.
                for (std::size_t i = t; i < count; i += threads)
                {
                    // The indices below depend on the order of this rate list: irs[0] is 44.1 kHz,
                    // irs[1] 48 kHz, and irs[2] the 96 kHz twin that both are held against.
                    const auto irs = renderImpulseResponses (survey.choices[i], { 44100, 48000, 96000 });
                    survey.details[i] = IrDetail::measure (irs[0], 44100.0);
                    // Keeps the worse of the two rates, so one figure covers both files.
                    survey.preRingDb[i] = std::max (halvorn::tools::preRingDb (irs[0], 44100.0, irs[2]), halvorn::tools::preRingDb (irs[1], 48000.0, irs[2]));
                }
            });
        // The comparisons below read every element of details, so all workers must have finished
        // first.
        for (auto& worker : workers)
            worker.join();
    }

    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < count; ++j)
        {
            const auto& a = survey.choices[i];
            const auto& b = survey.choices[j];
            // Fixing position 0 on the left and 1 on the right counts each pair once, although the
            // loops visit both orders.
            if (a.model == b.model && a.distance == b.distance && a.position == 0 && b.position == 1)
                survey.capEdgeCorrelations.push_back (curveCorrelation (survey.details[i].fineCurve, survey.details[j].fineCurve));
        }

    for (std::size_t i = 0; i < count; ++i)
    {
        // This start value stays in the result if no other file qualifies for comparison.
        double nearest = 1.0e9;
        for (std::size_t j = 0; j < count; ++j)
        {
            const auto& a = survey.choices[i];
            const auto& b = survey.choices[j];
            // The neighbouring distance of the same microphone and position
            // is the same sound a little further away: not another file.
            const bool neighbour = a.model == b.model && a.position == b.position && std::abs (a.distance - b.distance) == 1;
            if (i != j && ! neighbour)
                nearest = std::min (nearest, shapeDistance (survey.details[i].shape, survey.details[j].shape));
        }
        survey.nearestShapeDistance.push_back (nearest);
    }
    return survey;
}

namespace
{
// One line of the table. The value is compared with low and high only; real and target are text
// for the reader and take no part in the count.
struct Row
{
    const char* name;
    const char* real;
    std::function<double (const IrDetail&)> value;
    std::function<bool (const IrChoice&)> applies; // which files the target counts
    double low, high;                              // the range a file should lie in
    const char* target;
};

void printRow (std::FILE* out, const char* name, const char* real, const std::vector<double>& values, double low, double high,
               const char* target, const std::vector<std::string>& names = {})
{
    // Besides omitting an empty row, this protects the min_element and max_element dereferences
    // and the division by the count below.
    if (values.empty())
        return;
    int inside = 0;
    for (const auto v : values)
        inside += v >= low && v <= high ? 1 : 0;
    std::fprintf (out, "  %-44s %-26s %7.2f [%6.2f, %6.2f]  %3.0f %% in [%g, %g]   target: %s\n", name, real, medianOf (values),
                  *std::min_element (values.begin(), values.end()), *std::max_element (values.begin(), values.end()),
                  100.0 * inside / static_cast<double> (values.size()), low, high, target);
    // The file furthest outside, to show where the model misses.
    double worst = 0.0;
    // An index equal to the size means that no file lies outside. For a range of 1.0 to 2.1, a
    // value of 2.4 is 0.3 outside and wins over 0.8, which is 0.2 outside; a value on a bound
    // counts as inside. Without names the loop ends at once and no file is reported.
    std::size_t worstIndex = values.size();
    for (std::size_t i = 0; i < values.size() && i < names.size(); ++i)
    {
        const double outside = std::max (low - values[i], values[i] - high);
        if (outside > worst)
        {
            worst = outside;
            worstIndex = i;
        }
    }
    if (worstIndex < values.size())
        std::fprintf (out, "  %-44s furthest outside: %s (%.2f)\n", "", names[worstIndex].c_str(), values[worstIndex]);
}
} // namespace

void printDetailSurvey (std::FILE* out, const IrDetailSurvey& survey)
{
    const auto all = [] (const IrChoice&)
    { return true; };
    const auto grille = [] (const IrChoice& c)
    { return c.distance == 0; };
    const auto cap = [] (const IrChoice& c)
    { return c.position == 0; };
    // Targets with a single limit put the other bound far away, such as 100 or 1000, so the
    // printed share reflects that one limit. Where a target speaks of the median, the share is
    // additional information and the reader compares the median.
    const std::vector<Row> rows {
        { "fine structure 200 Hz-8 kHz (dB)", "1.49 [1.22, 1.88]", [] (const IrDetail& d)
    { return d.fine200To8k; }, all, 1.0, 2.1, ">= 90 % in 1.0-2.1" },
        { "fine structure 2-6 kHz (dB)", "1.16 [0.78, 1.79]", [] (const IrDetail& d)
    { return d.fine2kTo6k; }, all, 0.7, 1.9, ">= 90 % in 0.7-1.9" },
        { "fine structure 200 Hz-1 kHz (dB)", "0.63 [0.39, 1.71]", [] (const IrDetail& d)
    { return d.fine200To1k; }, all, 0.3, 1.8, ">= 90 % in 0.3-1.8" },
        { "notches deeper than 3 dB, 1-8 kHz", "7 [3, 14]", [] (const IrDetail& d)
    { return d.notches; }, all, 3.0, 1000.0, ">= 3 in >= 90 %" },
        { "detail in the first 2 ms, 1.5-8 kHz (dB)", "1.39 [0.76, 2.00]", [] (const IrDetail& d)
    { return d.firstTwoMsDetail; }, all, 0.9, 100.0, "median >= 0.9" },
        { "63 Hz band re 1 kHz, grille (dB)", "-6.7 [-16.7, -1.7]", [] (const IrDetail& d)
    { return d.band63Db; }, grille, -100.0, -2.0, "<= -2 for every file" },
        { "80 Hz band re 1 kHz, grille (dB)", "-1.1 [-12.0, +6.1]", [] (const IrDetail& d)
    { return d.band80Db; }, grille, -100.0, 6.0, "<= +6 for every file" },
        { "800 Hz band re 1 kHz (dB)", "+1.3 [-1.6, +2.8]", [] (const IrDetail& d)
    { return d.band800Db; }, all, -2.5, 100.0, ">= -2.5 for every file" },
        { "early/late energy at 4 kHz (dB)", "19.7 [9.5, 21.6]", [] (const IrDetail& d)
    { return d.earlyLate4kDb; }, all, 12.0, 100.0, "median >= 12" },
        { "  the cap files", "", [] (const IrDetail& d)
    { return d.earlyLate4kDb; }, cap, 9.5, 100.0, "every cap >= 9.5" },
        { "early/late energy at 1 kHz (dB)", "9.2 [1.1, 13.2]", [] (const IrDetail& d)
    { return d.earlyLate1kDb; }, all, -100.0, 13.1, "median <= 13.1" },
        { "decay per 20 dB, 500 Hz octave (ms)", "37.7 [13.4, 178]", [] (const IrDetail& d)
    { return d.decay500Ms; }, all, 13.0, 1000.0, "median >= 13" },
        { "decay per 20 dB, 1 kHz octave (ms)", "32.5 [13.6, 138]", [] (const IrDetail& d)
    { return d.decay1kMs; }, all, 13.0, 1000.0, "median >= 13" },
        { "waterfall: 2-4 kHz falls 15 dB within (ms)", "1.75 [0.9, 6.0]", [] (const IrDetail& d)
    { return d.waterfallMs; }, all, 0.9, 6.0, ">= 90 % in 0.9-6" },
        { "discrete reflections in the first 20 ms", "3 [1, 9]", [] (const IrDetail& d)
    { return d.reflections; }, all, 1.0, 1000.0, ">= 1 in >= 90 %" },
    };

    std::fprintf (out, "\nDetail, low end and box of the %d close files (presence 3, no pedal, 44.1 kHz) against nine real\n"
                       "close-miked cabinets:\n  %-44s %-26s %s\n",
                  static_cast<int> (survey.choices.size()), "measure", "real: median [min, max]", "ours: median [min, max], share in range");
    for (const auto& row : rows)
    {
        // Values and names are appended together, so they stay in step even when applies leaves
        // files out.
        std::vector<double> values;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < survey.choices.size(); ++i)
            if (row.applies (survey.choices[i]))
            {
                values.push_back (row.value (survey.details[i]));
                names.push_back (irFileName (survey.choices[i]));
            }
        printRow (out, row.name, row.real, values, row.low, row.high, row.target, names);
    }
    // Passed without names because each value belongs to a pair of files, not to one.
    printRow (out, "cap-edge correlation of the fine structure", "0.58 [0.26, 0.78]", survey.capEdgeCorrelations, 0.26, 0.78, "median in 0.26-0.78");
    // These last two measures have one value for each choice, so the full list of names in the
    // order of choices matches them.
    std::vector<std::string> names;
    names.reserve (survey.choices.size());
    for (const auto& choice : survey.choices)
        names.push_back (irFileName (choice));
    printRow (out, "shape distance to the nearest other file (dB)", "2.0 [1.4, 2.8] (mic change)", survey.nearestShapeDistance, 1.0, 100.0, "median >= 1.0", names);
    printRow (out, "ringing before the onset, 44.1/48 kHz (dB)", "none", survey.preRingDb, -1000.0, -60.0, "<= -60 in every file", names);
}

} // namespace halvorn::tools
