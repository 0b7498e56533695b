#include "tools/IrSpectrum.h"
#include "tools/ScopedTempFolder.h"

#include "IrLibraryWriter.h"
#include "ir_library/IrFileReader.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace halvorn::tools;

// The model's traits, measured on files written by the generator and read
// back the way the product reads them. Each rate is a conversion of one
// model, and every rate is checked.
class IrModelTraits : public ::testing::TestWithParam<int>
{
protected:
    int rate() const { return GetParam(); }

    juce::AudioBuffer<float> generated (const IrChoice& choice)
    {
        EXPECT_TRUE (writeIrFile (temp.get(), choice, rate()));
        return readIRFile (temp.get().getChildFile (irFileName (choice)).getFullPathName());
    }

    IrSpectrum spectrum (const IrChoice& choice, int channel = 0, double fromSeconds = 0.0)
    {
        return IrSpectrum (generated (choice), channel, rate(), (int) (fromSeconds * rate()));
    }

    static IrChoice room (RoomType type, int presence = 3, bool pedal = false)
    {
        IrChoice choice;
        choice.model = type == RoomType::live || type == RoomType::dead ? MicModel::NT5 : MicModel::U87;
        choice.room = type;
        choice.presence = presence;
        choice.tubeScreamer = pedal;
        return choice;
    }

    static constexpr MicModel closeModels[] { MicModel::SM57, MicModel::C414, MicModel::MD421, MicModel::SM7B, MicModel::U87 };

private:
    ScopedTempFolder temp;
};

TEST_P (IrModelTraits, CapIsBrightestEdgeDarkestConePositionsBetween)
{
    for (const auto model : closeModels)
        for (const int distance : { 0, 1, 2 })
        {
            if (model == MicModel::U87 && distance != 0)
                continue;
            SCOPED_TRACE (irFileName (closeMicChoice (model, distance, 0)));

            const double cap = spectrum (closeMicChoice (model, distance, 0)).centroid();
            const double edge = spectrum (closeMicChoice (model, distance, 1)).centroid();
            const double coneNear = spectrum (closeMicChoice (model, distance, 2)).centroid();
            const double coneFar = spectrum (closeMicChoice (model, distance, 3)).centroid();

            // The cone's own break-up modes, heard in a different mixture at
            // each spot, move a centroid by a few per cent, as moving a
            // microphone a few centimetres on a real cone does: the cap leads
            // the edge by 15 % (it led by 20 % without them).
            EXPECT_GT (cap, 1.15 * edge);
            EXPECT_GT (cap, coneNear);
            EXPECT_GT (coneNear, coneFar);
            EXPECT_GT (coneFar, edge);
        }
}

TEST_P (IrModelTraits, HigherPresencePutsMoreEnergyBetween3And5kHzOverTheBody)
{
    for (const auto& base : { closeMicChoice (MicModel::SM57, 0, 1), closeMicChoice (MicModel::C414, 4, -1), closeMicChoice (MicModel::U87, 5, -1),
                              room (RoomType::live), room (RoomType::room1) })
    {
        SCOPED_TRACE (irFileName (base));
        std::vector<double> shares;
        for (int presence = 1; presence <= 5; ++presence)
        {
            auto choice = base;
            choice.presence = presence;
            const auto s = spectrum (choice);
            shares.push_back (s.bandLevelDb (3000.0, 5000.0) - s.bandLevelDb (200.0, 800.0));
        }
        for (size_t i = 1; i < shares.size(); ++i)
            EXPECT_GT (shares[i], shares[i - 1] + 0.5) << "presence " << i + 1;
        EXPECT_GT (shares.back() - shares.front(), 7.0);
    }
}

