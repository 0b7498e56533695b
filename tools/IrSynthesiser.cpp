#include "IrSynthesiser.h"

#include "Biquad.h"
#include "RealFft.h"

#include "MinimumPhaseResampler.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <tuple>

namespace halvorn::tools
{
namespace
{
constexpr double speedOfSound = 343.0;  // metres per second
constexpr double pi = 3.14159265358979323846;
constexpr double peakLevel = 0.8912509381337456;  // -1 dBFS

// Seeded Gaussian noise that gives the same samples with every standard
// library (std::normal_distribution is implementation-defined).
class GaussianNoise
{
public:
    explicit GaussianNoise (std::uint32_t seed) : engine (seed) {}

    double next()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        const double u1 = (static_cast<double> (engine()) + 0.5) / 4294967296.0;
        const double u2 = (static_cast<double> (engine()) + 0.5) / 4294967296.0;
        const double radius = std::sqrt (-2.0 * std::log (u1));
        spare = radius * std::sin (2.0 * pi * u2);
        hasSpare = true;
        return radius * std::cos (2.0 * pi * u2);
    }

    double uniform (double low, double high)
    {
        return low + (high - low) * (static_cast<double> (engine()) / 4294967296.0);
    }

private:
    std::mt19937 engine;
    double spare = 0.0;
    bool hasSpare = false;
};

// Places a band-limited-enough impulse between two samples (linear split).
void addImpulse (std::vector<double>& signal, double position, double gain)
{
    if (position < 0.0)
        position = 0.0;

    const auto index = static_cast<std::size_t> (position);
    const double fraction = position - static_cast<double> (index);

    if (index < signal.size())
        signal[index] += gain * (1.0 - fraction);
    if (index + 1 < signal.size())
        signal[index + 1] += gain * fraction;
}

void addInto (std::vector<double>& target, const std::vector<double>& source)
{
    for (std::size_t i = 0; i < target.size(); ++i)
        target[i] += source[i];
}

// A raised-cosine fade over the end, so the truncated tail does not click.
void fadeOut (std::vector<double>& signal, std::size_t fadeLength)
{
    fadeLength = std::min (fadeLength, signal.size());
    const std::size_t start = signal.size() - fadeLength;
    for (std::size_t i = 0; i < fadeLength; ++i)
        signal[start + i] *= 0.5 * (1.0 + std::cos (pi * static_cast<double> (i + 1) / static_cast<double> (fadeLength)));
}

//==============================================================================
// Every IR is computed once at the model rate; the 44.1 and 48 kHz files are
// minimum-phase conversions of it, so the three rates share one response up
// to their own band edges (per-rate bilinear designs had darkened the lower
// rates' top octave by 3-16 dB) and nothing rings ahead of the onset (the
// product's linear-phase resampler had put up to -37 dB there, 1.6 ms early).
constexpr double modelRate = 96000.0;

std::vector<double> onePoleLowPassed (std::vector<double> signal, double fs, double cutoff)
{
    Biquad::onePoleLowPass (fs, cutoff).processInPlace (signal);
    return signal;
}

//==============================================================================
// The loudspeaker: a 12-inch guitar driver (data sheets: 70-5000 Hz, cone
// break-up peaks at 2-4 kHz) on its axis, in a closed box. Fitted so that the
// SM57 at the grille lands within the spread of four real closed-back
// cabinets (third-octave bands relative to 1 kHz, medians: +7.3 dB at 100 Hz,
// +8.7 at 160, +7.9 at 2.5 kHz, -12 at 8 kHz, -25.9 at 12.5 kHz) with its 3-5
// kHz at the median of nine real close-miked cabinets (+10.4 dB), after the
// microphone's curve, its proximity effect and the other drivers' low end
// have been accounted for.
FilterChain loudspeaker (double fs)
{
    FilterChain chain;
    // The box's air stiffens the suspension: a second-order high-pass at the
    // closed-box resonance, 95 Hz with Qtc 1.2 (closed 4x12 and 2x12 boxes
    // measure 75-110 Hz).
    chain.add (Biquad::highPass (fs, 95.0, 1.2))
        // Below the data sheet's 70 Hz the suspension's limit and the voice
        // coil's back EMF take the rest: the real cabinets fall 14.6 dB from
        // the 100 Hz band to the 63 Hz band, steeper than the box alone
        // against the proximity effect's rise.
        .add (Biquad::highPass (fs, 70.0, 0.7))
        // A closed-back guitar cabinet falls steeply below its resonance: the
        // real ones stand -6.7 dB at 63 Hz and -1.1 dB at 80 Hz re 1 kHz at
        // the grille (medians), with the proximity effect's rise included.
        .add (Biquad::highPass (fs, 92.0, 0.54))
        .add (Biquad::highPass (fs, 92.0, 1.31))
        // The cone moves as a mass-controlled piston below about 500 Hz and
        // stands 3 dB above its 1 kHz dip there (data-sheet curves).
        .add (Biquad::lowShelf (fs, 500.0, 0.7, 2.0))
        // The dip between the piston band and break-up, -4 dB at 1 kHz.
        .add (Biquad::peak (fs, 1100.0, 1.4, -1.0))
        // Break-up: the cone's first bending modes, +6.5 dB at 2.7 kHz and
        // +6.5 dB at 4.2 kHz. Nine real close-miked cabinets stand +6.7 to
        // +18.9 dB at 3-5 kHz over 1 kHz on axis (median +10.4); with +3 dB
        // here the SM57 at the cap stood +7.2, at the bottom of that range.
        .add (Biquad::peak (fs, 2700.0, 1.2, 4.5))
        .add (Biquad::peak (fs, 4200.0, 1.6, 6.5))
        // Above break-up the cone's mass and the paper's losses take the top
        // away: about -6 dB at 6.3 kHz, -15 at 8 kHz, -18 at 10 kHz, -25 at
        // 12.5 kHz relative to 1 kHz; a slope, not a wall.
        .add (Biquad::lowPass (fs, 6000.0, 0.8))
        .add (Biquad::peak (fs, 8000.0, 2.0, -8.0))
        // The dust cap keeps radiating a little above 10 kHz, so the fall
        // levels off instead of continuing at 12 dB an octave.
        .add (Biquad::highShelf (fs, 12000.0, 0.7, 3.0));
    return chain;
}

// The closed box behind the cone: the back wave reflects off the rear panel
// and comes out through the cone, which passes little above a few hundred Hz.
// The cone's inner and outer parts and the rear panel's bracing give three
// returns of their own (1.3, 1.75 and 2.2 ms there and back) instead of one
// strong one, so they no longer comb every file with a dip at 600-800 Hz (the
// real cabinets' 800 Hz band stands -1.6 to +2.8 dB over 1 kHz); the panels
// and the enclosed air ring at 145, 240 and 390 Hz.
void boxReflections (std::vector<double>& signal, double fs)
{
    const auto direct = signal;
    for (const auto& [seconds, gain] : { std::pair { 0.0013, 0.07 }, std::pair { 0.00175, 0.09 }, std::pair { 0.0022, 0.06 } })
    {
        std::vector<double> back (signal.size(), 0.0);
        const auto delay = static_cast<std::size_t> (std::lround (seconds * fs));
        for (std::size_t i = delay; i < signal.size(); ++i)
            back[i] = gain * direct[i - delay];
        // The cone passes the back wave as a second-order low-pass.
        Biquad::lowPass (fs, 350.0, 0.6).processInPlace (back);
        addInto (signal, back);
    }

    for (const auto& [frequency, q, weight] : { std::tuple { 145.0, 6.0, 0.16 }, std::tuple { 240.0, 7.0, 0.10 },
                                                std::tuple { 390.0, 6.0, 0.06 } })
    {
        auto mode = direct;
        Biquad::bandPass (fs, frequency, q).processInPlace (mode);
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] += weight * mode[i];
    }
}

