#include "convolution/DspHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
    struct Probe
    {
        const char* what;
        float value;
        bool finite;
        bool nonZero;
    };

    // One odd sample among zeros, at every place of blocks a little shorter
    // and longer than the scans' lanes, so that the tail loops are covered too.
    const Probe probes[] {
        { "NaN", std::numeric_limits<float>::quiet_NaN(), false, true },
        { "+inf", std::numeric_limits<float>::infinity(), false, true },
        { "-inf", -std::numeric_limits<float>::infinity(), false, true },
        { "largest float", std::numeric_limits<float>::max(), true, true },
        { "denormal", std::numeric_limits<float>::denorm_min(), true, true },
        { "-0", -0.0f, true, false },
    };
}

TEST (DspHelpers, ScansFindOneOddSampleAnywhere)
{
    for (const auto& probe : probes)
        for (int length = 1; length <= 19; ++length)
            for (int at = 0; at < length; ++at)
            {
                std::vector<float> samples ((size_t) length, 0.0f);
                EXPECT_TRUE (DspHelpers::allFinite (samples.data(), samples.size()));
                EXPECT_FALSE (DspHelpers::anyNonZero (samples.data(), length));

                samples[(size_t) at] = probe.value;
                EXPECT_EQ (DspHelpers::allFinite (samples.data(), samples.size()), probe.finite)
                    << probe.what << " at " << at << " of " << length;
                EXPECT_EQ (DspHelpers::anyNonZero (samples.data(), length), probe.nonZero)
                    << probe.what << " at " << at << " of " << length;
            }
}
