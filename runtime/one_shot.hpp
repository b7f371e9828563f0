// One-shot channel: one value, sent at most once, from any thread. The sender may be copied
// (listeners of a close request each get a clone); the channel closes when the last copy is
// gone, which wakes a waiting receiver with nothing. That is how a message dropped on the main
// thread (its window was gone, the loop ended) turns into a "no answer" for the waiting worker.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane::runtime {

namespace detail {
    template <typename T>
    struct OneShotState {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        bool closed { false };
    };

    // Shared by every copy of a sender; its end closes the channel.
    template <typename T>
    struct OneShotSenderToken {
        explicit OneShotSenderToken(std::shared_ptr<OneShotState<T>> state_)
            : state(std::move(state_))
        {
        }
        OneShotSenderToken(const OneShotSenderToken&) = delete;
        OneShotSenderToken& operator=(const OneShotSenderToken&) = delete;
        ~OneShotSenderToken()
        {
            {
                std::lock_guard const lock(state->mutex);
                state->closed = true;
            }
            state->ready.notify_all();
        }
        std::shared_ptr<OneShotState<T>> state;
    };
}

template <typename T>
class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
        : m_token(std::make_shared<detail::OneShotSenderToken<T>>(std::move(state)))
    {
    }

    // The first value wins; later ones are refused (returns false).
    bool send(T value) const
    {
        auto& state = *m_token->state;
        {
            std::lock_guard const lock(state.mutex);
            if (state.value || state.closed)
                return false;
            state.value = std::move(value);
        }
        state.ready.notify_all();
        return true;
    }

private:
    std::shared_ptr<detail::OneShotSenderToken<T>> m_token;
};

template <typename T>
class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
        : m_state(std::move(state))
    {
    }

    // Blocks until a value arrives or every sender is gone.
    std::optional<T> recv()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return m_state->value.has_value() || m_state->closed; });
        return std::exchange(m_state->value, std::nullopt);
    }

    std::optional<T> try_recv()
    {
        std::lock_guard const lock(m_state->mutex);
        return std::exchange(m_state->value, std::nullopt);
    }

private:
    std::shared_ptr<detail::OneShotState<T>> m_state;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot()
{
    auto state = std::make_shared<detail::OneShotState<T>>();
    return { OneShotSender<T>(state), OneShotReceiver<T>(state) };
}

}
