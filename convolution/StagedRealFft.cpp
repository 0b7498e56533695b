#include "convolution/StagedRealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace
{
    fftwf_complex* asFftw (std::complex<float>* p) noexcept { return reinterpret_cast<fftwf_complex*> (p); }

    int log2Of (int n) noexcept
    {
        int bits = 0;
        while ((1 << bits) < n)
            ++bits;
        return bits;
    }

    // Groups of at least eight columns or rows: a column group then reads,
    // and a row group writes, whole 64-byte cache lines of the strided
    // data (groups of four touched every line twice, and cost more time on
    // cold caches than they saved in evenness), and every group's first
    // element stays on the plans' SIMD alignment. More than eight pieces a
    // pass would only add calls.
    int groupsFor (int count) noexcept
    {
        return std::clamp (count / 8, 1, 8);
    }

    void fillTurns (std::vector<float>& table, int count, double step)
    {
        table.resize ((size_t) (2 * count));
        for (int k = 0; k < count; ++k)
        {
            const double angle = -step * k;
            table[(size_t) (2 * k)] = (float) std::cos (angle);
            table[(size_t) (2 * k + 1)] = (float) std::sin (angle);
        }
    }

    //==============================================================================
    // The passes between FFTW's: written on real and imaginary parts so that
    // they vectorise, and built twice, for AVX2 and for any x86-64, as
    // DspHelpers::multiplyAdd is (no fused multiply-add in either: both give
    // the same bits).

    /** values[k] *= turns[k] (or its conjugate), count complex values. */
    template <bool conjugate>
    [[gnu::always_inline]] inline void turnBins (float* values, const float* turns, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const float re = values[2 * k], im = values[2 * k + 1];
            const float wr = turns[2 * k], wi = conjugate ? -turns[2 * k + 1] : turns[2 * k + 1];
            values[2 * k] = re * wr - im * wi;
            values[2 * k + 1] = re * wi + im * wr;
        }
    }

    // Four complex values. The pairs' passes read one run of bins upwards
    // and one downwards, which the compiler does not vectorise on its own,
    // so they are written in the compiler's vector types: lowered to two
    // SSE halves where AVX is missing, the same operations either way.
    typedef float Lanes __attribute__ ((vector_size (32)));

    // (No helper takes or returns these types: that would change the ABI
    // of code built without AVX, and the compiler warns of it.)
    constexpr Lanes conjugateSigns { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
    constexpr Lanes halves { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };

    // Z = FFT (even + i odd) in bins [0, M); X[k] = E[k] + W^k O[k] with
    // E[k] = (Z[k] + conj Z[M-k]) / 2, O[k] = (Z[k] - conj Z[M-k]) / 2i,
    // and X[M-k] = conj (E[k] - W^k O[k]). low runs up from bin k, high
    // down from bin M - k: the two never meet below k = M/2, which the
    // caller does on its own.
    [[gnu::always_inline]] inline void splitPairs (float* __restrict low, float* __restrict high, const float* __restrict turns,
                                                   int count) noexcept
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            Lanes a, c, w;
            std::memcpy (&a, low + 2 * i, sizeof (a));
            std::memcpy (&c, high - 2 * i - 6, sizeof (c));
            std::memcpy (&w, turns + 2 * i, sizeof (w));
            c = __builtin_shufflevector (c, c, 6, 7, 4, 5, 2, 3, 0, 1) * conjugateSigns;   // bins M - k upwards
            const Lanes e = a + c, d = a - c;
            // W D in parts: (wr dr, wr di) and (wi di, wi dr); -i W D = (wr di + wi dr, wi di - wr dr).
            const Lanes first = __builtin_shufflevector (w, w, 0, 0, 2, 2, 4, 4, 6, 6) * d;
            const Lanes second = __builtin_shufflevector (w, w, 1, 1, 3, 3, 5, 5, 7, 7) * __builtin_shufflevector (d, d, 1, 0, 3, 2, 5, 4, 7, 6);
            const Lanes t = __builtin_shufflevector (first + second, second - first, 1, 8, 3, 10, 5, 12, 7, 14);
            const Lanes up = halves * (e + t);
            const Lanes back = halves * ((e - t) * conjugateSigns);
            const Lanes down = __builtin_shufflevector (back, back, 6, 7, 4, 5, 2, 3, 0, 1);
            std::memcpy (low + 2 * i, &up, sizeof (up));
            std::memcpy (high - 2 * i - 6, &down, sizeof (down));
        }
        for (; i < count; ++i)
        {
            const float ar = low[2 * i], ai = low[2 * i + 1], cr = high[-2 * i], ci = -high[1 - 2 * i];
            const float er = ar + cr, ei = ai + ci, dr = ar - cr, di = ai - ci;
            const float wr = turns[2 * i], wi = turns[2 * i + 1];
            const float tr = wr * di + wi * dr, ti = wi * di - wr * dr;
            high[-2 * i] = 0.5f * (er - tr);
            high[1 - 2 * i] = 0.5f * ((ei - ti) * -1.0f);
            low[2 * i] = 0.5f * (er + tr);
            low[2 * i + 1] = 0.5f * (ei + ti);
        }
    }

    // The inverse of splitPairs, unscaled: Z[k] = (X[k] + conj X[M-k])
    // + i conj (W^k) (X[k] - conj X[M-k]), whose inverse FFT of M points is
    // N (even + i odd).
    [[gnu::always_inline]] inline void joinPairs (float* __restrict low, float* __restrict high, const float* __restrict turns,
                                                  int count) noexcept
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            Lanes a, c, w;
            std::memcpy (&a, low + 2 * i, sizeof (a));
            std::memcpy (&c, high - 2 * i - 6, sizeof (c));
            std::memcpy (&w, turns + 2 * i, sizeof (w));
            c = __builtin_shufflevector (c, c, 6, 7, 4, 5, 2, 3, 0, 1) * conjugateSigns;   // bins M - k upwards
            const Lanes e = a + c, d = a - c;
            // i conj (W) D = (wi dr - wr di, wr dr + wi di).
            const Lanes first = __builtin_shufflevector (w, w, 0, 0, 2, 2, 4, 4, 6, 6) * d;
            const Lanes second = __builtin_shufflevector (w, w, 1, 1, 3, 3, 5, 5, 7, 7) * __builtin_shufflevector (d, d, 1, 0, 3, 2, 5, 4, 7, 6);
            const Lanes t = __builtin_shufflevector (second - first, first + second, 1, 8, 3, 10, 5, 12, 7, 14);
            const Lanes up = e + t;
            const Lanes back = (e - t) * conjugateSigns;
            const Lanes down = __builtin_shufflevector (back, back, 6, 7, 4, 5, 2, 3, 0, 1);
            std::memcpy (low + 2 * i, &up, sizeof (up));
            std::memcpy (high - 2 * i - 6, &down, sizeof (down));
        }
        for (; i < count; ++i)
        {
            const float ar = low[2 * i], ai = low[2 * i + 1], cr = high[-2 * i], ci = -high[1 - 2 * i];
            const float er = ar + cr, ei = ai + ci, dr = ar - cr, di = ai - ci;
            const float wr = turns[2 * i], wi = turns[2 * i + 1];
            const float tr = wi * dr - wr * di, ti = wr * dr + wi * di;
            high[-2 * i] = er - tr;
            high[1 - 2 * i] = (ei - ti) * -1.0f;
            low[2 * i] = er + tr;
            low[2 * i + 1] = ei + ti;
        }
    }

    struct Passes
    {
        void (*turn) (float*, const float*, int) noexcept;
        void (*turnBack) (float*, const float*, int) noexcept;
        void (*split) (float*, float*, const float*, int) noexcept;
        void (*join) (float*, float*, const float*, int) noexcept;
    };

    void turnPortable (float* v, const float* t, int n) noexcept { turnBins<false> (v, t, n); }
    void turnBackPortable (float* v, const float* t, int n) noexcept { turnBins<true> (v, t, n); }
    void splitPortable (float* l, float* h, const float* t, int n) noexcept { splitPairs (l, h, t, n); }
    void joinPortable (float* l, float* h, const float* t, int n) noexcept { joinPairs (l, h, t, n); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    [[gnu::target ("avx2")]] void turnAvx2 (float* v, const float* t, int n) noexcept { turnBins<false> (v, t, n); }
    [[gnu::target ("avx2")]] void turnBackAvx2 (float* v, const float* t, int n) noexcept { turnBins<true> (v, t, n); }
    [[gnu::target ("avx2")]] void splitAvx2 (float* l, float* h, const float* t, int n) noexcept { splitPairs (l, h, t, n); }
    [[gnu::target ("avx2")]] void joinAvx2 (float* l, float* h, const float* t, int n) noexcept { joinPairs (l, h, t, n); }

    Passes choosePasses() noexcept
    {
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx2"))
            return { turnAvx2, turnBackAvx2, splitAvx2, joinAvx2 };
        return { turnPortable, turnBackPortable, splitPortable, joinPortable };
    }
#else
    Passes choosePasses() noexcept
    {
        return { turnPortable, turnBackPortable, splitPortable, joinPortable };
    }
#endif

    // Chosen while the program loads, so the audio thread only reads it.
    const Passes passes = choosePasses();
}

