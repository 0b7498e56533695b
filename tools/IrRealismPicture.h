#pragma once

#include <string>

namespace halvorn::tools
{

/** An SVG picture of the SM57 at the grille (cap and edge, presence 3, at
    44.1 kHz) against the real close-miked cabinets: third-octave bands
    relative to 1 kHz, the real 10th-90th percentile as a shaded band and the
    real median as a dashed line. Renders what it draws. */
std::string realismPictureSvg();

/** An SVG picture of the fine structure: the 1/12-octave response of the
    SM57 at the grille, at the cap and at the edge (presence 3, 44.1 kHz),
    relative to the 1 kHz level, 100 Hz - 10 kHz, each beside its own
    1/3-octave smoothing. Renders what it draws. */
std::string fineStructurePictureSvg();

} // namespace halvorn::tools
