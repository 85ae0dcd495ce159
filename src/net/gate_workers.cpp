#include "net/gate_workers.hpp"

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace qv::net::gate {

void Workers::submit(const std::shared_ptr<Workers>& self, ProvenConnection connection) {
    std::unique_lock lock(self->m_mutex);
    if (self->m_stopped || self->m_queue.size() >= self->m_max_waiting) {
        return;  // closed with `connection`
    }
    self->m_queue.push_back(std::move(connection));
    if (self->m_running >= self->m_max_workers) {
        return;
    }
    ++self->m_running;
    lock.unlock();
    try {
        std::thread([self] { work(self); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: what waits is served by a running thread, or
        // closed when none runs.
        std::deque<ProvenConnection> dropped;
        lock.lock();
        if (--self->m_running == 0) {
            dropped.swap(self->m_queue);
        }
        self->m_idle.notify_all();
    }
}

void Workers::work(const std::shared_ptr<Workers>& self) {
    for (;;) {
        std::optional<ProvenConnection> next;
        {
            const std::lock_guard lock(self->m_mutex);
            if (self->m_queue.empty()) {
                --self->m_running;
                self->m_idle.notify_all();
                return;
            }
            next.emplace(std::move(self->m_queue.front()));
            self->m_queue.pop_front();
        }
        // Nothing a client sends may end the program: a failure inside (out
        // of memory, say) closes this connection only.
        try {
            self->m_serve(*next);
        } catch (...) {
        }
    }
}

void Workers::stop() {
    std::deque<ProvenConnection> dropped;
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    dropped.swap(m_queue);
}

void Workers::wait() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [&] { return m_running == 0; });
}

}  // namespace qv::net::gate