struct StagedRealFft::Tables
{
    std::vector<float> twiddles;    // exp (-2 pi i k1 n2 / M) at k1 x rowLength + n2, re and im
    std::vector<float> halfTurns;   // exp (-2 pi i k / N) for k in [0, M/2], re and im
};

namespace
{
    /** [preparing threads] The tables of one size, made once while any transform of that size lives. */
    template <typename Tables, typename Make>
    std::shared_ptr<const Tables> sharedTables (int half, Make&& make)
    {
        static std::mutex lock;
        static std::map<int, std::weak_ptr<const Tables>> cache;
        const std::lock_guard<std::mutex> guard (lock);
        auto& slot = cache[half];
        if (auto existing = slot.lock())
            return existing;
        std::shared_ptr<const Tables> made = make();
        slot = made;
        return made;
    }
}

StagedRealFft::StagedRealFft (int size) : half (size / 2)
{
    const int bits = log2Of (half);
    if (size < 64 || (1 << bits) != half)
        throw std::invalid_argument ("StagedRealFft needs a power of two of at least 64");

    columnLength = 1 << (bits / 2);
    rowLength = half / columnLength;
    numColumnGroups = groupsFor (rowLength);
    columnsPerGroup = rowLength / numColumnGroups;
    numRowGroups = groupsFor (columnLength);
    rowsPerGroup = columnLength / numRowGroups;
    numChunks = 8;

    // Twiddles in double precision, rounded once.
    tables = sharedTables<Tables> (half, [this]
    {
        const double pi = 3.14159265358979323846;
        auto made = std::make_shared<Tables>();
        made->twiddles.resize ((size_t) (2 * half));
        for (int k1 = 0; k1 < columnLength; ++k1)
            for (int n2 = 0; n2 < rowLength; ++n2)
            {
                const double angle = -2.0 * pi * (double) ((std::int64_t) k1 * n2) / half;
                made->twiddles[(size_t) (2 * (k1 * rowLength + n2))] = (float) std::cos (angle);
                made->twiddles[(size_t) (2 * (k1 * rowLength + n2) + 1)] = (float) std::sin (angle);
            }
        fillTurns (made->halfTurns, half / 2 + 1, 2.0 * pi / (2.0 * half));
        return made;
    });

    // Each stage's cost in instructions, as callgrind counts them with
    // AVX2 (within 10 % from 1024 to 32768 points): a column or row element
    // takes about 1.1 per butterfly level, the twiddles 2.5 more, a pair of
    // bins 6.7; each call about 100.
    const double columnCost = columnsPerGroup * columnLength * (1.1 * log2Of (columnLength) + 0.7) + 100.0;
    const double rowCost = rowsPerGroup * rowLength * (1.1 * log2Of (rowLength) + 2.5) + 100.0;
    const int numPairs = half / 2;
    const double chunkCost = 6.7 * numPairs / numChunks + 100.0;
    forwardCosts.assign ((size_t) numColumnGroups, columnCost);
    forwardCosts.resize ((size_t) (numColumnGroups + numRowGroups), rowCost);
    forwardCosts.resize ((size_t) getNumStages(), chunkCost);

    Spectrum a ((size_t) half + 1), b ((size_t) half + 1);
    const int columnSize[] = { columnLength };
    const int rowSize[] = { rowLength };
    const int signs[] = { FFTW_FORWARD, FFTW_BACKWARD };

    const std::lock_guard<std::mutex> guard (fftPlannerLock());
    for (int d = 0; d < 2; ++d)
    {
        // Columns in place: element n1 of column n2 at n1 x rowLength + n2.
        columnPlan[d] = fftwf_plan_many_dft (1, columnSize, columnsPerGroup, asFftw (a.data()), nullptr, rowLength, 1,
                                             asFftw (a.data()), nullptr, rowLength, 1, signs[d], FFTW_ESTIMATE);
        // Rows out of place, transposed: element k2 of row k1 lands at k1 + k2 x columnLength.
        rowPlan[d] = fftwf_plan_many_dft (1, rowSize, rowsPerGroup, asFftw (a.data()), nullptr, 1, rowLength,
                                          asFftw (b.data()), nullptr, columnLength, 1, signs[d], FFTW_ESTIMATE);
    }
    if (columnPlan[0] == nullptr || columnPlan[1] == nullptr || rowPlan[0] == nullptr || rowPlan[1] == nullptr)
    {
        for (auto* p : { columnPlan[0], columnPlan[1], rowPlan[0], rowPlan[1] })
            if (p != nullptr)
                fftwf_destroy_plan (static_cast<fftwf_plan> (p));
        throw std::bad_alloc();
    }
}

