#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace halvorn::tools
{

/** Double-precision real FFTs of any size for the offline tools (FFTW).
    Plans are made once per size and direction, under a lock, and reused;
    the transforms themselves may run on several threads at once. */
namespace RealFft
{
/** The n / 2 + 1 bins of the transform of signal, zero-padded (or cut) to n. */
std::vector<std::complex<double>> forward (const std::vector<double>& signal, std::size_t n);

/** The n samples whose forward transform is spectrum (n / 2 + 1 bins), scaled
    so that inverse (forward (x, n), n) gives x back. */
std::vector<double> inverse (const std::vector<std::complex<double>>& spectrum, std::size_t n);
} // namespace RealFft

} // namespace halvorn::tools