TEST_P (IrModelTraits, TubeScreamerCutsTheBassAndLiftsTheMidsAround750Hz)
{
    for (const auto& plain : { closeMicChoice (MicModel::SM57, 0, 1, 2), closeMicChoice (MicModel::U87, 0, 2), closeMicChoice (MicModel::MD421, 2, 3, 5),
                               closeMicChoice (MicModel::C414, 5, -1), room (RoomType::dead), room (RoomType::room2) })
    {
        SCOPED_TRACE (irFileName (plain));
        auto pedal = plain;
        pedal.tubeScreamer = true;
        const auto without = spectrum (plain);
        const auto with = spectrum (pedal);

        // How far the bass thins is held by the realism targets (4-12 dB at
        // 100 Hz); here: it thins, and the mids gain.
        EXPECT_LT (with.bandShareDb (20.0, 150.0), without.bandShareDb (20.0, 150.0) - 1.5);
        EXPECT_GT (with.bandShareDb (650.0, 850.0), without.bandShareDb (650.0, 850.0) + 2.0);
    }
}

TEST_P (IrModelTraits, LoudspeakerResonatesNear100HzAndBreaksUpAt2To4kHz)
{
    for (const auto model : closeModels)
    {
        const auto choice = closeMicChoice (model, 0, 2);
        SCOPED_TRACE (irFileName (choice));
        const auto s = spectrum (choice);

        // Closed-box resonance: the lows peak between 70 and 150 Hz and fall
        // steeply below.
        const double resonance = s.peakFrequency (40.0, 400.0);
        EXPECT_GE (resonance, 70.0);
        EXPECT_LE (resonance, 150.0);
        EXPECT_GT (s.bandLevelDb (80.0, 120.0), s.bandLevelDb (30.0, 40.0) + 12.0);

        // Cone break-up: the strongest upper-mid peak lies between 2 and 4 kHz.
        const double breakUp = s.peakFrequency (1500.0, 6000.0);
        EXPECT_GE (breakUp, 2000.0);
        EXPECT_LE (breakUp, 4000.0);
    }
}

TEST_P (IrModelTraits, DistanceDelaysTheArrivalDullsTheTopAndAddsTheRoom)
{
    // Distances from the dust cap: the grille stands 8.5 cm in front of it.
    constexpr double metres[] { 0.085, 0.11, 0.136, 0.39, 0.695, 1.305 };
    std::vector<double> roomShares;
    for (int distance = 0; distance < 6; ++distance)
    {
        const auto choice = closeMicChoice (MicModel::C414, distance, 2);
        SCOPED_TRACE (irFileName (choice));
        const auto ir = generated (choice);

        // Sound travels at about 343 m/s.
        const double expected = metres[distance] / 343.0 * rate();
        const int arrival = arrivalSample (ir, 0);
        // A converted rate's band-limited onset rings a little ahead of it.
        EXPECT_GE (arrival, (int) std::floor (expected) - (int) (0.0001 * rate()));
        EXPECT_LE (arrival, (int) std::ceil (expected) + (int) (0.0005 * rate()));

        // The studio's walls and diffuse field arrive 10 ms and more after
        // the direct sound; the room's level is the same everywhere, the
        // cabinet's falls with distance. Measured at 3-5 kHz: through the
        // midrange the box's interior rings for tens of milliseconds at every
        // distance (as a real closed back does), above 3 kHz it has died
        // away by 10 ms, so the room shows there.
        auto late = ir;
        late.clear (0, 0, juce::jmin (ir.getNumSamples(), arrival + (int) (0.010 * rate())));
        roomShares.push_back (10.0 * std::log10 (IrSpectrum (late, 0, rate()).bandEnergy (3000.0, 5000.0) / IrSpectrum (ir, 0, rate()).bandEnergy (3000.0, 5000.0)));
    }
    // (Between one and two feet the box's own ringing, as late as the
    // studio's, keeps pace with it: those two stay within a fraction of a dB.)
    EXPECT_GT (roomShares[3], roomShares[2] + 3.0);
    EXPECT_GT (roomShares[5], roomShares[3]);
    EXPECT_GT (roomShares[5], roomShares[4]);
    EXPECT_GT (roomShares[5], roomShares[0] + 6.0);

    const auto grill = spectrum (closeMicChoice (MicModel::C414, 0, 2));
    const auto fourFeet = spectrum (closeMicChoice (MicModel::C414, 5, -1));
    EXPECT_LT (fourFeet.bandLevelDb (3000.0, 5000.0) - fourFeet.bandLevelDb (500.0, 1000.0),
               grill.bandLevelDb (3000.0, 5000.0) - grill.bandLevelDb (500.0, 1000.0) - 3.0);
}

