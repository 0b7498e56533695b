// What N convolvers side by side cost per period, as one host's audio thread
// runs N instances: 48 kHz, a 1 s IR, the same input into every engine, the
// engines' schedule phases either all 0 (every engine on the same schedule)
// or as the processor's workers give them, one after another. Prints the
// per-period time of all engines together (thread CPU) as fractions of the
// period, p50 / p99 / p99.9 / max, the two phase settings interleaved round
// by round so that a busy machine weighs on both alike.
//
// Under callgrind (valgrind --tool=callgrind --collect-atstart=no) it counts
// instead: each of --blocks periods after the warm-up is dumped on its own,
// so the instruction counts per period are exact and repeatable.
//
// --profile prints instead where the slow periods of the first phase setting
// were (one long run of --seconds): each period's thread CPU time, wall time,
// minor page faults and involuntary context switches, keyed by the base block
// of the longest later segment's window the period was (which fixes what
// every later segment's schedule did in it), and what the slowest 0.1 % had
// in common. --paced runs the periods at SCHED_FIFO each on its deadline, as
// a host does (--paced spin waits for each deadline on the processor instead
// of sleeping); otherwise they follow each other at once.
//
// --switch-ms M replaces every engine each M ms, all in the same period, by
// one prepared for another IR of the same length (as a microphone switch
// does), the old one ringing out through the new one; the preparing and the
// freeing are left out of the counts and times, as a worker does them.
//
// --stand-in 1 runs, in place of each engine, a plain loop with an engine's
// memory traffic per period (StandIn), to tell the machine's tail from ours.
//
//   engine_schedule_bench [--engines N] [--period B] [--work dual|true]
//                         [--phases same|staggered|both] [--rounds R] [--seconds S] [--blocks K]
//                         [--switch-ms M] [--profile 1] [--paced 1|spin] [--stand-in 1]

#include "BenchSupport.h"
#include "convolution/PartitionedConvolver.h"
#include "processor/BackgroundPreparer.h"