//==============================================================================
// Each microphone's own far-field on-axis curve, from its published chart.
FilterChain microphone (MicModel model, double fs)
{
    FilterChain chain;
    switch (model)
    {
        case MicModel::SM57:   // -10 dB at 40 Hz, +2 dB at 3 kHz, +5-6 dB near 6 kHz, falling steeply above 12 kHz
            chain.add (Biquad::highPass (fs, 85.0, 0.6))
                .add (Biquad::peak (fs, 3000.0, 1.2, 2.0))
                .add (Biquad::peak (fs, 5800.0, 1.6, 5.0))
                .add (Biquad::lowPass (fs, 11000.0, 0.7))
                .add (Biquad::lowPass (fs, 11000.0, 0.7));
            break;
        case MicModel::MD421:  // fuller low end (-3 dB near 45 Hz), a slight rise towards the top, to 17 kHz
            chain.add (Biquad::highPass (fs, 45.0, 0.7))
                .add (Biquad::peak (fs, 5000.0, 0.7, 3.0))
                .add (Biquad::lowPass (fs, 17000.0, 0.7));
            break;
        case MicModel::SM7B:   // flat setting: flatter than the SM57, a mild presence, darker top (-3 dB near 9 kHz)
            chain.add (Biquad::highPass (fs, 55.0, 0.7))
                .add (Biquad::peak (fs, 4000.0, 0.8, 1.5))
                .add (Biquad::lowPass (fs, 9000.0, 0.6));
            break;
        // The two large-diaphragm condensers: above about 3 kHz their
        // diaphragms (25-34 mm) are no longer small against the wavelength,
        // and on axis close to a source as wide as a cone the pressure builds
        // up on their face and head: 5.5 dB over what the far-field charts
        // show there (a rigid obstacle's face tends to +6 dB). With it, on
        // one cabinet they come out 10-15 % brighter by centroid than the
        // SM57 at the cap and near cone (measured on real cabinets: 12-19 %).
        case MicModel::U87:    // cardioid: a shallow dip near 4.5 kHz in the close-up rise and a bump (+4 dB) below 10 kHz
            chain.add (Biquad::onePoleHighPass (fs, 30.0))
                .add (Biquad::peak (fs, 4500.0, 1.4, -2.0))
                .add (Biquad::peak (fs, 8500.0, 1.2, 1.5))
                .add (Biquad::highShelf (fs, 3000.0, 0.7, 5.5))
                .add (Biquad::peak (fs, 8000.0, 1.2, 3.0))
                .add (Biquad::lowPass (fs, 18000.0, 0.7));
            break;
        case MicModel::C414:   // cardioid: about -2 dB near 1.5 kHz, the close-up rise with a presence peak near 3.5 kHz, +1 dB more at 10-15 kHz
            chain.add (Biquad::onePoleHighPass (fs, 40.0))
                .add (Biquad::peak (fs, 1500.0, 0.8, -2.5))
                .add (Biquad::peak (fs, 3500.0, 1.4, 2.0))
                .add (Biquad::highShelf (fs, 3000.0, 0.7, 5.5))
                .add (Biquad::highShelf (fs, 10000.0, 0.7, 1.0));
            break;
        case MicModel::NT5:    // small-diaphragm cardioid: flat to 20 kHz
            chain.add (Biquad::highPass (fs, 40.0, 0.7))
                .add (Biquad::lowPass (fs, 22000.0, 0.7));
            break;
    }
    return chain;
}

// The baffle step: the 0.76 m wide front holds the highs in half space, but
// below c / (pi W) = 144 Hz the sound wraps round the box into full space,
// 6 dB less far away (Olson). Close in front of the cone the microphone is in
// the piston's near field, where the baffle matters little; the step grows
// with distance, d / (d + 0.3 m) of its full size.
FilterChain baffleStep (double distance, double fs)
{
    constexpr double baffleWidth = 0.76;
    FilterChain chain;
    chain.add (Biquad::lowShelf (fs, speedOfSound / (pi * baffleWidth), 0.5, -6.0 * distance / (distance + 0.3)));
    return chain;
}

