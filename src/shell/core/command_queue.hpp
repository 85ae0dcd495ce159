// The page's commands, run one after another on a thread of their own in the
// order they came, so that the window's thread stays free to paint and to
// take the page's next call while a key is derived or a vault is saved. One
// queue for every caller that changes the vault on the window's behalf (the
// tray's lock among them), so that no call overtakes one made before it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qv::shell {

class CommandQueue final {
    struct State;

public:
    // Posts to the queue from wherever it is held, for as long as it is
    // held: once the queue has begun to end, what it posts is dropped.
    class Handle final {
    public:
        void post(std::function<void()> job) const;

    private:
        friend class CommandQueue;
        explicit Handle(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    CommandQueue();
    // Runs what is still queued, then ends the thread: a save the page asked
    // for before the program was told to end is still made. Jobs posted
    // from then on are dropped.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Queues the job behind every job posted before it. A job answers its
    // caller itself; one that throws is ended there, and the queue goes on.
    void post(std::function<void()> job);

    // For what may let go of its work on any thread and after the queue.
    Handle handle() const { return Handle(m_state); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool ending = false;
    };
    static void post_to(State& state, std::function<void()> job);
    static void run(State& state);

    const std::shared_ptr<State> m_state;
    std::thread m_thread;  // last: it starts once the state exists
};

}  // namespace qv::shell
