#include "net/connection_gate.hpp"

#include "net/asio_listen.hpp"

#include <quorvane/crypto/secret.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace qv::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// One read buffer for every unproven connection: they are all read on the
// gate's one thread, each read handled before the next begins.
constexpr std::size_t kScratchSize = 64 * 1024;
// A refused connection's close: what the peer still sends is read and
// dropped, up to this much and this long, so the close is clean.
constexpr std::uint64_t kFinishBytes = 64 * 1024;
constexpr std::chrono::milliseconds kFinishTime{1000};

std::string peer_text(const tcp::endpoint& endpoint) {
    if (endpoint.address().is_v6()) {
        return "[" + endpoint.address().to_string() + "]:" + std::to_string(endpoint.port());
    }
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

bool out_of_descriptors(const error_code& ec) {
    const int e = ec.value();
    return ec.category() == boost::system::system_category() &&
           (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM);
}

}  // namespace

// In a namespace with a name: ConnectionGate::Impl holds these.
namespace gate_parts {

// The proven side: connections waiting for a thread, and the threads. A
// thread is started when a connection waits and fewer than the cap run, and
// ends when nothing waits, so an idle server holds none.
struct Workers {
    Workers(std::function<void(ProvenConnection&)> s, std::size_t cap, std::size_t queue_cap)
        : serve(std::move(s)), max_workers(cap), max_waiting(queue_cap) {}

    std::function<void(ProvenConnection&)> serve;
    const std::size_t max_workers;
    const std::size_t max_waiting;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<ProvenConnection> queue;
    std::size_t running = 0;
    bool stopped = false;

    static void submit(const std::shared_ptr<Workers>& self, ProvenConnection connection) {
        std::unique_lock lock(self->mutex);
        if (self->stopped || self->queue.size() >= self->max_waiting) {
            return;  // closed with `connection`
        }
        self->queue.push_back(std::move(connection));
        if (self->running >= self->max_workers) {
            return;
        }
        ++self->running;
        lock.unlock();
        try {
            std::thread([self] { work(self); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: what waits is served by a running thread,
            // or closed when none runs.
            std::deque<ProvenConnection> dropped;
            lock.lock();
            if (--self->running == 0) {
                dropped.swap(self->queue);
            }
            self->idle.notify_all();
        }
    }

    static void work(const std::shared_ptr<Workers>& self) {
        for (;;) {
            std::optional<ProvenConnection> next;
            {
                const std::lock_guard lock(self->mutex);
                if (self->queue.empty()) {
                    --self->running;
                    self->idle.notify_all();
                    return;
                }
                next.emplace(std::move(self->queue.front()));
                self->queue.pop_front();
            }
            // Nothing a client sends may end the program: a failure inside
            // (out of memory, say) closes this connection only.
            try {
                self->serve(*next);
            } catch (...) {
            }
        }
    }

    void stop() {
        std::deque<ProvenConnection> dropped;
        const std::lock_guard lock(mutex);
        stopped = true;
        dropped.swap(queue);
    }

    void wait() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return running == 0; });
    }
};

// One connection that has not proven itself yet, or has been refused and
// is being closed.
struct Unproven {
    explicit Unproven(asio::io_context& ioc) : socket(ioc), timer(ioc) {}

    enum class Stage {
        First,   // reading the first message
        Drop,    // refused: dropping what the judge said to drop
        Hold,    // refused: the reply waits
        Finish,  // refused: the reply is out, waiting for the peer's end
    };

    tcp::socket socket;
    asio::steady_timer timer;
    std::string peer = "?";
    std::string address;
    std::string bytes;  // the first message as it arrives
    IoClock::time_point accepted;
    Stage stage = Stage::First;
    bool open = true;
    bool at_end = false;
    unsigned timer_generation = 0;
    std::uint32_t line_ends_to_drop = 0;
    std::uint64_t dropped = 0;
    std::uint64_t drop_max = 0;
    std::chrono::milliseconds hold{0};
    std::string reply;
    std::list<std::shared_ptr<Unproven>>::iterator place;
};

