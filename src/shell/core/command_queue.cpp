#include "shell/core/command_queue.hpp"

#include <utility>

namespace qv::shell {

CommandQueue::CommandQueue() : m_thread([this] { run(); }) {}

CommandQueue::~CommandQueue() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CommandQueue::post(std::function<void()> job) {
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CommandQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;  // ending, and nothing left to run
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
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