// How far each capsule's diaphragm sits behind the front of the microphone:
// the SM7B's lies deep inside its windscreen (about 3.5 cm), a side-address
// large-diaphragm condenser's in the middle of its head, behind the basket
// (about 5 cm), so at
// the grille they are further from the cone and have less proximity effect.
double diaphragmSetBack (MicModel model)
{
    switch (model)
    {
        case MicModel::SM7B: return 0.035;
        case MicModel::U87:
        case MicModel::C414: return 0.05;
        default:             return 0.0;
    }
}

// Each capsule's diaphragm: the dynamics' 2 cm or so, the large condensers'
// 25-34 mm (it averages the cone's motion over its face).
double diaphragmDiameter (MicModel model)
{
    switch (model)
    {
        case MicModel::U87:   return 0.034;
        case MicModel::C414:  return 0.025;
        case MicModel::SM7B:  return 0.028;
        case MicModel::MD421: return 0.022;
        default:              return 0.018;
    }
}

// The amplifier's presence control: a high-mid shelf in the power amp's
// feedback, 2.5 dB a step around a flat middle setting (-5 to +5 dB).
FilterChain presence (int setting, double fs)
{
    FilterChain chain;
    chain.add (Biquad::highShelf (fs, 2500.0, 0.8, 2.5 * (setting - 3)));
    return chain;
}

// The overdrive pedal's linear imprint: the clipping stage's coupling
// high-pass thins the bass (a first-order corner at 120 Hz, -4 dB at 100 Hz),
// its mid hump sits near 720 Hz (+4 dB) and the tone control takes 2 dB off
// the top. Together about 7 dB less at 100 Hz relative to 1 kHz.
FilterChain overdrivePedal (bool engaged, double fs)
{
    FilterChain chain;
    if (engaged)
        chain.add (Biquad::onePoleHighPass (fs, 120.0))
            .add (Biquad::peak (fs, 720.0, 0.7, 4.0))
            .add (Biquad::highShelf (fs, 3000.0, 0.7, -2.0));
    return chain;
}

//==============================================================================
// The cabinet's geometry. A 4x12 on the floor: the miked driver's centre
// 0.5 m above the floor, the others 0.33 m beside and below it. Distances are
// measured from the dust cap; the grille stands 8.5 cm in front of it.
struct Point
{
    double x, y, z;
};

constexpr std::array<double, 6> micDistanceMetres { 0.085, 0.11, 0.136, 0.39, 0.695, 1.305 };
constexpr std::array<double, 4> offCentreMetres { 0.0, 0.115, 0.035, 0.075 };  // cap, edge, cone near, cone far
constexpr std::array<Point, 4> driverCentres { { { 0.0, 0.0, 0.5 }, { 0.0, 0.33, 0.5 }, { 0.0, 0.0, 0.17 }, { 0.0, 0.33, 0.17 } } };
constexpr double floorReflectance = 0.9;

// A cone is not a point: the proximity effect and the level of a 12-inch
// driver follow the distance to its whole disc, sqrt(r^2 + a^2) with
// a = 0.135 m, which reproduces the first-order-gradient theory integrated
// over the cone: for a cardioid +6 dB at 100 Hz at the grille, +5 at 1 inch,
// +4.7 at 2 inch, +1.5 at 1 foot, +0.6 at 2 foot, +0.2 at 4 foot.
constexpr double coneDiscRadius = 0.135;

// A piston of radius a beams: its directivity's -3 dB point falls to
// 1.6 c / (2 pi a sin(theta)). Seen from another driver, a reflection or a
// distant microphone the whole cone (a = 12 cm) is that piston; close in
// front of its own cone the microphone hears the highs from the dust cap and
// the inner cone round it, which alone radiate above break-up (a = 4.2 cm),
// so moving off the cap darkens it gradually: real SM57s moved to the edge
// lose 4-13 dB at 4-6.3 kHz and about 19 % of centroid (with a = 4.5 cm the
// model's SM57 lost 25 %, now 18 %).
constexpr double wholeConeRadius = 0.12;
constexpr double capRadius = 0.042;

double beamingCutoff (double sinTheta, double radius = wholeConeRadius)
{
    return 1.6 * speedOfSound / (2.0 * pi * radius * std::max (sinTheta, 1.0e-3));
}

// The microphones' pattern: all close microphones are cardioids,
// half pressure and half gradient.
constexpr double gradientShare = 0.5;