StagedRealFft::~StagedRealFft()
{
    const std::lock_guard<std::mutex> guard (fftPlannerLock());
    for (auto* p : { columnPlan[0], columnPlan[1], rowPlan[0], rowPlan[1] })
        fftwf_destroy_plan (static_cast<fftwf_plan> (p));
}

double StagedRealFft::getCostOfForwardStage (int stage) const noexcept
{
    return stage >= 0 && stage < getNumStages() ? forwardCosts[(size_t) stage] : 0.0;
}

double StagedRealFft::getCostOfBackwardStage (int stage) const noexcept
{
    // The same kinds of stage in the reverse order.
    return getCostOfForwardStage (getNumStages() - 1 - stage);
}

void StagedRealFft::forwardStage (int stage, float* time, std::complex<float>* spectrum) const noexcept
{
    // The real samples read as complex ones: even samples real, odd imaginary.
    auto* z = reinterpret_cast<std::complex<float>*> (time);
    if (stage < numColumnGroups)
        columns (stage, Direction::forward, z);
    else if (stage < numColumnGroups + numRowGroups)
        rows (stage - numColumnGroups, Direction::forward, z, spectrum);
    else
        splitSpectrum (stage - numColumnGroups - numRowGroups, spectrum);
}

void StagedRealFft::backwardStage (int stage, std::complex<float>* spectrum, float* time) const noexcept
{
    auto* z = reinterpret_cast<std::complex<float>*> (time);
    if (stage < numChunks)
        joinSpectrum (stage, spectrum);
    else if (stage < numChunks + numColumnGroups)
        columns (stage - numChunks, Direction::backward, spectrum);
    else
        rows (stage - numChunks - numColumnGroups, Direction::backward, spectrum, z);
}

