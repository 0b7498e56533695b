/*
 * Runs real-to-complex and complex-to-real FFTW transforms between vectors and buffers that FFTW
 * allocates. Both directions take their plan from one process-wide cache, copy the input into
 * fresh buffers, execute the plan on those and copy the result out. The cache's mutex covers the
 * lookup and the planning but not the execution, so a long transform does not hold up another
 * thread.
 */
#include "RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace halvorn::tools
{
namespace
{
struct FftwFree
{
    void operator() (void* pointer) const noexcept { fftw_free (pointer); }
};

// FFTW's planner is not thread-safe; its new-array execute functions are.
class PlanCache
{
public:
    ~PlanCache()
    {
        for (auto& [key, plan] : plans)
            fftw_destroy_plan (plan);
    }

    fftw_plan get (std::size_t n, bool forward)
    {
        const std::scoped_lock lock (mutex);
        // A key met for the first time gets a null plan here, which is what sends it to the
        // planner below.
        auto& plan = plans[{ n, forward }];
        if (plan == nullptr)
        {
            // These buffers serve the planning alone and are freed with this block. The plan is
            // later run on other arrays, which must be aligned as these are, so both transforms
            // allocate with FFTW too.
            const std::unique_ptr<double, FftwFree> real (fftw_alloc_real (n));
            const std::unique_ptr<fftw_complex, FftwFree> complex (fftw_alloc_complex (n / 2 + 1));
            const int size = static_cast<int> (n);
            plan = forward ? fftw_plan_dft_r2c_1d (size, real.get(), complex.get(), FFTW_ESTIMATE)
                           : fftw_plan_dft_c2r_1d (size, complex.get(), real.get(), FFTW_ESTIMATE);
        }
        return plan;
    }

private:
    std::mutex mutex;
    std::map<std::pair<std::size_t, bool>, fftw_plan> plans;
};

PlanCache& planCache()
{
    static PlanCache cache;
    return cache;
}
} // namespace

std::vector<std::complex<double>> RealFft::forward (const std::vector<double>& signal, std::size_t n)
{
    const auto plan = planCache().get (n, true);
    const std::unique_ptr<double, FftwFree> real (fftw_alloc_real (n));
    const std::unique_ptr<fftw_complex, FftwFree> complex (fftw_alloc_complex (n / 2 + 1));
    std::fill (real.get(), real.get() + n, 0.0);
    std::copy_n (signal.begin(), std::min (n, signal.size()), real.get());
    fftw_execute_dft_r2c (plan, real.get(), complex.get());

    std::vector<std::complex<double>> bins (n / 2 + 1);
    for (std::size_t k = 0; k < bins.size(); ++k)
        bins[k] = { complex.get()[k][0], complex.get()[k][1] };
    return bins;
}

std::vector<double> RealFft::inverse (const std::vector<std::complex<double>>& spectrum, std::size_t n)
{
    const auto plan = planCache().get (n, false);
    const std::unique_ptr<double, FftwFree> real (fftw_alloc_real (n));
    const std::unique_ptr<fftw_complex, FftwFree> complex (fftw_alloc_complex (n / 2 + 1));
    for (std::size_t k = 0; k < n / 2 + 1; ++k)
    {
        const auto value = k < spectrum.size() ? spectrum[k] : std::complex<double> {};
        complex.get()[k][0] = value.real();
        complex.get()[k][1] = value.imag();
    }
    // A complex-to-real transform may overwrite its input, which here is the scratch copy and not
    // the caller's spectrum.
    fftw_execute_dft_c2r (plan, complex.get(), real.get());

    std::vector<double> samples (real.get(), real.get() + n);
    // FFTW does not normalise: forward then inverse gives n times the input.
    for (auto& sample : samples)
        sample /= static_cast<double> (n);
    return samples;
}

} // namespace halvorn::tools