using UnprovenPtr = std::shared_ptr<Unproven>;

}  // namespace gate_parts

using gate_parts::Unproven;
using gate_parts::UnprovenPtr;
using gate_parts::Workers;

ProvenConnection::ProvenConnection(int fd, std::string first, std::string pending, bool at_end,
                                   std::string peer, IoClock::time_point accepted) noexcept
    : m_fd(fd),
      m_first(std::move(first)),
      m_pending(std::move(pending)),
      m_at_end(at_end),
      m_peer(std::move(peer)),
      m_accepted(accepted) {}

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

int ProvenConnection::take_fd() noexcept {
    return std::exchange(m_fd, -1);
}

TcpStream ProvenConnection::take_stream() {
    TcpStream stream = TcpStream::adopt(take_fd(), m_pending, m_at_end);
    crypto::secure_wipe(m_pending);
    return stream;
}

struct ConnectionGate::Impl {
    Impl(FirstMessage f, GateLimits l, GateHandlers h)
        : first(f),
          limits(l),
          handlers(std::move(h)),
          workers(std::make_shared<Workers>(std::move(handlers.serve), limits.max_workers,
                                            limits.max_waiting)) {}

    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer accept_timer{ioc};
    asio::steady_timer tick_timer{ioc};
    FirstMessage first;
    GateLimits limits;
    GateHandlers handlers;
    std::shared_ptr<Workers> workers;
    // Oldest first.
    std::list<UnprovenPtr> unproven;
    std::atomic<std::size_t> unproven_now{0};
    std::uint16_t port = 0;
    std::array<char, kScratchSize> scratch{};
    bool stopping = false;

