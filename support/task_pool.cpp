// The process-wide worker pool.
#include "support/task_pool.hpp"

#include <algorithm>
#include <deque>
#include <system_error>

namespace corvane::support {

struct TaskPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable all_stopped;
    std::deque<std::function<void()>> queue;
    bool stopping { false };
    std::size_t live_workers { 0 };
};

namespace {

    // How long the exit waits for tasks that are still running.
    constexpr auto exit_grace = std::chrono::seconds(2);

    // Each worker holds the state too, so a worker that outlives the pool object (one still
    // busy at exit) never touches freed memory.
    void work(std::shared_ptr<TaskPool::State> state)
    {
        std::unique_lock lock(state->mutex);
        while (true) {
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            if (state->stopping)
                break;
            auto task = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // A task has no one to report to; the worker must survive it.
            }
            // The task's captures (a reply sender, say) are released outside the lock.
            task = nullptr;
            lock.lock();
        }
        --state->live_workers;
        state->all_stopped.notify_all();
    }

}

TaskPool& TaskPool::the()
{
    static TaskPool pool;
    return pool;
}

TaskPool::TaskPool()
    : m_state(std::make_shared<State>())
{
    const std::size_t count = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < count; ++i) {
        try {
            {
                const std::lock_guard lock(m_state->mutex);
                ++m_state->live_workers;
            }
            m_workers.emplace_back(work, m_state);
        } catch (const std::system_error&) {
            // The system refused a thread; the pool runs with the workers it got.
            const std::lock_guard lock(m_state->mutex);
            --m_state->live_workers;
            break;
        }
    }
}

TaskPool::~TaskPool()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        dropped.swap(m_state->queue);
    }
    m_state->wake.notify_all();
    // Dropping unrun tasks closes their reply channels, which may wake a busy worker's wait.
    dropped.clear();

    bool stopped = false;
    {
        std::unique_lock lock(m_state->mutex);
        stopped = m_state->all_stopped.wait_for(lock, exit_grace, [&] { return m_state->live_workers == 0; });
    }
    for (auto& worker : m_workers) {
        if (stopped)
            worker.join();
        else
            worker.detach();
    }
}

void TaskPool::spawn(std::function<void()> task)
{
    if (!task)
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->stopping)
            return;
        if (!m_workers.empty()) {
            m_state->queue.push_back(std::move(task));
            m_state->wake.notify_one();
            return;
        }
    }
    // FIXME: no worker could be started at all; running inline at least keeps the work from
    // being lost, though a task that waits on its caller would then deadlock.
    try {
        task();
    } catch (...) {
    }
}

}
