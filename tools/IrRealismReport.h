#pragma once

#include <cstdio>

namespace halvorn::tools
{

/** Prints how the generated library compares with real close-miked cabinets:
    the SM57's band table at each position beside the real percentiles, every
    model's centroid against the SM57's, decay times, the top octave at each
    rate, the distance steps, presence and pedal, the agreement of the three
    rates and the stereo rooms' correlation. Renders what it measures. */
void printRealismReport (std::FILE* out);

} // namespace halvorn::tools