// One path from a driver (or its image in the floor) to the capsule: its
// delay, its level, the cardioid's proximity shelf for that distance and
// angle, and the cone's beaming.
// In front of its own cone (inFront) the microphone sits over the disc: the
// low and mid frequencies come from the whole cone, as strong across its face
// as on its axis, so level and proximity follow the distance to the cone's
// plane; only the highs, from the cap, depend on the angle.
void addPath (std::vector<double>& signal, const Point& source, const Point& mic, double reflectance,
              bool inFront, double spreadSeconds, double fs)
{
    const Point v { mic.x - source.x, mic.y - source.y, mic.z - source.z };
    const double r = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
    const double cosTheta = v.x / r;
    const double sinTheta = std::sqrt (std::max (0.0, 1.0 - cosTheta * cosTheta));
    const double cosLow = inFront ? 1.0 : cosTheta;
    const double rLow = inFront ? v.x : r;
    const double pattern = (1.0 - gradientShare) + gradientShare * cosLow;
    const double discDistance = std::hypot (rLow, coneDiscRadius);

    // The on-axis pressure of a baffled piston, 2 (sqrt(r^2 + a^2) - r) / a^2:
    // 1/r far away, bounded in front of the cone, so a driver a hand's width
    // away is heard some 9 dB under the one the microphone faces.
    const double level = 2.0 * (std::hypot (rLow, coneDiscRadius) - rLow) / (coneDiscRadius * coneDiscRadius);
    std::vector<double> path (signal.size(), 0.0);
    // No two paper cones break up alike: another driver's mids and highs reach
    // the microphone with their own phase. Spreading its arrival over a few
    // tenths of a millisecond keeps its low end coherent and its comb with
    // the miked driver shallow above about 1 kHz.
    for (const double offset : { -1.0, 0.0, 1.0 })
        addImpulse (path, (r / speedOfSound + offset * spreadSeconds) * fs, reflectance * pattern * level / 3.0);

    // Proximity: the gradient part gains c / (omega r) below the corner
    // (gradientShare cos(theta) / pattern) c / (2 pi r); 15 Hz bounds it.
    const double corner = gradientShare * cosLow / pattern * speedOfSound / (2.0 * pi * discDistance);
    Biquad::firstOrderShelf (fs, corner + 15.0, 15.0).processInPlace (path);
    if (sinTheta > 0.02)
        Biquad::onePoleLowPass (fs, beamingCutoff (sinTheta, inFront ? capRadius : wholeConeRadius)).processInPlace (path);
    addInto (signal, path);
}

//==============================================================================
// The cone's own detail. Above about 1 kHz a paper cone no longer moves as one
// piece: it breaks up into many bending modes, each a narrow resonance that
// rings for a few milliseconds, and each with its own pattern of motion over
// the cone, so the cap, the cone and the edge hear different mixtures of the
// same modes. Fitted so that the close files' fine structure (1/12-octave
// level less the 1/3-octave one) lies within the real cabinets' spread, 1.2-1.9
// dB RMS over 200 Hz - 8 kHz (0.8-1.8 at 2-6 kHz), with three or more notches
// deeper than 3 dB at 1-8 kHz (real 3-14), and that cap and edge correlate as
// an SM57 moved on one real cone does (0.26-0.78). Each mode starts its
// ringing at its own phase (within a quarter turn either side of the
// quadrature one), so some dip where others peak: real cones' notches.
struct ConeMode
{
    double frequency;
    double decaySeconds;        // amplitude time constant
    double peakGain;            // height of its resonance over the flat response
    double bendingWavelength;   // of its pattern over the cone, metres
    double phase;               // of its pattern at the centre
    double wholeConeGain;       // what the whole cone radiates of it, seen from afar
    double sign;
    double onsetPhase;          // of its ringing, so some modes dip where others peak
};

const std::vector<ConeMode>& coneModes()
{
    static const std::vector<ConeMode> modes = []
    {
        // Sixty modes log-spaced over 1-8 kHz with a jitter of half a step,
        // so no two cones (and no two seeds) share a pattern.
        constexpr int count = 60;
        GaussianNoise random (0xc0fe0001u);
        GaussianNoise onsets (0xc0fe0002u);
        std::vector<ConeMode> result;
        for (int m = 0; m < count; ++m)
        {
            ConeMode mode {};
            const double step = std::log2 (8.0) / count;
            mode.frequency = 1000.0 * std::pow (2.0, (m + 0.5 + random.uniform (-0.5, 0.5)) * step);
            // Q of 20-45: narrower than a twelfth of an octave, so each mode
            // is detail rather than tilt, and damped by the paper within a
            // few milliseconds (2-7 ms at 2 kHz, 1-2 at 8 kHz; real waterfalls
            // at 2-4 kHz fall 15 dB in 0.9-6 ms).
            mode.decaySeconds = random.uniform (20.0, 45.0) / (pi * mode.frequency);
            mode.peakGain = random.uniform (0.2, 0.8);
            // A bending wave on paper slows with falling frequency:
            // wavelengths of about 20 cm at 1 kHz, 7 cm at 8 kHz.
            mode.bendingWavelength = 0.2 * std::sqrt (1000.0 / mode.frequency) * random.uniform (0.8, 1.25);
            mode.phase = random.uniform (-pi, pi);
            mode.wholeConeGain = random.uniform (-1.0, 1.0);
            mode.sign = random.uniform (0.0, 1.0) < 0.5 ? -1.0 : 1.0;
            mode.onsetPhase = onsets.uniform (-(pi / 2.0), pi / 2.0);
            result.push_back (mode);
        }
        return result;
    }();
    return modes;
}

// How strongly a mode reaches a capsule offCentre metres from the cap's axis
// at distance metres, with a diaphragm of the given diameter: close in, the
// local motion under the capsule (averaged over the diaphragm); further away,
// more and more the whole cone's sum.
double modeMixture (const ConeMode& mode, double offCentre, double distance, double diaphragm)
{
    const double k = 2.0 * pi / mode.bendingWavelength;
    const double kd = 0.5 * k * diaphragm;
    const double averaging = kd > 1.0e-6 ? std::sin (kd) / kd : 1.0;
    // Moving back from the grille the capsule hears the local motion from a
    // wider patch and a growing angle: its pattern turns by about a bending
    // wavelength per wavelength moved, so grill, 1 inch and 2 inch hear the
    // detail differently, as on a real cone.
    const double back = std::max (0.0, distance - micDistanceMetres[0]);
    const double local = std::cos (k * (offCentre + back) + mode.phase) * averaging;
    // Part of every mode's sound comes from the whole cone even close in.
    const double localShare = 0.8 * (1.0 - distance / (distance + 0.3));
    return localShare * local + (1.0 - localShare) * mode.wholeConeGain;
}