    void start_accept() {
        acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
            if (stopping || ec == asio::error::operation_aborted) {
                return;
            }
            if (ec) {
                accept_failed(ec);
                return;
            }
            admit(std::move(socket));
            start_accept();
        });
    }

    void accept_failed(const error_code& ec) {
        // Out of descriptors, the oldest unproven connection makes room
        // for the one waiting in the queue; other errors pass with time,
        // and the pause keeps the loop from spinning on them.
        if (out_of_descriptors(ec) && !unproven.empty()) {
            end_unproven(unproven.front(), UnprovenEnd::Evicted);
            asio::post(ioc, [this] {
                if (!stopping) {
                    start_accept();
                }
            });
            return;
        }
        accept_timer.expires_after(limits.accept_pause);
        accept_timer.async_wait([this](const error_code& e) {
            if (!e && !stopping) {
                start_accept();
            }
        });
    }

    void admit(tcp::socket socket) {
        set_cloexec(socket.native_handle());
        auto c = std::make_shared<Unproven>(ioc);
        c->socket = std::move(socket);
        c->accepted = IoClock::now();
        error_code ec;
        const tcp::endpoint remote = c->socket.remote_endpoint(ec);
        if (!ec) {
            c->peer = peer_text(remote);
            c->address = remote.address().to_string();
        }
        c->socket.non_blocking(true, ec);
        unproven.push_back(c);
        c->place = std::prev(unproven.end());
        ++unproven_now;
        while (unproven.size() > limits.max_unproven) {
            end_unproven(unproven.front(), UnprovenEnd::Evicted);
        }
        if (!c->open) {
            return;  // a cap of 0
        }
        arm(c, c->accepted + limits.prove_time);
        wait_readable(c);
    }

    void arm(const UnprovenPtr& c, IoClock::time_point at) {
        const unsigned generation = ++c->timer_generation;
        c->timer.expires_at(at);
        c->timer.async_wait([this, c, generation](const error_code& ec) {
            if (ec || !c->open || generation != c->timer_generation) {
                return;
            }
            switch (c->stage) {
                case Unproven::Stage::First:
                    end_unproven(c, UnprovenEnd::TimedOut);
                    break;
                case Unproven::Stage::Hold:
                    send_reply(c);
                    break;
                case Unproven::Stage::Drop:
                case Unproven::Stage::Finish:
                    close(c);
                    break;
            }
        });
    }

    void wait_readable(const UnprovenPtr& c) {
        c->socket.async_wait(tcp::socket::wait_read, [this, c](const error_code& ec) {
            if (!c->open) {
                return;
            }
            if (ec) {
                if (c->stage == Unproven::Stage::First) {
                    end_unproven(c, UnprovenEnd::Closed);
                } else {
                    close(c);
                }
                return;
            }
            try {
                switch (c->stage) {
                    case Unproven::Stage::First:
                        read_first(c);
                        break;
                    case Unproven::Stage::Drop:
                        drop(c);
                        break;
                    case Unproven::Stage::Finish:
                        drain(c);
                        break;
                    case Unproven::Stage::Hold:
                        break;
                }
            } catch (...) {
                // Out of memory or a judge that failed: this connection only.
                close(c);
            }
        });
    }

    // Reads what has arrived, without waiting. 0 with no error: would block.
    std::size_t read_now(const UnprovenPtr& c, std::size_t most, error_code& ec) {
        const std::size_t n = c->socket.read_some(asio::buffer(scratch.data(), most), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            ec = {};
            return 0;
        }
        if (ec == asio::error::eof) {
            c->at_end = true;
            ec = {};
        }
        return n;
    }

    void read_first(const UnprovenPtr& c) {
        const bool line = first.form == FirstMessage::Form::Line;
        // A line is read one byte past its cap, so that an over-long one
        // shows; never further, so what follows it stays small.
        const std::size_t goal = line ? first.size + 1 : first.size;
        for (;;) {
            error_code ec;
            const std::size_t n = read_now(c, goal - c->bytes.size(), ec);
            if (ec) {
                end_unproven(c, UnprovenEnd::Closed);
                return;
            }
            c->bytes.append(scratch.data(), n);
            crypto::secure_wipe(std::span(reinterpret_cast<std::uint8_t*>(scratch.data()), n));
            const bool complete =
                line ? c->bytes.find('\n') != std::string::npos || c->bytes.size() >= goal
                     : c->bytes.size() == goal;
            if (complete || c->at_end) {
                break;
            }
            if (n == 0) {
                wait_readable(c);
                return;
            }
        }
        judge(c);
    }

    void judge(const UnprovenPtr& c) {
        std::string_view message = c->bytes;
        std::string_view rest;
        bool ended_by_lf = false;
        bool too_long = false;
        if (first.form == FirstMessage::Form::Exact) {
            if (c->bytes.size() < first.size) {
                end_unproven(c, UnprovenEnd::Closed);
                return;
            }
        } else if (const auto lf = message.find('\n'); lf != std::string_view::npos) {
            rest = message.substr(lf + 1);
            message = message.substr(0, lf);
            ended_by_lf = true;
        } else if (message.size() > first.size) {
            message = message.substr(0, first.size);
            too_long = true;
        }
        const Verdict verdict =
            handlers.judge(Arrival{message, ended_by_lf, too_long, c->peer, c->address});
        if (verdict.proven) {
            hand_over(c, std::string(message), std::string(rest));
            return;
        }
        refuse(c, verdict, rest, too_long);
    }

    void hand_over(const UnprovenPtr& c, std::string message, std::string rest) {
        const bool at_end = c->at_end;
        const std::string peer = c->peer;
        const IoClock::time_point accepted = c->accepted;
        error_code ec;
        const int fd = c->socket.release(ec);
        close(c);
        if (ec) {
            return;
        }
        // The proven side blocks in its calls; its stream starts as a plain
        // blocking socket.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        Workers::submit(workers, ProvenConnection(fd, std::move(message), std::move(rest), at_end,
                                                  peer, accepted));
    }

    void refuse(const UnprovenPtr& c, const Verdict& verdict, std::string_view rest,
                bool too_long) {
        c->reply = verdict.reply;
        c->hold = verdict.hold;
        c->drop_max = verdict.drop_max;
        c->line_ends_to_drop = (too_long ? 1U : 0U) + (verdict.drop_line ? 1U : 0U);
        c->dropped = rest.size();
        count_line_ends(c, rest);
        crypto::secure_wipe(c->bytes);
        c->bytes.clear();
        if (c->line_ends_to_drop > 0 && !c->at_end) {
            c->stage = Unproven::Stage::Drop;
            wait_readable(c);
            return;
        }
        dropped_enough(c);
    }

    void count_line_ends(const UnprovenPtr& c, std::string_view bytes) {
        for (const char ch : bytes) {
            if (c->line_ends_to_drop == 0) {
                return;
            }
            c->line_ends_to_drop -= ch == '\n' ? 1U : 0U;
        }
    }

    void drop(const UnprovenPtr& c) {
        for (;;) {
            error_code ec;
            const std::size_t n = read_now(c, scratch.size(), ec);
            if (ec || c->dropped + n > c->drop_max) {
                close(c);
                return;
            }
            c->dropped += n;
            count_line_ends(c, std::string_view(scratch.data(), n));
            if (c->line_ends_to_drop == 0 || c->at_end) {
                dropped_enough(c);
                return;
            }
            if (n == 0) {
                wait_readable(c);
                return;
            }
        }
    }

    void dropped_enough(const UnprovenPtr& c) {
        if (c->hold.count() > 0) {
            c->stage = Unproven::Stage::Hold;
            arm(c, IoClock::now() + c->hold);
            return;
        }
        send_reply(c);
    }

    void send_reply(const UnprovenPtr& c) {
        error_code ec;
        if (!c->reply.empty()) {
            // A fresh socket's buffer takes a short reply whole; when it
            // does not, the peer gets less, never a wait.
            c->socket.send(asio::buffer(c->reply), 0, ec);
        }
        c->socket.shutdown(tcp::socket::shutdown_send, ec);
        if (c->at_end) {
            close(c);
            return;
        }
        c->stage = Unproven::Stage::Finish;
        c->dropped = 0;
        arm(c, IoClock::now() + kFinishTime);
        wait_readable(c);
    }

    void drain(const UnprovenPtr& c) {
        for (;;) {
            error_code ec;
            const std::size_t n = read_now(c, scratch.size(), ec);
            c->dropped += n;
            if (ec || c->at_end || c->dropped > kFinishBytes) {
                close(c);
                return;
            }
            if (n == 0) {
                wait_readable(c);
                return;
            }
        }
    }

    void close(const UnprovenPtr& c) {
        if (!c->open) {
            return;
        }
        c->open = false;
        error_code ignored;
        c->timer.cancel();
        c->socket.close(ignored);
        crypto::secure_wipe(c->bytes);
        unproven.erase(c->place);
        --unproven_now;
    }

    void end_unproven(UnprovenPtr c, UnprovenEnd why) {
        close(c);
        if (handlers.unproven_end) {
            handlers.unproven_end(c->peer, c->address, why);
        }
    }

    void start_tick() {
        if (!handlers.on_tick) {
            return;
        }
        tick_timer.expires_after(limits.tick);
        tick_timer.async_wait([this](const error_code& ec) {
            if (ec || stopping) {
                return;
            }
            try {
                handlers.on_tick();
            } catch (...) {
            }
            start_tick();
        });
    }

    void shut_down() {
        stopping = true;
        error_code ignored;
        acceptor.close(ignored);
        accept_timer.cancel();
        tick_timer.cancel();
        while (!unproven.empty()) {
            const UnprovenPtr oldest = unproven.front();
            close(oldest);
        }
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
    asio::post(m_impl->ioc, [impl = m_impl.get()] { impl->shut_down(); });
}

std::size_t ConnectionGate::unproven_count() const {
    return m_impl->unproven_now.load();
}

}  // namespace qv::net
