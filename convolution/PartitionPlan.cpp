/*
 * Lays out the head first, then ever longer segments, each starting where the previous one ends,
 * until irSupport is covered.
 */
#include "convolution/PartitionPlan.h"
#include "convolution/DspHelpers.h"

#include <algorithm>

namespace
{
    int partitionsFor (int length, int partitionSize) noexcept
    {
        return (length + partitionSize - 1) / partitionSize;
    }
}

PartitionPlan PartitionPlan::make (int irSupport, int blockLength)
{
    PartitionPlan plan;
    plan.baseSize = std::clamp (DspHelpers::nextPowerOfTwo (std::max (1, blockLength)), smallestBase, largestBase);

    const int base = plan.baseSize;
    const int headEnd = std::min (irSupport, 2 * growth * base);
    // A silent IR still gets one partition, so the head always exists.
    plan.segments.push_back ({ base, 0, std::max (1, partitionsFor (headEnd, base)) });

    // With base 32 and support 5000, the head covers 0 to 512, size 256 takes 14 partitions to
    // 4096, and size 2048 takes one for the rest.
    for (int size = growth * base; 2 * size < irSupport; size *= growth)
    {
        const int offset = 2 * size;
        const int end = std::min (irSupport, 2 * growth * size);
        plan.segments.push_back ({ size, offset, partitionsFor (end - offset, size) });
    }
    return plan;
}

int PartitionPlan::longestPartition() const noexcept
{
    return segments.empty() ? 0 : segments.back().partitionSize;
}