// The arrivals a cone gives within the first millisecond, and its modes, as
// one response to convolve the paths with.
std::vector<double> coneResponse (double offCentre, double distance, double diaphragm, double fs)
{
    std::vector<double> response (static_cast<std::size_t> (std::lround (0.02 * fs)), 0.0);
    response[0] = 1.0;

    for (const auto& mode : coneModes())
    {
        const double gain = mode.sign * mode.peakGain * modeMixture (mode, offCentre, distance, diaphragm);
        // A decaying sinusoid a sin(w n) e^(-n / (tau fs)) peaks at
        // a tau fs / 2 over the impulse's flat spectrum.
        const double amplitude = 2.0 * gain / (mode.decaySeconds * fs);
        const double w = 2.0 * pi * mode.frequency / fs;
        for (std::size_t n = 0; n < response.size(); ++n)
            response[n] += amplitude * std::sin (w * static_cast<double> (n) + mode.onsetPhase) * std::exp (-static_cast<double> (n) / (mode.decaySeconds * fs));
    }

    // The surround at the rim reflects part of the bending wave back to the
    // voice coil (12 cm there and back at about 300 m/s in paper: 0.8 ms);
    // it converges on the centre, so it is heard at the cap, not at the edge.
    const double nearness = std::max (0.0, 1.0 - offCentre / wholeConeRadius);
    std::vector<double> highs (response.size(), 0.0);
    addImpulse (highs, 0.0008 * fs, 0.35 * nearness * (1.0 - distance / (distance + 0.3)));
    FilterChain breakUpBand;
    breakUpBand.add (Biquad::highPass (fs, 1200.0, 0.7)).add (Biquad::lowPass (fs, 7000.0, 0.7));
    breakUpBand.processInPlace (highs);
    addInto (response, highs);
    return response;
}

std::vector<double> convolved (const std::vector<double>& signal, const std::vector<double>& response)
{
    std::size_t n = 1;
    while (n < signal.size() + response.size())
        n *= 2;
    auto a = RealFft::forward (signal, n);
    const auto b = RealFft::forward (response, n);
    for (std::size_t k = 0; k < a.size(); ++k)
        a[k] *= b[k];
    auto result = RealFft::inverse (a, n);
    result.resize (signal.size());
    return result;
}

// Exponentially decaying noise in three bands with their own decay times,
// building up over the first few milliseconds after onsetSeconds.
// A second microphone of a pair hears the same diffuse field as the first to
// the extent of their coherence in each band: shared is the pair's common
// noise's seed and coherence the share of it in the low, mid and high band.
struct SharedField
{
    std::uint32_t seed = 0;
    std::array<double, 3> coherence {};
};

std::vector<double> whiteNoise (std::size_t length, std::uint32_t seed)
{
    GaussianNoise noise (seed);
    std::vector<double> white (length);
    for (auto& sample : white)
        sample = noise.next();
    return white;
}

std::vector<double> diffuseTail (std::size_t length, double fs, double onsetSeconds,
                                 const std::array<double, 3>& decaySeconds, std::uint32_t seed,
                                 const SharedField& shared = {})
{
    const auto white = whiteNoise (length, seed);
    const auto common = shared.coherence == std::array<double, 3> {} ? std::vector<double> {} : whiteNoise (length, shared.seed);

    // Linkwitz-Riley splits at 250 Hz and 2 kHz: the bands sum back to flat
    // noise, so each band's decay alone decides the tail's colour.
    auto linkwitzRiley = [fs] (bool highPass, double frequency)
    {
        FilterChain chain;
        for (int i = 0; i < 2; ++i)
            chain.add (highPass ? Biquad::highPass (fs, frequency, 0.7071) : Biquad::lowPass (fs, frequency, 0.7071));
        return chain;
    };
    std::array<FilterChain, 3> bands;
    bands[0].add (linkwitzRiley (false, 250.0));
    bands[1].add (linkwitzRiley (true, 250.0)).add (linkwitzRiley (false, 2000.0));
    bands[2].add (linkwitzRiley (true, 250.0)).add (linkwitzRiley (true, 2000.0));

    std::vector<double> tail (length, 0.0);
    for (std::size_t b = 0; b < bands.size(); ++b)
    {
        auto band = white;
        if (! common.empty())
        {
            const double own = std::sqrt (1.0 - shared.coherence[b]), mutual = std::sqrt (shared.coherence[b]);
            for (std::size_t i = 0; i < length; ++i)
                band[i] = own * white[i] + mutual * common[i];
        }
        bands[b].processInPlace (band);
        for (std::size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double> (i) / fs - onsetSeconds;
            if (t > 0.0)
                tail[i] += band[i] * std::exp (-6.9078 * t / decaySeconds[b]) * (1.0 - std::exp (-t / 0.01));
        }
    }
    return tail;
}

double energy (const std::vector<double>& signal)
{
    double sum = 0.0;
    for (const auto sample : signal)
        sum += sample * sample;
    return sum;
}

// Scales the tail so that the direct sound stands directToReverbDb above it.
void scaleTail (std::vector<double>& tail, double directGain, double directToReverbDb)
{
    const double target = directGain * directGain * std::pow (10.0, -directToReverbDb / 10.0);
    const double current = energy (tail);
    if (current > 0.0)
        for (auto& sample : tail)
            sample *= std::sqrt (target / current);
}

