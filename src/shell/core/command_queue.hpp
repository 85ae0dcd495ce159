// The page's commands, run one after another on a thread of their own in the
// order they came, so that the window's thread stays free to paint and to
// take the page's next call while a key is derived or a vault is saved. One
// queue for every caller that changes the vault on the window's behalf (the
// tray's lock among them), so that no call overtakes one made before it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qv::shell {

class CommandQueue final {
public:
    CommandQueue();
    // Runs what is still queued, then ends the thread: a save the page asked
    // for before the program was told to end is still made.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Queues the job behind every job posted before it. A job answers its
    // caller itself; one that throws is ended there, and the queue goes on.
    void post(std::function<void()> job);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_ending = false;
    std::thread m_thread;  // last: it starts once the members above exist
};

}  // namespace qv::shell