TEST_P (IrModelTraits, FloorReflectionNotchesTheResponseWhereGeometrySays)
{
    // The miked driver stands 0.5 m above the floor, the microphone at its
    // height: the bounce travels sqrt(d^2 + 1 m^2) - d further and cancels the
    // direct sound at c / (2 * that). 1 foot: near 250 Hz; 2 foot: 330 Hz.
    // The notch lies below its neighbours a third of an octave either side;
    // the other drivers' low end, arriving nearly in phase, keeps it shallow.
    // Measured on the first 12 ms after the arrival, the direct sound and its
    // bounce: the box's interior now rings through the midrange for tens of
    // milliseconds, as a real closed back does, and fills the notch in the
    // whole file's spectrum. The box's rear-panel returns (1.3-2.2 ms) comb
    // the same octave and pull the notch by up to a tenth of an octave, so it
    // is looked for within 15 % of where the floor alone puts it.
    for (const auto& [distance, metres] : { std::pair { 3, 0.39 }, std::pair { 4, 0.695 } })
    {
        const double geometric = 343.0 / (2.0 * (std::hypot (metres, 1.0) - metres));
        auto early = generated (closeMicChoice (MicModel::C414, distance, -1));
        const int end = arrivalSample (early, 0) + (int) (0.012 * rate());
        early.clear (0, end, early.getNumSamples() - end);
        const IrSpectrum s (early, 0, rate());
        auto dip = [&s] (double notch)
        {
            const double at = s.bandLevelDb (notch * 0.92, notch * 1.08);
            const double below = s.bandLevelDb (notch * 0.7, notch * 0.8);
            const double above = s.bandLevelDb (notch * 1.25, notch * 1.43);
            return at - 0.5 * (below + above);
        };
        double deepest = 0.0;
        for (double notch = 0.85 * geometric; notch <= 1.15 * geometric; notch *= 1.01)
            deepest = std::min (deepest, dip (notch));
        SCOPED_TRACE (irFileName (closeMicChoice (MicModel::C414, distance, -1)));
        EXPECT_LT (deepest, -1.0);
    }
}

TEST_P (IrModelTraits, MicrophonesHaveTheirOwnCurves)
{
    std::vector<IrSpectrum> spectra;
    for (const auto model : closeModels)
        spectra.push_back (spectrum (closeMicChoice (model, 0, 2)));
    const auto& sm57 = spectra[0];
    const auto& c414 = spectra[1];
    const auto& u87 = spectra[4];

    // Large-diaphragm condenser: fuller low end than the lean dynamic, by
    // its level against the 1 kHz band (by share of the whole it is lighter:
    // its top is the brighter one).
    const auto lowEnd = [] (const IrSpectrum& s)
    { return s.bandLevelDb (40.0, 160.0) - s.bandLevelDb (891.0, 1122.0); };
    EXPECT_GT (lowEnd (u87), lowEnd (sm57) + 2.0);
    // The bright condenser keeps more air than the dynamics.
    for (const int dynamic : { 0, 2, 3 })
        EXPECT_GT (c414.bandShareDb (8000.0, 16000.0), spectra[(size_t) dynamic].bandShareDb (8000.0, 16000.0) + 3.0);

    // Every pair differs audibly somewhere between 100 Hz and 16 kHz (third-octave bands).
    for (size_t a = 0; a < spectra.size(); ++a)
        for (size_t b = a + 1; b < spectra.size(); ++b)
        {
            double largest = 0.0;
            for (double f = 100.0; f < 16000.0; f *= std::pow (2.0, 1.0 / 3.0))
            {
                const double high = f * std::pow (2.0, 1.0 / 3.0);
                largest = std::max (largest, std::abs ((spectra[a].bandShareDb (f, high)) - spectra[b].bandShareDb (f, high)));
            }
            EXPECT_GT (largest, 2.0) << "models " << a << " and " << b;
        }
}

