/*
 * Checks a hand-over of objects between a thread that creates and frees them and one that only
 * takes and returns them. An object goes from post through takeFresh and retire to freeRetired,
 * and a shared count of live objects shows where on that path it is destroyed. The second test
 * runs both sides at once and uses rising values to spot a stale or repeated object.
 */
#include "convolution/HandOver.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    struct Counted
    {
        static inline std::atomic<int> alive { 0 };
        int value;
        explicit Counted (int v) : value (v) { ++alive; }
        ~Counted() { --alive; }
    };

    TEST (HandOver, NewestPostWinsAndEverythingIsFreedByTheWorker)
    {
        {
            HandOver<Counted> handOver;
            EXPECT_EQ (handOver.takeFresh(), nullptr);
            handOver.post (std::make_unique<Counted> (1));
            handOver.post (std::make_unique<Counted> (2)); // supersedes 1, freed at once
            EXPECT_EQ (Counted::alive.load(), 1);

            auto* taken = handOver.takeFresh();
            ASSERT_NE (taken, nullptr);
            EXPECT_EQ (taken->value, 2);
            EXPECT_EQ (handOver.takeFresh(), nullptr);

            EXPECT_TRUE (handOver.retire (taken));
            EXPECT_EQ (Counted::alive.load(), 1); // not freed by the audio side
            handOver.freeRetired();
            EXPECT_EQ (Counted::alive.load(), 0);

            handOver.post (std::make_unique<Counted> (3)); // never taken: the destructor frees it
        }
        EXPECT_EQ (Counted::alive.load(), 0);
    }

    TEST (HandOver, TwoThreadsPassTenThousandObjectsWithoutLoss)
    {
        HandOver<Counted> handOver;
        std::atomic<bool> done { false };
        int lastSeen = 0;
        bool increasing = true;

        std::thread audio ([&]
        {
            Counted* current = nullptr;
            // done is read first and is set only after the last post, so once it reads true,
            // hasPending still finds an object not yet taken.
            while (! done.load() || handOver.hasPending())
            {
                if (auto* fresh = handOver.takeFresh())
                {
                    increasing = increasing && fresh->value > lastSeen;
                    lastSeen = fresh->value;
                    // The first pass hands in null, so retire must accept null or this loop would
                    // never end.
                    while (! handOver.retire (current))
                        std::this_thread::yield();
                    current = fresh;
                }
            }
            while (! handOver.retire (current))
                std::this_thread::yield();
        });

        for (int i = 1; i <= 10000; ++i)
        {
            handOver.post (std::make_unique<Counted> (i));
            handOver.freeRetired();
        }
        done = true;
        audio.join();
        handOver.freeRetired();

        EXPECT_TRUE (increasing);
        EXPECT_EQ (lastSeen, 10000);
        EXPECT_EQ (Counted::alive.load(), 0);
    }
}
