#pragma once

#include <vector>

/** How a partitioned convolution cuts an IR into segments.

    Segment 0 (the head) is uniformly partitioned with the base size B and
    computed for every piece of input, so it adds no latency. Segment k >= 1
    uses partitions of S_k = B * growth^k and covers the IR from 2 S_k to
    2 S_(k+1): the first S_k of that offset is the time its input block takes
    to arrive, the second the window over which its work is spread.
*/
struct PartitionPlan
{
    struct Segment
    {
        int partitionSize = 0;
        int offset = 0;         // first IR sample the segment covers
        int numPartitions = 0;
    };

    /** Each segment's partitions are this many times longer than the previous one's. */
    static constexpr int growth = 8;
    static constexpr int smallestBase = 32;
    static constexpr int largestBase = 512;

    int baseSize = 0;
    std::vector<Segment> segments;   // segments[0] is the head

    /** Base size: the block length rounded up to a power of two, within
        [smallestBase, largestBase]. Segments only as deep as irSupport needs
        (at least the head, with one partition). */
    static PartitionPlan make (int irSupport, int blockLength);

    int longestPartition() const noexcept;
};