// The box interior's field in four bands, each scaled to the direct sound's
// energy in that band, so that its balance does not depend on where the
// microphone stands. The stuffing takes the treble; the midrange lingers
// (real close-miked cabinets decay 20 dB in 13-138 ms at 0.5-1 kHz, median
// 33-38, with 9.5-21.6 dB more energy in the first 3.2 ms at 4 kHz than after,
// 1.1-13.2 dB at 1 kHz).
std::vector<double> withBoxInterior (const std::vector<double>& direct, double fs, double onsetSeconds)
{
    struct Band
    {
        double low, high;     // Linkwitz-Riley edges (0: none)
        double rt60Seconds;
        double belowDirectDb;
    };
    constexpr std::array<Band, 4> bands { { { 0.0, 300.0, 0.04, 19.0 },
                                            { 300.0, 1200.0, 0.08, 15.0 },
                                            { 1200.0, 3000.0, 0.08, 13.0 },
                                            { 3000.0, 0.0, 0.02, 22.0 } } };
    auto bandFilter = [fs] (const Band& band)
    {
        FilterChain chain;
        for (int i = 0; i < 2; ++i)
        {
            if (band.low > 0.0)
                chain.add (Biquad::highPass (fs, band.low, 0.7071));
            if (band.high > 0.0)
                chain.add (Biquad::lowPass (fs, band.high, 0.7071));
        }
        return chain;
    };

    auto result = direct;
    const auto white = whiteNoise (direct.size(), 0xb0c50000u);
    for (const auto& band : bands)
    {
        const auto filter = bandFilter (band);
        auto directBand = direct;
        filter.processInPlace (directBand);

        auto field = white;
        for (std::size_t i = 0; i < field.size(); ++i)
        {
            const double t = static_cast<double> (i) / fs - onsetSeconds;
            field[i] = t > 0.0 ? field[i] * std::exp (-6.9078 * t / band.rt60Seconds) * (1.0 - std::exp (-t / 0.004)) : 0.0;
        }
        filter.processInPlace (field);
        scaleTail (field, std::sqrt (energy (directBand)), band.belowDirectDb);
        addInto (result, field);
    }
    return result;
}

//==============================================================================
// When the break-up band (1-5 kHz) arrives: the peak of its Hilbert envelope
// in the first 10 ms, in samples.
double breakUpArrival (const std::vector<double>& signal, double fs)
{
    std::size_t n = 1;
    while (n < 2 * signal.size())
        n *= 2;
    auto spectrum = RealFft::forward (signal, n);
    auto quadrature = spectrum;
    for (std::size_t k = 0; k < spectrum.size(); ++k)
    {
        const double f = static_cast<double> (k) * fs / static_cast<double> (n);
        const bool inBand = f >= 1000.0 && f <= 5000.0;
        spectrum[k] = inBand ? spectrum[k] : std::complex<double> {};
        quadrature[k] = inBand ? std::complex<double> (spectrum[k].imag(), -spectrum[k].real()) : std::complex<double> {};
    }
    const auto inPhase = RealFft::inverse (spectrum, n);
    const auto shifted = RealFft::inverse (quadrature, n);
    const auto searched = std::min (signal.size(), static_cast<std::size_t> (std::lround (0.01 * fs)));
    std::size_t peak = 0;
    double largest = -1.0;
    for (std::size_t i = 0; i < searched; ++i)
    {
        const double envelope = inPhase[i] * inPhase[i] + shifted[i] * shifted[i];
        if (envelope > largest)
        {
            largest = envelope;
            peak = i;
        }
    }
    return static_cast<double> (peak);
}

// Moves a signal by whole samples, later (positive) or earlier, keeping its
// length.
void shiftBy (std::vector<double>& signal, long samples)
{
    std::vector<double> moved (signal.size(), 0.0);
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        const long from = static_cast<long> (i) - samples;
        if (from >= 0 && from < static_cast<long> (signal.size()))
            moved[i] = signal[static_cast<std::size_t> (from)];
    }
    signal = std::move (moved);
}

//==============================================================================
// Close microphones: the cabinet stands in a treated studio room.
constexpr Point studioSize { 5.5, 4.2, 2.8 };
constexpr Point cabinetInRoom { 1.0, 2.3, 0.0 };  // where the miked cap's axis meets the floor

std::vector<double> renderCloseMicrophone (const IrChoice& choice, double fs, bool aligned = true);

// Where the SM57 at the cap of each near distance (grille, 1 inch, 2 inch)
// has its break-up band: what the near microphones are aligned to.
double alignmentReference (int distance, double fs)
{
    static const std::array<double, 3> arrivals = [fs]
    {
        // The model renders at one rate only, so one table serves.
        std::array<double, 3> result {};
        for (std::size_t d = 0; d < result.size(); ++d)
            result[d] = breakUpArrival (renderCloseMicrophone (closeMicChoice (MicModel::SM57, static_cast<int> (d), 0), fs, false), fs);
        return result;
    }();
    return arrivals[static_cast<std::size_t> (distance)];
}

