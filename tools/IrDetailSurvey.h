#pragma once

#include "IrDetail.h"
#include "IrLibraryCatalogue.h"

#include <cstdio>
#include <vector>

namespace halvorn::tools
{

/** The close-microphone files of the library at presence 3 without the pedal,
    each measured with IrDetail at 44.1 kHz, with what needs pairs of files:
    the cap-edge correlations and each file's nearest other file. */
struct IrDetailSurvey
{
    std::vector<IrChoice> choices;
    std::vector<IrDetail> details;
    std::vector<double> preRingDb;            // the worse of 44.1 and 48 kHz, per file
    std::vector<double> capEdgeCorrelations;  // per microphone and distance
    std::vector<double> nearestShapeDistance; // per file

    /** Renders and measures (a few seconds on several threads). */
    static IrDetailSurvey run();
};

/** Prints each measure of the survey beside the real cabinets' figures and
    the target. */
void printDetailSurvey (std::FILE* out, const IrDetailSurvey& survey);

/** Median of values (which it reorders). */
double medianOf (std::vector<double> values);

} // namespace halvorn::tools
