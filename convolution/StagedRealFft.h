#pragma once

#include "convolution/RealFft.h"

#include <complex>
#include <memory>
#include <vector>

/** A single-precision real FFT of one size, done in stages that can run at
    different times: a later segment's transform (8192 points at a 64-sample
    period) is several periods' worth of work as one FFTW call, so every
    window had a block far heavier than the rest. Split, its pieces are
    spread over the window like the rest of its work.

    The N real samples are read as N/2 complex ones (even samples real, odd
    ones imaginary); that complex FFT of M = N/2 points is done as M1 x M2
    (the four-step algorithm): FFTs of length M1 down the columns in groups,
    then twiddle factors and FFTs of length M2 along the rows in groups, and
    a pass that turns the complex spectrum into the real one, in chunks of
    bins. The inverse runs the same pieces backwards. Same conventions as
    RealFft: forward gives N/2 + 1 bins, backward is unscaled
    (backward (forward (x)) = N x). The rounding differs from RealFft's.

    Threading: the constructor plans (under the planner's lock); the stages
    allocate nothing, and one object may serve several transforms at once as
    long as each has its own arrays. All arrays must come from FftArray.
*/
class StagedRealFft
{
public:
    /** size: a power of two, at least 64. */
    explicit StagedRealFft (int size);
    ~StagedRealFft();

    StagedRealFft (const StagedRealFft&) = delete;
    StagedRealFft& operator= (const StagedRealFft&) = delete;

    int getSize() const noexcept { return 2 * half; }
    int getNumBins() const noexcept { return half + 1; }

    /** The stages of one transform, either way. */
    int getNumStages() const noexcept { return numColumnGroups + numRowGroups + numChunks; }

    /** Roughly what stage s costs, in instructions: what a schedule needs to
        weigh it against other work. */
    double getCostOfForwardStage (int stage) const noexcept;
    double getCostOfBackwardStage (int stage) const noexcept;

    /** Stage s of the forward transform of time (N samples, used as scratch:
        it is overwritten) into spectrum (N/2 + 1 bins, complete once the
        last stage has run). Run the stages in order with the same arrays. */
    void forwardStage (int stage, float* time, std::complex<float>* spectrum) const noexcept;

    /** Stage s of the backward transform of spectrum (overwritten) into time
        (N samples, complete after the last stage). Stages in order. */
    void backwardStage (int stage, std::complex<float>* spectrum, float* time) const noexcept;

    /** All stages at once. */
    void forward (float* time, std::complex<float>* spectrum) const noexcept;
    void backward (std::complex<float>* spectrum, float* time) const noexcept;

private:
    enum class Direction
    {
        forward,
        backward
    };

    void columns (int group, Direction, std::complex<float>* data) const noexcept;
    void rows (int group, Direction, std::complex<float>* data, std::complex<float>* destination) const noexcept;
    void splitSpectrum (int chunk, std::complex<float>* bins) const noexcept;
    void joinSpectrum (int chunk, std::complex<float>* bins) const noexcept;
    void pairs (int chunk, float* bins, void (*pass) (float*, float*, const float*, int) noexcept, float middleScale) const noexcept;

    int half = 0, columnLength = 0, rowLength = 0;   // M = columnLength x rowLength
    int numColumnGroups = 1, columnsPerGroup = 1, numRowGroups = 1, rowsPerGroup = 1, numChunks = 1;

    /** The twiddle factors of one size, shared by every transform of that
        size in the process (as FFTW shares its own): an instance holds
        no copy of its own. */
    struct Tables;
    std::shared_ptr<const Tables> tables;
    std::vector<double> forwardCosts;
    void* columnPlan[2] = {};
    void* rowPlan[2] = {};
};