#include <valgrind/callgrind.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    struct Options
    {
        int engines = 8, period = 64, rounds = 5, blocks = 256;
        double seconds = 2.0, switchMs = 0.0;
        bool trueStereo = false, profile = false, paced = false, spin = false, standIn = false;
        std::string phases = "both";
    };

    /** A 1 s IR: true stereo fills both channels, dual mono leaves the cross path
        all zeros (a close microphone's mono IR in a stereo sum). */
    juce::AudioBuffer<float> impulseResponse (bool trueStereo, unsigned int seed = 7u)
    {
        auto ir = BenchSupport::decayingNoise (2, (int) rate, seed, (float) rate / 6.9f);
        if (! trueStereo)
            ir.clear (1, 0, ir.getNumSamples());
        return ir;
    }

    std::vector<std::unique_ptr<PartitionedConvolver>> makeEngines (const Options& o, bool staggered)
    {
        const auto ir = impulseResponse (o.trueStereo);
        std::vector<std::unique_ptr<PartitionedConvolver>> engines;
        for (int k = 0; k < o.engines; ++k)
        {
            PartitionedConvolver::setSchedulePhaseOfThisThread (staggered ? BackgroundPreparer::schedulePhaseOfWorker (k) : 0.0);
            engines.push_back (std::make_unique<PartitionedConvolver>());
            engines.back()->setImpulseResponse (ir, o.period);
        }
        PartitionedConvolver::setSchedulePhaseOfThisThread (0.0);
        return engines;
    }

    /** Not a convolver: as much memory per period as one dual-mono engine
        at a 64-sample period touches (113 KiB of distinct cache lines, as
        valgrind's lackey counts them), from contiguous memory. A hot block read
        every period (as the head's spectra and delay line are) and the next
        slice of a cold buffer as large as an engine's spectra (as the later
        segments' windows walk theirs), multiplied into an accumulator. It
        spans about a third of the memory pages an engine touches in a period,
        and has none of its cache-unfriendly strides; whatever tail it shows
        belongs to the machine. */
    class StandIn
    {
    public:
        StandIn() : hot (hotFloats, 1.0f), cold (coldFloats, 0.5f), sum (accumulatorFloats, 0.0f) {}

        void process() noexcept
        {
            accumulate (hot.data(), hotFloats, 1.0001f);
            if (position + sliceFloats > coldFloats)
                position = 0;
            accumulate (cold.data() + position, sliceFloats, 0.9999f);
            position += sliceFloats;
        }

    private:
        static constexpr size_t hotFloats = 40 * 256, sliceFloats = 73 * 256, coldFloats = 1536 * 256, accumulatorFloats = 4096;

        void accumulate (const float* from, size_t count, float gain) noexcept
        {
            for (size_t done = 0; done < count; done += accumulatorFloats)
            {
                const size_t n = std::min (accumulatorFloats, count - done);
                for (size_t i = 0; i < n; ++i)
                    sum[i] += from[done + i] * gain;
            }
        }

        std::vector<float> hot, cold, sum;
        size_t position = 0;
    };

    struct Runner
    {
        Runner (const Options& o, bool staggered)
            : engines (o.standIn ? decltype (engines)() : makeEngines (o, staggered)),
              standIns (o.standIn ? (size_t) o.engines : 0), input (BenchSupport::decayingNoise (2, (int) rate, 3u, 1.0e9f)),
              block (2, o.period), result (2, o.period), period (o.period), staggeredPhases (staggered),
              switchEvery (o.switchMs > 0.0 ? std::max (1, (int) std::lround (o.switchMs * 0.001 * rate / o.period)) : 0)
        {
            if (switchEvery > 0)
                irs = { impulseResponse (o.trueStereo, 7u), impulseResponse (o.trueStereo, 8u) };
        }

        /** Outside what is measured: the next switch's engines, and freeing
            what the engines in use gave back. */
        void prepareNextPeriod()
        {
            given.clear();
            for (auto& e : engines)
                if (auto done = e->takeFinishedPredecessors())
                    given.push_back (std::move (done));
            if (switchEvery == 0 || (periodsDone + 1) % switchEvery != 0 || ! next.empty())
                return;
            const auto& ir = irs[(size_t) (((periodsDone + 1) / switchEvery) % 2)];
            for (size_t k = 0; k < engines.size(); ++k)
            {
                PartitionedConvolver::setSchedulePhaseOfThisThread (staggeredPhases ? BackgroundPreparer::schedulePhaseOfWorker ((int) k) : 0.0);
                next.push_back (std::make_unique<PartitionedConvolver>());
                next.back()->setImpulseResponse (ir, period);
                next.back()->reserveChannels (2);
            }
            PartitionedConvolver::setSchedulePhaseOfThisThread (0.0);
        }

        void processOnePeriod()
        {
            ++periodsDone;
            if (! next.empty())
            {
                // The hand-over, as the audio thread does it.
                for (size_t k = 0; k < engines.size(); ++k)
                {
                    if (auto dropped = next[k]->continueTailOf (std::move (engines[k])))
                        given.push_back (std::move (dropped));
                    engines[k] = std::move (next[k]);
                }
                next.clear();
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < period; ++i)
                    block.setSample (ch, i, input.getSample (ch, (position + i) % input.getNumSamples()));
            position = (position + period) % input.getNumSamples();
            const size_t count = engines.size() + standIns.size();
            if (engineTimes != nullptr)
                engineTimes->clear();
            for (size_t k = 0; k < count; ++k)
            {
                const double t0 = engineTimes != nullptr ? BenchSupport::threadCpuSeconds() : 0.0;
                if (k < engines.size())
                    engines[k]->process (block, 2, result);
                else
                    standIns[k - engines.size()].process();
                if (engineTimes != nullptr)
                    engineTimes->push_back (BenchSupport::threadCpuSeconds() - t0);
            }
        }

        std::vector<double>* engineTimes = nullptr;   // each engine's thread CPU in the last period, when set

        std::vector<std::unique_ptr<PartitionedConvolver>> engines, next, given;
        std::vector<StandIn> standIns;
        juce::AudioBuffer<float> input, block, result;
        int period = 64, position = 0;
        bool staggeredPhases = false;
        int switchEvery = 0, periodsDone = 0;
        std::vector<juce::AudioBuffer<float>> irs;
    };

    double quantile (std::vector<double> v, double q)
    {
        std::sort (v.begin(), v.end());
        const auto rank = std::clamp ((size_t) std::ceil (q * (double) v.size()), (size_t) 1, v.size());
        return v[rank - 1];
    }

    /** Enough periods for the longest segment's windows to have filled. */
    int warmUpPeriods (const Options& o)
    {
        const auto plan = PartitionPlan::make ((int) rate, o.period);
        return 3 * plan.longestPartition() / plan.baseSize + 1;
    }

    void count (const Options& o, bool staggered)
    {
        Runner runner (o, staggered);
        for (int b = 0; b < warmUpPeriods (o); ++b)
        {
            runner.prepareNextPeriod();
            runner.processOnePeriod();
        }
        for (int b = 0; b < o.blocks; ++b)
        {
            runner.prepareNextPeriod();
            CALLGRIND_ZERO_STATS;
            CALLGRIND_TOGGLE_COLLECT;
            runner.processOnePeriod();
            CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS_AT (staggered ? "staggered" : "same");
        }
    }

    struct PeriodRecord
    {
        double cpu = 0.0, wall = 0.0, start = 0.0, end = 0.0;
        long faults = 0, switches = 0;
        double largestEngine = 0.0, engineMedian = 0.0;   // of the engines' own times, in periods
        int block = 0;   // base block within the longest later segment's window
    };

    double monotonicSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    /** Where the kernel's timer tick falls. On a virtual machine each tick
        stops the virtual processor for some 10-20 us, and that time counts as
        the interrupted thread's CPU time. The ticks keep a fixed grid of
        CLOCK_MONOTONIC, so spinning for a while and noting where the clock
        jumps finds it; the periods can then be told apart by whether a tick
        came during their work, or while the thread waited before it. */
    struct TickGrid
    {
        static constexpr double interval = 0.004;   // the 250 Hz tick this machine's kernel runs
        double phase = 0.0;
        bool found = false;

        /** A tick in [from, to)? */
        bool fallsIn (double from, double to) const noexcept
        {
            if (! found || to <= from)
                return false;
            const double k = std::ceil ((from - phase) / interval);
            return phase + k * interval < to;
        }

        static TickGrid find()
        {
            constexpr int bins = 80;   // 50 us each
            std::vector<std::vector<double>> jumps (bins);
            const double start = monotonicSeconds(), length = 0.4;
            double previous = start;
            while (previous - start < length)
            {
                const double now = monotonicSeconds();
                if (now - previous > 3.0e-6)
                {
                    const double at = std::fmod (previous, interval);
                    jumps[(size_t) std::min (bins - 1, (int) (at / interval * bins))].push_back (at);
                }
                previous = now;
            }
            const auto most = std::max_element (jumps.begin(), jumps.end(), [] (const auto& a, const auto& b)
            { return a.size() < b.size(); });
            TickGrid grid;
            // At least half the ticks the spin should have met, in one bin.
            grid.found = (double) most->size() >= 0.5 * length / interval;
            if (grid.found)
                grid.phase = std::accumulate (most->begin(), most->end(), 0.0) / (double) most->size();
            return grid;
        }
    };

    void printClass (const char* name, std::vector<double> v)
    {
        if (v.empty())
        {
            std::printf ("  %-44s none\n", name);
            return;
        }
        std::printf ("  %-44s %6zu periods  p50 %.4f  p99 %.4f  p99.9 %.4f  max %.4f\n", name, v.size(), quantile (v, 0.5), quantile (v, 0.99),
                     quantile (v, 0.999), *std::max_element (v.begin(), v.end()));
    }

    void profile (const Options& o)
    {
        const bool staggered = o.phases == "staggered";
        const double periodSeconds = o.period / rate;
        bool fifo = false;
        if (o.paced)
        {
            sched_param sp {};
            sp.sched_priority = 70;
            fifo = pthread_setschedparam (pthread_self(), SCHED_FIFO, &sp) == 0;
        }
        const auto ticks = TickGrid::find();
        Runner runner (o, staggered);
        std::vector<double> engineTimes;
        const auto plan = PartitionPlan::make ((int) rate, o.period);
        const int blocksPerWindow = std::max (1, plan.longestPartition() / plan.baseSize);
        const int periodsPerBlock = std::max (1, o.period / plan.baseSize);
        for (int b = 0; b < warmUpPeriods (o); ++b)
        {
            runner.prepareNextPeriod();
            runner.processOnePeriod();
        }
        const auto periods = (int) (o.seconds * rate / o.period);
        std::vector<PeriodRecord> records ((size_t) periods);
        if (o.engines > 1)
            runner.engineTimes = &engineTimes;
        timespec next {};
        clock_gettime (CLOCK_MONOTONIC, &next);
        for (int b = 0; b < periods; ++b)
        {
            runner.prepareNextPeriod();
            if (o.paced)
            {
                next.tv_nsec += (long) (periodSeconds * 1.0e9);
                while (next.tv_nsec >= 1000000000L)
                {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                if (o.spin)
                {
                    // Waiting on the processor keeps it out of idle (and the
                    // virtual processor on its host core) between periods.
                    const double due = (double) next.tv_sec + 1.0e-9 * (double) next.tv_nsec;
                    while (monotonicSeconds() < due)
                    {
                    }
                }
                else
                    clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
            auto& r = records[(size_t) b];
            // The block the period's first sample belongs to, from the stream's start.
            r.block = (int) ((runner.periodsDone * (std::int64_t) periodsPerBlock) % blocksPerWindow);
            rusage u0 {}, u1 {};
            getrusage (RUSAGE_THREAD, &u0);
            const double w0 = monotonicSeconds(), t0 = BenchSupport::threadCpuSeconds();
            runner.processOnePeriod();
            const double t1 = BenchSupport::threadCpuSeconds(), w1 = monotonicSeconds();
            getrusage (RUSAGE_THREAD, &u1);
            r.start = w0;
            r.end = w1;
            r.cpu = (t1 - t0) / periodSeconds;
            r.wall = (w1 - w0) / periodSeconds;
            r.faults = u1.ru_minflt - u0.ru_minflt + u1.ru_majflt - u0.ru_majflt;
            r.switches = u1.ru_nivcsw - u0.ru_nivcsw;
            if (! engineTimes.empty())
            {
                r.largestEngine = *std::max_element (engineTimes.begin(), engineTimes.end()) / periodSeconds;
                r.engineMedian = quantile (engineTimes, 0.5) / periodSeconds;
            }
        }

        std::vector<double> cpu, wall;
        for (const auto& r : records)
        {
            cpu.push_back (r.cpu);
            wall.push_back (r.wall);
        }
        const double p50 = quantile (cpu, 0.5), p999 = quantile (cpu, 0.999);
        std::printf ("%d %s, %s, period %d, phases %s, %s%s; %d periods; thread CPU p50 %.4f p99 %.4f p99.9 %.4f max %.4f "
                     "(p99.9 / p50 %.2f); wall p50 %.4f p99.9 %.4f\n",
                     o.engines, o.standIn ? "stand-ins (not convolvers)" : "engines", o.trueStereo ? "true stereo" : "dual mono", o.period, staggered ? "staggered" : "same",
                     o.paced ? (o.spin ? "paced, spinning between periods" : "paced") : "back to back", o.paced ? (fifo ? " at SCHED_FIFO 70" : " (no SCHED_FIFO)") : "",
                     periods, p50, quantile (cpu, 0.99), p999, *std::max_element (cpu.begin(), cpu.end()), p999 / p50,
                     quantile (wall, 0.5), quantile (wall, 0.999));

        // The slowest 0.1 % (at least one), against the rest.
        std::vector<size_t> order (records.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort (order.begin(), order.end(), [&] (size_t a, size_t b)
        { return records[a].cpu > records[b].cpu; });
        const size_t slow = std::max ((size_t) 1, records.size() / 1000);
        long slowFaults = 0, slowSwitches = 0, allFaults = 0, allSwitches = 0;
        std::vector<int> slowByBlock ((size_t) blocksPerWindow, 0);
        double slowWallOverCpu = 0.0;
        for (size_t i = 0; i < records.size(); ++i)
        {
            allFaults += records[i].faults > 0 ? 1 : 0;
            allSwitches += records[i].switches > 0 ? 1 : 0;
        }
        std::printf ("slowest %zu periods (thread CPU, wall, faults, involuntary switches, block of %d, gap to the previous slow one in periods):\n",
                     slow, blocksPerWindow);
        std::vector<size_t> slowIndices (order.begin(), order.begin() + (std::ptrdiff_t) slow);
        std::sort (slowIndices.begin(), slowIndices.end());
        for (size_t k = 0; k < slow; ++k)
        {
            const auto& r = records[order[k]];
            slowFaults += r.faults > 0 ? 1 : 0;
            slowSwitches += r.switches > 0 ? 1 : 0;
            ++slowByBlock[(size_t) r.block];
            slowWallOverCpu += r.wall / std::max (1.0e-9, r.cpu);
        }
        for (size_t k = 0; k < slow; ++k)
        {
            const auto i = slowIndices[k];
            const auto& r = records[i];
            std::printf ("  #%-7zu cpu %.4f wall %.4f faults %ld switches %ld block %2d engines max %.4f median %.4f gap %zu (%.1f ms)\n", i, r.cpu, r.wall,
                         r.faults, r.switches, r.block, r.largestEngine, r.engineMedian, k == 0 ? (size_t) 0 : i - slowIndices[k - 1],
                         k == 0 ? 0.0 : 1.0e3 * (r.start - records[slowIndices[k - 1]].start));
        }
        std::printf ("slow periods with faults %ld of %zu (all periods %ld of %zu), with switches %ld (all %ld), mean wall / cpu %.2f\n",
                     slowFaults, slow, allFaults, records.size(), slowSwitches, allSwitches, slowWallOverCpu / (double) slow);

        if (ticks.found)
        {
            std::vector<double> during, before, free;
            for (size_t i = 0; i < records.size(); ++i)
            {
                const auto& r = records[i];
                const double waitFrom = i == 0 ? r.start - periodSeconds : records[i - 1].end;
                if (ticks.fallsIn (r.start, r.end))
                    during.push_back (r.cpu);
                else if (ticks.fallsIn (waitFrom, r.start))
                    before.push_back (r.cpu);
                else
                    free.push_back (r.cpu);
            }
            std::printf ("by the kernel's tick (every %.0f ms, found at %.3f ms of its grid); thread CPU:\n", 1.0e3 * TickGrid::interval, 1.0e3 * ticks.phase);
            printClass ("a tick came during the period's work", during);
            printClass ("a tick came while waiting for the period", before);
            printClass ("no tick since the previous period's work", free);
        }
        else
            std::printf ("no tick grid found (spinning met no regular jumps of the clock)\n");

        // Per block of the window: what the schedule makes of it, and its tail.
        std::printf ("per block of the window: p50, p99.9, max of thread CPU; slow periods in it\n");
        for (int blk = 0; blk < blocksPerWindow; ++blk)
        {
            std::vector<double> v;
            for (const auto& r : records)
                if (r.block == blk)
                    v.push_back (r.cpu);
            if (v.empty())
                continue;
            std::printf ("  block %2d  p50 %.4f  p99.9 %.4f  max %.4f  slow %d\n", blk, quantile (v, 0.5), quantile (v, 0.999),
                         *std::max_element (v.begin(), v.end()), slowByBlock[(size_t) blk]);
        }
    }

    void time (const Options& o)
    {
        const std::vector<bool> kinds = o.phases == "same"      ? std::vector<bool> { false }
                                      : o.phases == "staggered" ? std::vector<bool> { true }
                                                                : std::vector<bool> { false, true };
        const double periodSeconds = o.period / rate;
        std::vector<std::vector<std::vector<double>>> quantiles (kinds.size());
        for (int round = 0; round < o.rounds; ++round)
            for (size_t k = 0; k < kinds.size(); ++k)
            {
                Runner runner (o, kinds[k]);
                for (int b = 0; b < warmUpPeriods (o); ++b)
                {
                    runner.prepareNextPeriod();
                    runner.processOnePeriod();
                }
                std::vector<double> times;
                const auto periods = (int) (o.seconds * rate / o.period);
                for (int b = 0; b < periods; ++b)
                {
                    runner.prepareNextPeriod();
                    const double t0 = BenchSupport::threadCpuSeconds();
                    runner.processOnePeriod();
                    times.push_back ((BenchSupport::threadCpuSeconds() - t0) / periodSeconds);
                }
                quantiles[k].push_back ({ quantile (times, 0.5), quantile (times, 0.99), quantile (times, 0.999),
                                          *std::max_element (times.begin(), times.end()) });
            }

        if (o.switchMs > 0.0)
            std::printf ("every engine replaced each %g ms, the old ones ringing out; ", o.switchMs);
        std::printf ("%d %s, %s, period %d, 1 s IR; thread CPU per period as a fraction of the period, "
                     "median over %d interleaved rounds (range), %g s each (not paced: the periods follow each other at once)\n",
                     o.engines, o.standIn ? "stand-ins (not convolvers)" : "engines", o.trueStereo ? "true stereo" : "dual mono", o.period, o.rounds, o.seconds);
        const char* names[] = { "p50", "p99", "p99.9", "max" };
        for (size_t k = 0; k < kinds.size(); ++k)
        {
            std::printf ("  phases %-9s", kinds[k] ? "staggered" : "same");
            for (int q = 0; q < 4; ++q)
            {
                std::vector<double> v;
                for (const auto& r : quantiles[k])
                    v.push_back (r[(size_t) q]);
                std::sort (v.begin(), v.end());
                std::printf ("  %s %.4f (%.4f-%.4f)", names[q], v[v.size() / 2], v.front(), v.back());
            }
            std::printf ("\n");
        }
    }
}

int main (int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--engines") o.engines = std::max (1, std::stoi (v));
        else if (a == "--period") o.period = std::max (1, std::stoi (v));
        else if (a == "--work") o.trueStereo = v == "true";
        else if (a == "--phases") o.phases = v;
        else if (a == "--rounds") o.rounds = std::max (1, std::stoi (v));
        else if (a == "--seconds") o.seconds = std::stod (v);
        else if (a == "--blocks") o.blocks = std::max (1, std::stoi (v));
        else if (a == "--profile" || a == "--paced")
        {
            (a == "--profile" ? o.profile : o.paced) = v == "1" || v == "yes" || v == "spin";
            o.spin = o.spin || (a == "--paced" && v == "spin");
        }
        else if (a == "--switch-ms") o.switchMs = std::max (0.0, std::stod (v));
        else if (a == "--stand-in") o.standIn = v == "1" || v == "yes";
        else
        {
            std::fprintf (stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }

    if (RUNNING_ON_VALGRIND)
    {
        if (o.phases != "staggered")
            count (o, false);
        if (o.phases != "same")
            count (o, true);
    }
    else if (o.profile)
        profile (o);
    else
        time (o);
    return 0;
}