std::vector<double> renderCloseMicrophone (const IrChoice& choice, double fs, bool aligned)
{
    const bool far = choice.distance >= 3;
    const auto length = static_cast<std::size_t> (std::lround ((far ? 0.08 : 0.05) * fs));
    const double d = micDistanceMetres[static_cast<std::size_t> (choice.distance)];
    const double offCentre = choice.position > 0 ? offCentreMetres[static_cast<std::size_t> (choice.position)] : 0.0;
    // Off the cap the microphone moves towards the cabinet's side, away from
    // the other drivers.
    // The diaphragm, not the front of the microphone, is where the sound is
    // heard: a set-back capsule is further from the cone and sees the cap
    // from a smaller angle off the cap's axis.
    // (A foot and more away, the set-back is within how the distance is
    // measured: those distances are to the capsule.)
    const bool againstTheGrille = d < 2.0 * wholeConeRadius;
    const Point mic { d + (againstTheGrille ? diaphragmSetBack (choice.model) : 0.0), -offCentre, driverCentres[0].z };

    // The four drivers and their images in the floor.
    std::vector<double> signal (length, 0.0);
    for (const auto& driver : driverCentres)
    {
        const bool inFront = &driver == &driverCentres[0] && againstTheGrille;
        const double spread = &driver == &driverCentres[0] ? 0.0 : 0.00012 + 0.00005 * static_cast<double> (&driver - &driverCentres[0]);
        addPath (signal, driver, mic, 1.0, inFront, spread, fs);
        addPath (signal, { driver.x, driver.y, -driver.z }, mic, floorReflectance, false, spread, fs);
    }

    // Walls and ceiling of the studio (image sources of the miked driver),
    // high-passed by the closed back's weak rear radiation.
    const Point micInRoom { cabinetInRoom.x + mic.x, cabinetInRoom.y + mic.y, mic.z };
    const Point speakerInRoom { cabinetInRoom.x, cabinetInRoom.y, driverCentres[0].z };
    struct Surface
    {
        int axis;
        double plane;
        double reflectance;
    };
    const std::array<Surface, 5> surfaces { { { 2, studioSize.z, 0.55 }, { 0, 0.0, 0.6 }, { 0, studioSize.x, 0.6 }, { 1, 0.0, 0.6 }, { 1, studioSize.y, 0.6 } } };
    double firstReflection = 1.0;
    for (const auto& surface : surfaces)
    {
        Point image = micInRoom;
        double& coordinate = surface.axis == 0 ? image.x : surface.axis == 1 ? image.y
                                                                             : image.z;
        coordinate = 2.0 * surface.plane - coordinate;
        const Point v { image.x - speakerInRoom.x, image.y - speakerInRoom.y, image.z - speakerInRoom.z };
        const double path = std::sqrt (v.x * v.x + v.y * v.y + v.z * v.z);
        const double cosTheta = v.x / path;
        const double backFactor = cosTheta < 0.0 ? 0.35 : 1.0;  // the closed back radiates little
        firstReflection = std::min (firstReflection, path / speedOfSound);

        std::vector<double> reflection (length, 0.0);
        addImpulse (reflection, path / speedOfSound * fs, surface.reflectance * backFactor * 0.5 / path);
        addInto (signal, onePoleLowPassed (std::move (reflection), fs, beamingCutoff (std::sqrt (std::max (0.0, 1.0 - cosTheta * cosTheta)))));
    }

    // The room's diffuse field: the same level everywhere (RT60 0.45-0.2 s,
    // 10 dB under a direct sound at 1 m), so it matters only once the
    // microphone has moved away from the cone.
    auto tail = diffuseTail (length, fs, firstReflection, { 0.45, 0.35, 0.2 }, 0x5eed0000u + static_cast<std::uint32_t> (choice.distance));
    scaleTail (tail, 1.0, 10.0);
    const auto roomField = onePoleLowPassed (std::move (tail), fs, 2500.0);

    // The cone's break-up and its early arrivals, heard from where the
    // capsule sits.
    signal = convolved (signal, coneResponse (offCentre, d, diaphragmDiameter (choice.model), fs));

    // Close to the baffle the sound the microphone's body scatters back
    // reflects off the grille cloth and the baffle and reaches the capsule
    // again, 2 d later: a small body scatters only the highs (above about
    // 2 kHz) and weakly (-20 dB), but it is a discrete arrival of its own.
    if (againstTheGrille)
    {
        std::vector<double> echo (signal.size(), 0.0);
        const auto delay = static_cast<std::size_t> (std::lround (2.0 * mic.x / speedOfSound * fs));
        for (std::size_t i = delay; i < signal.size(); ++i)
            echo[i] = 0.15 * signal[i - delay];
        FilterChain scatter;
        scatter.add (Biquad::highPass (fs, 2000.0, 0.7));
        scatter.processInPlace (echo);
        addInto (signal, echo);
    }

    boxReflections (signal, fs);

    // Above a few hundred Hz the box's interior (about 0.1 m^3, lightly
    // stuffed) is a small reverberant chamber whose field leaks out through
    // the cone and the panels.
    signal = withBoxInterior (signal, fs, d / speedOfSound);
    // The room's field is added after the box's, which is scaled to the
    // cabinet's own sound alone: a microphone moved away from the cabinet
    // hears more of the room and less of the box.
    addInto (signal, roomField);

    FilterChain cabinet;
    cabinet.add (baffleStep (d, fs));
    cabinet.add (loudspeaker (fs)).add (microphone (choice.model, fs));
    cabinet.processInPlace (signal);

    // The near microphones of one distance stand a few centimetres apart on
    // one plane and are aligned, as an engineer aligns the microphones of a
    // session before blending them: each is moved so that its break-up band
    // arrives with the SM57's at the cap. Unaligned, the cap's and the edge's
    // paths and their filters' delays differ by 0.1-0.3 ms, which combs a
    // blend of two with a null at 1.6-3 kHz and adds 3-5 kHz out of phase
    // while 1 kHz adds in phase. The amplifier's presence and the pedal come
    // before the cabinet and move nothing.
    if (aligned && againstTheGrille)
        shiftBy (signal, std::lround (alignmentReference (choice.distance, fs) - breakUpArrival (signal, fs)));

    FilterChain amplifier;
    amplifier.add (presence (choice.presence, fs)).add (overdrivePedal (choice.tubeScreamer, fs));
    amplifier.processInPlace (signal);
    fadeOut (signal, length * 3 / 10);
    return signal;
}

//==============================================================================
// Room microphones.
struct RoomSpec
{
    double lengthSeconds;
    double micDistance;                 // metres from the cabinet
    std::array<double, 3> decaySeconds; // RT60 in the low, mid and high band
    double directToReverbDb;
    double reflectionCutoff;            // how bright the walls send the sound back
    double tailCutoff;                  // absorption of the highs in the diffuse field
    int reflectionCount;
    double reflectionSpreadSeconds;
    std::uint32_t seed;
};

