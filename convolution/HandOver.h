#pragma once

#include <array>
#include <atomic>
#include <memory>

/** Passes whole objects from a worker thread to the audio thread without
    either of them ever waiting, and takes the replaced ones back so that they
    are freed on the worker, never on the audio thread.

    Worker side: post() a freshly prepared object, and now and then
    freeRetired(). Audio side: takeFresh() at a block boundary and retire() the
    object it replaces. Only one thread may play each side.
*/
template <typename Object>
class HandOver
{
public:
    HandOver() = default;
    ~HandOver()
    {
        delete fresh.exchange (nullptr);
        freeRetired();
    }

    HandOver (const HandOver&) = delete;
    HandOver& operator= (const HandOver&) = delete;

    /** Worker: offers an object; one the audio thread has not taken yet is
        superseded and freed here. */
    void post (std::unique_ptr<Object> object)
    {
        delete fresh.exchange (object.release(), std::memory_order_acq_rel);
    }

    /** Audio thread: the newest posted object, now owned by the caller, or null. */
    Object* takeFresh() noexcept
    {
        if (fresh.load (std::memory_order_relaxed) == nullptr)
            return nullptr;
        return fresh.exchange (nullptr, std::memory_order_acq_rel);
    }

    /** Audio thread: hands an object back for freeing. False when every slot is
        still full; the caller keeps it and tries again next block. */
    bool retire (Object* object) noexcept
    {
        if (object == nullptr)
            return true;

        for (auto& slot : retired)
        {
            Object* expected = nullptr;
            if (slot.compare_exchange_strong (expected, object, std::memory_order_release, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    /** Worker: frees what the audio thread retired. */
    void freeRetired()
    {
        for (auto& slot : retired)
            delete slot.exchange (nullptr, std::memory_order_acquire);
    }

    bool hasPending() const noexcept { return fresh.load (std::memory_order_acquire) != nullptr; }

private:
    // Neither side may ever wait: a pointer exchange that fell back to a lock
    // could block the audio thread behind the worker.
    static_assert (std::atomic<Object*>::is_always_lock_free, "the hand-over needs lock-free pointer atomics");

    std::atomic<Object*> fresh { nullptr };
    std::array<std::atomic<Object*>, 8> retired {};
};