TEST_P (IrModelTraits, LiveRoomRingsLongerAndBrighterThanDeadRoom)
{
    const auto live = generated (room (RoomType::live));
    const auto dead = generated (room (RoomType::dead));
    ASSERT_EQ (live.getNumChannels(), 2);
    ASSERT_EQ (dead.getNumChannels(), 2);

    for (int channel = 0; channel < 2; ++channel)
    {
        const double liveDecay = decayTimeT20 (live, channel, rate());
        const double deadDecay = decayTimeT20 (dead, channel, rate());
        EXPECT_GT (liveDecay, 2.0 * deadDecay) << "channel " << channel;
        EXPECT_GT (liveDecay, 0.4);
        EXPECT_LT (deadDecay, 0.35);

        // The tail, past the early reflections, is brighter in the live room.
        const IrSpectrum liveTail (live, channel, rate(), (int) (0.06 * rate()));
        const IrSpectrum deadTail (dead, channel, rate(), (int) (0.06 * rate()));
        EXPECT_GT (liveTail.bandShareDb (2000.0, 6000.0), deadTail.bandShareDb (2000.0, 6000.0) + 2.0);
    }

    // U87 rooms are mono and the two rooms are not the same room.
    const auto room1 = generated (room (RoomType::room1));
    const auto room2 = generated (room (RoomType::room2));
    ASSERT_EQ (room1.getNumChannels(), 1);
    ASSERT_EQ (room2.getNumChannels(), 1);
    EXPECT_GT (decayTimeT20 (room2, 0, rate()), 1.2 * decayTimeT20 (room1, 0, rate()));
}

// The coherence of the two channels' tails in a third-octave band: the real
// part of their cross-spectrum over the band's bins, against their powers.
static double bandCoherence (const juce::AudioBuffer<float>& ir, int start, double rate, double centre)
{
    const int order = juce::roundToInt (std::ceil (std::log2 ((double) (ir.getNumSamples() - start)))) + 1;
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<std::vector<float>> spectra;
    for (int c = 0; c < 2; ++c)
    {
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = start; i < ir.getNumSamples(); ++i)
            data[(size_t) (i - start)] = ir.getSample (c, i);
        fft.performRealOnlyForwardTransform (data.data());
        spectra.push_back (std::move (data));
    }
    double cross = 0.0, left = 0.0, right = 0.0;
    for (int k = 1; k < size / 2; ++k)
    {
        const double f = k * rate / size;
        if (f < centre / std::pow (2.0, 1.0 / 6.0) || f > centre * std::pow (2.0, 1.0 / 6.0))
            continue;
        const double lr = spectra[0][(size_t) (2 * k)], li = spectra[0][(size_t) (2 * k + 1)];
        const double rr = spectra[1][(size_t) (2 * k)], ri = spectra[1][(size_t) (2 * k + 1)];
        cross += lr * rr + li * ri;
        left += lr * lr + li * li;
        right += rr * rr + ri * ri;
    }
    return cross / std::sqrt (left * right);
}

// The NT5s are a near-coincident pair: their room sound is much the same at
// low frequencies and each capsule's own above a few hundred Hz, which is
// what makes the pair wide without a hole in the middle. Measured on the
// reverberation alone (from 30 ms), where the pair's spacing and aims decide.
TEST_P (IrModelTraits, StereoRoomPairIsCoherentLowAndItsOwnHigh)
{
    for (const auto type : { RoomType::live, RoomType::dead })
    {
        SCOPED_TRACE (type == RoomType::live ? "live" : "dead");
        const auto ir = generated (room (type));
        ASSERT_EQ (ir.getNumChannels(), 2);
        const int start = (int) (0.03 * rate());
        const double low = bandCoherence (ir, start, rate(), 125.0);
        EXPECT_GE (low, 0.6);
        for (const double centre : { 1000.0, 2000.0, 4000.0 })
            EXPECT_LE (std::abs (bandCoherence (ir, start, rate(), centre)), 0.3) << centre << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (AllRates, IrModelTraits, ::testing::Values (44100, 48000, 96000));