RoomSpec roomSpec (RoomType room)
{
    switch (room)
    {
        case RoomType::live:  return { 1.0, 3.0, { 1.0, 0.85, 0.7 }, -6.0, 7000.0, 6000.0, 16, 0.07, 0x11fe0000u };
        case RoomType::dead:  return { 0.45, 1.8, { 0.28, 0.2, 0.1 }, 6.0, 2500.0, 2500.0, 6, 0.03, 0xdead0000u };
        case RoomType::room1: return { 0.7, 2.2, { 0.6, 0.45, 0.25 }, -1.0, 3500.0, 3000.0, 10, 0.045, 0x50010000u };
        case RoomType::room2: return { 1.0, 3.6, { 0.85, 0.75, 0.55 }, -4.0, 5500.0, 4500.0, 14, 0.08, 0x50020000u };
        case RoomType::none:  break;
    }
    return { 0.1, 1.0, { 0.1, 0.1, 0.1 }, 20.0, 5000.0, 5000.0, 0, 0.01, 0u };
}

std::vector<std::vector<double>> renderRoom (const IrChoice& choice, double fs)
{
    const auto spec = roomSpec (choice.room);
    const auto length = static_cast<std::size_t> (std::lround (spec.lengthSeconds * fs));
    const int channels = choice.isStereo() ? 2 : 1;

    FilterChain chain;
    chain.add (loudspeaker (fs))
        .add (microphone (choice.model, fs))
        .add (presence (choice.presence, fs))
        .add (overdrivePedal (choice.tubeScreamer, fs));

    const bool pair = channels == 2;
    const double path = spec.micDistance;
    const double directTime = path / speedOfSound;

    std::vector<std::vector<double>> result;
    for (int channel = 0; channel < channels; ++channel)
    {
        // The NT5s are a near-coincident pair: two cardioids 17 cm apart,
        // angled 55 degrees either side of the cabinet. Both hear the same
        // room, each reflection from its own direction, so they differ only
        // by up to half a millisecond and by their patterns: the same at low
        // frequencies, more and more their own above a few hundred Hz.
        constexpr double pairSpacing = 0.17;
        constexpr double pairAngle = 55.0 * pi / 180.0;
        const double side = pair ? (channel == 0 ? -1.0 : 1.0) : 0.0;
        const std::uint32_t seed = spec.seed + static_cast<std::uint32_t> (channel);

        std::vector<double> signal (length, 0.0);
        // The cabinet stands on the pair's axis: the direct sound reaches both
        // capsules together, 55 degrees off each one's axis.
        const double directPattern = pair ? 0.5 + 0.5 * std::cos (pairAngle) : 1.0;
        addImpulse (signal, directTime * fs, directPattern / path);

        GaussianNoise random ((pair ? spec.seed : seed) ^ 0x9e3779b9u);
        GaussianNoise direction (spec.seed ^ 0xd1b54a32u);
        for (int k = 0; k < spec.reflectionCount; ++k)
        {
            const double delay = 0.002 + std::pow (random.uniform (0.0, 1.0), 1.5) * spec.reflectionSpreadSeconds;
            const double reflectedPath = (directTime + delay) * speedOfSound;
            const double gain = random.uniform (0.45, 0.85) / reflectedPath;
            const double cutoff = spec.reflectionCutoff * random.uniform (0.6, 1.2);
            const double azimuth = direction.uniform (-pi, pi);
            const double offset = side * 0.5 * pairSpacing * std::sin (azimuth) / speedOfSound;
            const double pattern = pair ? 0.5 + 0.5 * std::cos (azimuth - side * pairAngle) : 1.0;

            std::vector<double> reflection (length, 0.0);
            addImpulse (reflection, (directTime + delay + offset) * fs, gain * pattern);
            addInto (signal, onePoleLowPassed (std::move (reflection), fs, cutoff));
        }

        // The diffuse field's coherence between two points 17 cm apart is
        // sin(kd)/kd: 0.98 at 120 Hz, falling through zero near 1 kHz, about
        // 0 above; two cardioids aimed 110 degrees apart share less of it
        // (about 0.8 of it at low frequencies). Per band: 0.8, 0.15 (the mid
        // band's mean over 250 Hz - 2 kHz) and 0.
        const SharedField field { pair ? spec.seed ^ 0xc0ffee00u : 0u, pair ? std::array<double, 3> { 0.8, 0.15, 0.0 } : std::array<double, 3> {} };
        auto tail = onePoleLowPassed (diffuseTail (length, fs, directTime + 0.003, spec.decaySeconds, seed, field), fs, spec.tailCutoff);
        scaleTail (tail, directPattern / path, spec.directToReverbDb);
        addInto (signal, tail);

        chain.processInPlace (signal);
        fadeOut (signal, length / 10);
        result.push_back (std::move (signal));
    }
    return result;
}

} // namespace

std::vector<juce::AudioBuffer<float>> renderImpulseResponses (const IrChoice& choice, const std::vector<int>& rates)
{
    std::vector<std::vector<double>> channels;
    if (choice.isRoom())
        channels = renderRoom (choice, modelRate);
    else
        channels.push_back (renderCloseMicrophone (choice, modelRate));

    std::vector<juce::AudioBuffer<float>> results;
    for (const int rate : rates)
    {
        std::vector<std::vector<double>> converted;
        converted.reserve (channels.size());
        for (const auto& channel : channels)
            converted.push_back (rate == static_cast<int> (modelRate) ? channel : convertMinimumPhase (channel, modelRate, rate));

        const auto length = static_cast<int> (converted.front().size());
        juce::AudioBuffer<float> buffer (static_cast<int> (converted.size()), length);
        double peak = 0.0;
        for (const auto& channel : converted)
            for (const auto sample : channel)
                peak = std::max (peak, std::abs (sample));
        // Every file peaks at -1 dBFS (the conversion moves the peak a little).
        const double gain = peakLevel / std::max (peak, 1.0e-30);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, static_cast<float> (gain * converted[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)]));
        results.push_back (std::move (buffer));
    }
    return results;
}

juce::AudioBuffer<float> renderImpulseResponse (const IrChoice& choice, double sampleRate)
{
    return std::move (renderImpulseResponses (choice, { static_cast<int> (sampleRate) }).front());
}

} // namespace halvorn::tools