void StagedRealFft::forward (float* time, std::complex<float>* spectrum) const noexcept
{
    for (int s = 0; s < getNumStages(); ++s)
        forwardStage (s, time, spectrum);
}

void StagedRealFft::backward (std::complex<float>* spectrum, float* time) const noexcept
{
    for (int s = 0; s < getNumStages(); ++s)
        backwardStage (s, spectrum, time);
}

void StagedRealFft::columns (int group, Direction direction, std::complex<float>* data) const noexcept
{
    auto* start = data + group * columnsPerGroup;
    fftwf_execute_dft (static_cast<fftwf_plan> (columnPlan[direction == Direction::forward ? 0 : 1]), asFftw (start), asFftw (start));
}

void StagedRealFft::rows (int group, Direction direction, std::complex<float>* data, std::complex<float>* destination) const noexcept
{
    const int firstRow = group * rowsPerGroup;
    auto* values = reinterpret_cast<float*> (data + firstRow * rowLength);
    const float* turns = tables->twiddles.data() + 2 * firstRow * rowLength;
    // Twiddle factors between the column and the row transforms; the inverse turns the other way.
    if (direction == Direction::forward)
        passes.turn (values, turns, rowsPerGroup * rowLength);
    else
        passes.turnBack (values, turns, rowsPerGroup * rowLength);

    fftwf_execute_dft (static_cast<fftwf_plan> (rowPlan[direction == Direction::forward ? 0 : 1]),
                       asFftw (data + firstRow * rowLength), asFftw (destination + firstRow));
}

void StagedRealFft::pairs (int chunk, float* b, void (*pass) (float*, float*, const float*, int) noexcept, float middleScale) const noexcept
{
    // Bins k and M - k are done together, for k in [1, M/2]; k = M/2 pairs
    // with itself, on its own.
    const int numPairs = half / 2;
    const int perChunk = (numPairs + numChunks - 1) / numChunks;
    const int first = 1 + chunk * perChunk;
    const int end = std::min (numPairs, first + perChunk);
    if (end > first)
        pass (b + 2 * first, b + 2 * (half - first), tables->halfTurns.data() + 2 * first, end - first);

    if (first <= numPairs && numPairs < first + perChunk)
    {
        // X[M/2] = conj Z[M/2] (W^(M/2) = -i) both ways, up to the inverse's factor 2.
        b[2 * numPairs] *= middleScale;
        b[2 * numPairs + 1] *= -middleScale;
    }
}

void StagedRealFft::splitSpectrum (int chunk, std::complex<float>* bins) const noexcept
{
    auto* b = reinterpret_cast<float*> (bins);
    if (chunk == 0)
    {
        const float re = b[0], im = b[1];
        b[0] = re + im;
        b[1] = 0.0f;
        b[2 * half] = re - im;
        b[2 * half + 1] = 0.0f;
    }

    pairs (chunk, b, passes.split, 1.0f);
}

void StagedRealFft::joinSpectrum (int chunk, std::complex<float>* bins) const noexcept
{
    // As for FFTW's c2r, the imaginary parts of bins 0 and M are ignored.
    auto* b = reinterpret_cast<float*> (bins);
    if (chunk == 0)
    {
        const float x0 = b[0], xm = b[2 * half];
        b[0] = x0 + xm;
        b[1] = x0 - xm;
    }

    pairs (chunk, b, passes.join, 2.0f);
}
