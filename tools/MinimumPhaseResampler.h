#pragma once

#include <vector>

namespace halvorn::tools
{

/** Converts an impulse response from the model's rate to a lower one without
    a linear-phase filter's ringing ahead of the onset: the spectrum is cut
    at the new rate's band edge through a minimum-phase low-pass (flat to
    18 kHz, a raised-cosine fall to -100 dB by 21.5 kHz), so whatever the band
    limit rings comes after the sound, as in a real recording chain. The
    result's length is the input's scaled by the rates. Offline only: it
    plans and allocates. */
std::vector<double> convertMinimumPhase (const std::vector<double>& signal, double fromRate, double toRate);

} // namespace halvorn::tools
