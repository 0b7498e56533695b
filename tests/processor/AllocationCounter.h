#pragma once

/** Counts heap allocations (malloc family and operator new) that the arming
    thread makes while armed.
    Defined in AllocationCounter.cpp by replacing the allocator entry points of
    the test executable; unavailable under AddressSanitizer. */
namespace AllocationCounter
{
    bool isAvailable() noexcept;
    void arm() noexcept;
    long disarm() noexcept; // the number counted since arm()
}
