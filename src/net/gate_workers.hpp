// The connection gate's proven side: connections waiting for a thread, and
// the threads that serve them. A thread is started when a connection waits
// and fewer than the cap run, and ends when nothing waits, so an idle
// server holds none. Private to the gate.
#pragma once

#include "net/connection_gate.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qv::net::gate {

class Workers final {
public:
    Workers(std::function<void(ProvenConnection&)> serve, std::size_t max_workers,
            std::size_t max_waiting)
        : m_serve(std::move(serve)), m_max_workers(max_workers), m_max_waiting(max_waiting) {}

    // Queues the connection and starts a thread for it when fewer than the
    // cap run; over the queue's cap, or once stopped, it is closed instead.
    static void submit(const std::shared_ptr<Workers>& self, ProvenConnection connection);

    // Closes what waits and every connection submitted from now on.
    void stop();
    // Returns once no thread runs.
    void wait();

private:
    static void work(const std::shared_ptr<Workers>& self);

    std::function<void(ProvenConnection&)> m_serve;
    const std::size_t m_max_workers;
    const std::size_t m_max_waiting;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<ProvenConnection> m_queue;
    std::size_t m_running = 0;
    bool m_stopped = false;
};

}  // namespace qv::net::gate
