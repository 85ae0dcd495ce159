#include "shell/core/command_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace qv::shell {
namespace {

TEST(CommandQueue, RunsEveryJobOffTheCallersThreadInTheOrderPosted) {
    std::mutex m;
    std::vector<int> ran;
    std::atomic<bool> on_caller{false};
    const std::thread::id caller = std::this_thread::get_id();
    {
        CommandQueue queue;
        // The first job holds the queue while the rest pile up behind it.
        std::promise<void> release;
        queue.post([&, gate = release.get_future().share()] {
            gate.wait();
            const std::lock_guard lock(m);
            ran.push_back(0);
        });
        for (int i = 1; i < 200; ++i) {
            queue.post([&, i] {
                on_caller = on_caller || std::this_thread::get_id() == caller;
                const std::lock_guard lock(m);
                ran.push_back(i);
            });
        }
        release.set_value();
    }
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(on_caller);
}

TEST(CommandQueue, AJobThatThrowsEndsAloneAndTheNextRuns) {
    std::promise<int> next;
    std::future<int> got = next.get_future();
    CommandQueue queue;
    queue.post([] { throw std::runtime_error("out of memory"); });
    queue.post([] { throw 7; });
    queue.post([&] { next.set_value(42); });
    ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(got.get(), 42);
}

// Jobs posted from several threads at once (the window's and a tray's, say)
// each keep their own order, and every one runs before the queue is gone.
TEST(CommandQueue, PostsFromSeveralThreadsKeepEachOnesOrderAndAllRunBeforeTheEnd) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);  // touched by the queue's thread only
    {
        CommandQueue queue;
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    queue.post([&, t, i] { seen[static_cast<std::size_t>(t)].push_back(i); });
                }
            });
        }
        for (std::thread& p : posters) {
            p.join();
        }
    }
    for (const std::vector<int>& one : seen) {
        ASSERT_EQ(one.size(), static_cast<std::size_t>(kEach));
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(one[static_cast<std::size_t>(i)], i);
        }
    }
}

// What lets go of an answer late (on any thread, after the program's end)
// posts through a handle: it runs while the queue runs, is dropped once the
// queue has ended, and a dropped job letting go of its own handle's post
// neither runs nor waits on the queue's lock.
TEST(CommandQueue, AHandleOutlivesTheQueueAndWhatItPostsOnceEndedIsDropped) {
    std::atomic<int> ran{0};
    std::optional<CommandQueue::Handle> handle;
    {
        CommandQueue queue;
        handle = queue.handle();
        handle->post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 1);

    struct PostsWhenLetGo {
        PostsWhenLetGo(CommandQueue::Handle q, std::atomic<int>* r) : queue(std::move(q)), ran(r) {}
        PostsWhenLetGo(const PostsWhenLetGo&) = delete;
        PostsWhenLetGo& operator=(const PostsWhenLetGo&) = delete;
        CommandQueue::Handle queue;
        std::atomic<int>* ran;
        std::shared_ptr<int> held = std::make_shared<int>(0);
        ~PostsWhenLetGo() {
            queue.post([r = ran] { ++*r; });
        }
    };
    auto last = std::make_shared<PostsWhenLetGo>(*handle, &ran);
    const std::weak_ptr<int> held = last->held;
    handle->post([last = std::move(last)] { ++*last->ran; });
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace qv::shell
