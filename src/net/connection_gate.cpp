/*
 * Listens on a TCP address and runs everything about accepting on one event loop. bind() builds
 * the state and starts listening; run() then blocks its caller, passing each accepted socket to
 * the unproven connections, which share a worker pool with the gate. stop() posts the shutdown to
 * that loop, and run() returns once the loop has no work left and the workers are done. A
 * ProvenConnection owns its descriptor and the bytes that came with it until they are taken or it
 * is destroyed.
 */
#include "net/connection_gate.hpp"

#include "net/asio_listen.hpp"
#include "net/gate_unproven.hpp"
#include "net/gate_workers.hpp"

#include <quorvane/crypto/secret.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>

namespace qv::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// The category is checked along with the number, because an error value has a meaning only within
// its category.
bool out_of_descriptors(const error_code& ec) {
    const int e = ec.value();
    return ec.category() == boost::system::system_category() &&
           (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM);
}

}  // namespace

ProvenConnection::ProvenConnection(int fd, std::string first, std::string pending, bool at_end,
                                   std::string peer, IoClock::time_point accepted) noexcept
    : m_fd(fd),
      m_first(std::move(first)),
      m_pending(std::move(pending)),
      m_at_end(at_end),
      m_peer(std::move(peer)),
      m_accepted(accepted) {}

// The source is left with -1, so only one of the two objects closes the descriptor.
ProvenConnection::ProvenConnection(ProvenConnection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_first(std::move(other.m_first)),
      m_pending(std::move(other.m_pending)),
      m_at_end(other.m_at_end),
      m_peer(std::move(other.m_peer)),
      m_accepted(other.m_accepted) {}

ProvenConnection::~ProvenConnection() {
    crypto::secure_wipe(m_first);
    crypto::secure_wipe(m_pending);
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// The caller now owns the descriptor and must close it. The destructor then skips the close, and a
// second call returns -1.
int ProvenConnection::take_fd() noexcept {
    return std::exchange(m_fd, -1);
}

// Works once, since take_fd() leaves -1 behind. The pending bytes and the end flag travel with the
// descriptor, while m_first stays here until the destructor wipes it.
TcpStream ProvenConnection::take_stream() {
    TcpStream stream = TcpStream::adopt(take_fd(), m_pending, m_at_end);
    crypto::secure_wipe(m_pending);
    return stream;
}

// The listener: accepts, hands each new connection to the unproven side,
// pauses after errors nothing can mend, and ticks.
struct ConnectionGate::Impl {
    // Members are initialised in the order they are declared, not as listed here, so limits and
    // workers must stay declared above unproven, which is built from both.
    Impl(FirstMessage first, GateLimits l, GateHandlers handlers)
        : limits(l),
          on_tick(std::move(handlers.on_tick)),
          workers(std::make_shared<gate::Workers>(std::move(handlers.serve), limits.max_workers,
                                                  limits.max_waiting)),
          unproven(ioc, first, limits, std::move(handlers.judge), std::move(handlers.unproven_end),
                   workers) {}

    // Declared first so that it is destroyed last: the acceptor, the timers and the unproven
    // connections all refer to it. The hint 1 tells Asio that a single thread runs the loop.
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer accept_timer{ioc};
    asio::steady_timer tick_timer{ioc};
    GateLimits limits;
    std::function<void()> on_tick;
    std::shared_ptr<gate::Workers> workers;
    gate::UnprovenConnections unproven;
    std::uint16_t port = 0;
    // A plain bool is enough because it is set and read in handlers on the loop's one thread.
    bool stopping = false;

    void start_accept() {
        acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
            // Closing the acceptor aborts a waiting accept, but one that had already completed
            // arrives without an error; the flag catches that case, and the socket closes as it
            // goes out of scope.
            if (stopping || ec == asio::error::operation_aborted) {
                return;
            }
            if (ec) {
                accept_failed(ec);
                return;
            }
            unproven.admit(std::move(socket));
            start_accept();
        });
    }

    void accept_failed(const error_code& ec) {
        // Out of descriptors, the oldest unproven connection makes room
        // for the one waiting in the queue; other errors pass with time,
        // and the pause keeps the loop from spinning on them.
        if (out_of_descriptors(ec) && !unproven.empty()) {
            unproven.evict_oldest();
            // The retry is queued instead of called directly, so shut_down() may run before it;
            // hence the second look at stopping.
            asio::post(ioc, [this] {
                if (!stopping) {
                    start_accept();
                }
            });
            return;
        }
        accept_timer.expires_after(limits.accept_pause);
        accept_timer.async_wait([this](const error_code& e) {
            // Cancelling a timer that has already expired does not turn its queued handler into an
            // error, so e alone would not prevent a new accept during shutdown.
            if (!e && !stopping) {
                start_accept();
            }
        });
    }

    void start_tick() {
        if (!on_tick) {
            return;
        }
        tick_timer.expires_after(limits.tick);
        tick_timer.async_wait([this](const error_code& ec) {
            if (ec || stopping) {
                return;
            }
            // An exception from the callback is swallowed here so that the next tick is still
            // armed. The timer restarts after the callback returns, so ticks do not overlap, and a
            // slow callback holds up accepting too.
            try {
                on_tick();
            } catch (...) {
            }
            start_tick();
        });
    }

    void shut_down() {
        // Set before anything is cancelled, so handlers already queued do not start new work that
        // would keep the loop alive.
        stopping = true;
        error_code ignored;
        acceptor.close(ignored);
        accept_timer.cancel();
        tick_timer.cancel();
        unproven.close_all();
        workers->stop();
    }
};

ConnectionGate::ConnectionGate(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

ConnectionGate::~ConnectionGate() = default;

Result<std::unique_ptr<ConnectionGate>, IoError> ConnectionGate::bind(std::string_view address,
                                                                      std::uint16_t port,
                                                                      FirstMessage first,
                                                                      GateLimits limits,
                                                                      GateHandlers handlers) {
    auto impl = std::make_unique<Impl>(first, limits, std::move(handlers));
    if (const error_code ec = listen_on(impl->acceptor, address, port)) {
        return fail(io_error(ec));
    }
    error_code ec;
    // Read back from the socket because a requested port of 0 lets the system choose one.
    impl->port = impl->acceptor.local_endpoint(ec).port();
    return std::unique_ptr<ConnectionGate>(new ConnectionGate(std::move(impl)));
}

std::uint16_t ConnectionGate::port() const {
    return m_impl->port;
}

void ConnectionGate::run() {
    Impl& s = *m_impl;
    s.start_accept();
    s.start_tick();
    for (;;) {
        try {
            // Returns normally when no work is left, which ends the loop. After an exception it
            // can be called again without a restart.
            s.ioc.run();
            break;
        } catch (...) {
            // A handler that failed (out of memory) costs its connection
            // only; the loop goes on.
        }
    }
    s.workers->wait();
}

void ConnectionGate::stop() {
    // Posting makes this callable from another thread, and it returns before the shutdown has
    // happened. The handler holds a raw pointer, so the gate must outlive run().
    asio::post(m_impl->ioc, [impl = m_impl.get()] { impl->shut_down(); });
}

std::size_t ConnectionGate::unproven_count() const {
    return m_impl->unproven.count();
}

}  // namespace qv::net
