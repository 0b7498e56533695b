#include "processor/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace
{
    // Per thread: only the thread that armed the counter (the audio thread of a
    // test) is counted, whatever other threads allocate meanwhile.
    thread_local bool armed = false;
    std::atomic<long> counted { 0 };

    inline void note() noexcept
    {
        if (armed)
            counted.fetch_add (1, std::memory_order_relaxed);
    }
}

#if defined(__SANITIZE_ADDRESS__) || ! defined(__GLIBC__)

namespace AllocationCounter
{
    bool isAvailable() noexcept { return false; }
    void arm() noexcept {}
    long disarm() noexcept { return 0; }
}

#else

// glibc's own entry points; the replacements below count and forward to them.
// operator new and the framework's HeapBlock both end up in malloc.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t n, std::size_t size)
    {
        note();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }
    void* memalign (std::size_t a, std::size_t size)
    {
        note();
        return __libc_memalign (a, size);
    }
    void* aligned_alloc (std::size_t a, std::size_t size)
    {
        note();
        return __libc_memalign (a, size);
    }
    void free (void* p) { __libc_free (p); }

    int posix_memalign (void** out, std::size_t a, std::size_t size)
    {
        note();
        void* p = __libc_memalign (a, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
}

namespace AllocationCounter
{
    bool isAvailable() noexcept { return true; }

    void arm() noexcept
    {
        counted.store (0);
        armed = true;
    }

    long disarm() noexcept
    {
        armed = false;
        return counted.load();
    }
}

#endif
