#include "shell/core/command_queue.hpp"

#include <utility>

namespace qv::shell {

CommandQueue::CommandQueue()
    : m_state(std::make_shared<State>()), m_thread([state = m_state] { run(*state); }) {}

CommandQueue::~CommandQueue() {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
    }
    m_state->wake.notify_one();
    m_thread.join();
}

void CommandQueue::post(std::function<void()> job) {
    post_to(*m_state, std::move(job));
}

void CommandQueue::Handle::post(std::function<void()> job) const {
    post_to(*m_state, std::move(job));
}

void CommandQueue::post_to(State& state, std::function<void()> job) {
    {
        const std::lock_guard lock(state.mutex);
        if (state.ending) {
            // Dropped once the lock is let go: letting go of a job may post.
            return;
        }
        state.jobs.push_back(std::move(job));
    }
    state.wake.notify_one();
}

void CommandQueue::run(State& state) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(state.mutex);
            state.wake.wait(lock, [&state] { return state.ending || !state.jobs.empty(); });
            if (state.jobs.empty()) {
                return;  // ending, and nothing left to run
            }
            job = std::move(state.jobs.front());
            state.jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A job answers for itself; nothing may end the thread that
            // every later command waits on.
        }
    }
}

}  // namespace qv::shell
