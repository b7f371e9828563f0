#include "support/task_pool.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <set>

using namespace corvane::support;
using namespace std::chrono_literals;

namespace {
constexpr auto deadline = 10s;
}

TEST(TaskPool, RunsEveryTaskOnAFixedSetOfWorkers)
{
    auto& pool = TaskPool::the();
    EXPECT_EQ(&pool, &TaskPool::the());
    EXPECT_GE(pool.worker_count(), 2u);

    constexpr int tasks = 200;
    auto [done_tx, done_rx] = make_oneshot<bool>();
    auto ids = std::make_shared<std::pair<std::mutex, std::set<std::thread::id>>>();
    auto remaining = std::make_shared<std::atomic<int>>(tasks);
    for (int i = 0; i < tasks; ++i) {
        pool.spawn([ids, remaining, tx = done_tx] {
            {
                const std::lock_guard lock(ids->first);
                ids->second.insert(std::this_thread::get_id());
            }
            if (remaining->fetch_sub(1) == 1)
                tx.send(true);
        });
    }
    auto done = done_rx.recv_for(deadline);
    ASSERT_TRUE(done.has_value()) << "tasks did not finish in time";
    ASSERT_TRUE(*done) << done->error();
    const std::lock_guard lock(ids->first);
    EXPECT_LE(ids->second.size(), pool.worker_count());
    EXPECT_FALSE(ids->second.contains(std::this_thread::get_id()));
}

TEST(TaskPool, WorkersSurviveAThrowingTask)
{
    auto& pool = TaskPool::the();
    for (std::size_t i = 0; i < pool.worker_count(); ++i)
        pool.spawn([] { throw std::runtime_error("task failure"); });
    auto [tx, rx] = make_oneshot<int>();
    pool.spawn([tx = tx] { tx.send(7); });
    auto answer = rx.recv_for(deadline);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(), 7);
}

TEST(Oneshot, DeliversTheFirstAnswerAcrossThreads)
{
    auto [tx, rx] = make_oneshot<std::string>();
    TaskPool::the().spawn([tx = tx] {
        EXPECT_TRUE(tx.send("first"));
        EXPECT_FALSE(tx.send("second"));
    });
    EXPECT_EQ(rx.recv().value(), "first");
}

TEST(Oneshot, DroppedSenderClosesTheChannel)
{
    auto [tx, rx] = make_oneshot<int>();
    {
        // A copy kept elsewhere keeps the channel open until it, too, is gone.
        auto copy = tx;
        {
            auto gone = std::move(tx);
        }
        EXPECT_FALSE(rx.recv_for(10ms).has_value());
    }
    const auto answer = rx.recv_for(deadline);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), "channel closed");
}

TEST(Oneshot, SenderDroppedByAWorkerWakesABlockedReceiver)
{
    auto [tx, rx] = make_oneshot<int>();
    TaskPool::the().spawn([tx = std::move(tx)] {});
    const auto answer = rx.recv_for(deadline);
    ASSERT_TRUE(answer.has_value()) << "receiver was not woken";
    EXPECT_EQ(answer->error(), "channel closed");
}

TEST(Oneshot, AnswerSentBeforeSenderDropIsStillReceived)
{
    auto [tx, rx] = make_oneshot<int>();
    tx.send(5);
    {
        auto gone = std::move(tx);
    }
    EXPECT_EQ(rx.recv().value(), 5);
    // The one answer is taken; asking again finds the channel closed rather than blocking.
    EXPECT_EQ(rx.recv().error(), "channel closed");
}

namespace {

// Every worker blocks on a reply that never comes (the senders are leaked on purpose) and one
// more task waits in the queue behind them; then the process exits. (A static pointer keeps the
// senders reachable, so a leak checker does not count them.)
[[noreturn]] void exit_with_busy_pool()
{
    auto& pool = TaskPool::the();
    static auto* never_answered = new std::vector<OneshotSender<int>>();
    auto [started_tx, started_rx] = make_oneshot<bool>();
    auto remaining = std::make_shared<std::atomic<std::size_t>>(pool.worker_count());
    for (std::size_t i = 0; i < pool.worker_count(); ++i) {
        auto [tx, rx] = make_oneshot<int>();
        never_answered->push_back(tx);
        pool.spawn([rx = rx, remaining, started_tx = started_tx]() mutable {
            if (remaining->fetch_sub(1) == 1)
                started_tx.send(true);
            (void)rx.recv();
        });
    }
    pool.spawn([] {});
    std::exit(started_rx.recv_for(deadline).has_value() ? 0 : 3);
}

}

TEST(TaskPoolDeathTest, ExitWithBusyWorkersAndQueuedTasksEnds)
{
    // A fresh process, so that the pool there is created by this test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with_busy_pool(), testing::ExitedWithCode(0), "");
}
