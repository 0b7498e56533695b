#pragma once

#include <string>

namespace halvorn::tools
{

/** An SVG picture of the SM57 at the grille (cap and edge, presence 3, at
    44.1 kHz) against the real close-miked cabinets: third-octave bands
    relative to 1 kHz, the real 10th-90th percentile as a shaded band and the
    real median as a dashed line. Renders what it draws. */
std::string realismPictureSvg();

} // namespace halvorn::tools
