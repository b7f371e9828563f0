// TaskPool: the one process-wide pool of worker threads that runs asynchronous work, and the
// one-shot reply channel through which such work hands back its single answer.
//
// The pool is created on first use with a fixed set of workers; tasks queue up and never get
// a thread of their own. Any thread may spawn. A task must not throw (an escaping exception is
// swallowed so the worker survives). At process exit the queued tasks are dropped unrun, the
// running ones get a short grace period, and workers still busy after it are left to the end
// of the process rather than blocking the exit.
//
// A one-shot channel: the sender may be copied (a task closure must be copyable); the first
// send wins. When the last copy of the sender goes away unanswered, the receiver gets the
// failure "channel closed". Sender and receiver may each live on any thread.
#pragma once

#include "support/expected.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::support {

class TaskPool {
public:
    static TaskPool& the();

    void spawn(std::function<void()> task);
    std::size_t worker_count() const { return m_workers.size(); }

    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    struct State;

private:
    TaskPool();

    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_workers;
};

inline constexpr std::string_view channel_closed_text = "channel closed";

namespace oneshot_detail {

    template <typename T> struct Slot {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        bool closed { false }; // every sender is gone, or the one answer was taken
    };

    // Closes the slot when the last sender copy is destroyed without having sent.
    template <typename T> struct SenderGuard {
        explicit SenderGuard(std::shared_ptr<Slot<T>> s)
            : slot(std::move(s))
        {
        }
        SenderGuard(const SenderGuard&) = delete;
        SenderGuard& operator=(const SenderGuard&) = delete;
        ~SenderGuard()
        {
            {
                const std::lock_guard lock(slot->mutex);
                slot->closed = true;
            }
            slot->ready.notify_all();
        }

        std::shared_ptr<Slot<T>> slot;
    };

}

template <typename T> class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<oneshot_detail::Slot<T>> slot)
        : m_guard(std::make_shared<oneshot_detail::SenderGuard<T>>(std::move(slot)))
    {
    }

    // False when an answer was already sent (this one is dropped).
    bool send(T value) const
    {
        auto& slot = *m_guard->slot;
        {
            const std::lock_guard lock(slot.mutex);
            if (slot.value || slot.closed)
                return false;
            slot.value.emplace(std::move(value));
        }
        slot.ready.notify_all();
        return true;
    }

private:
    std::shared_ptr<oneshot_detail::SenderGuard<T>> m_guard;
};

template <typename T> class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<oneshot_detail::Slot<T>> slot)
        : m_slot(std::move(slot))
    {
    }

    // Waits for the answer; "channel closed" when every sender went away without one.
    Expected<T> recv()
    {
        std::unique_lock lock(m_slot->mutex);
        m_slot->ready.wait(lock, [&] { return m_slot->value || m_slot->closed; });
        return take(lock);
    }

    // As recv(), but gives nothing when the time runs out first; the receiver stays usable.
    template <typename Rep, typename Period>
    std::optional<Expected<T>> recv_for(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_slot->mutex);
        if (!m_slot->ready.wait_for(lock, timeout, [&] { return m_slot->value || m_slot->closed; }))
            return std::nullopt;
        return take(lock);
    }

private:
    Expected<T> take(std::unique_lock<std::mutex>&)
    {
        if (!m_slot->value)
            return failure(std::string(channel_closed_text));
        T value = std::move(*m_slot->value);
        m_slot->value.reset();
        m_slot->closed = true;
        return value;
    }

    std::shared_ptr<oneshot_detail::Slot<T>> m_slot;
};

template <typename T> std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot()
{
    auto slot = std::make_shared<oneshot_detail::Slot<T>>();
    return { OneshotSender<T>(slot), OneshotReceiver<T>(slot) };
}

}
