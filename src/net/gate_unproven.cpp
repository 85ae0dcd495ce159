#include "net/gate_unproven.hpp"

#include "net/asio_listen.hpp"

#include <quorvane/crypto/secret.hpp>

#include <fcntl.h>

#include <iterator>
#include <span>
#include <utility>

namespace qv::net::gate {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string peer_text(const tcp::endpoint& endpoint) {
    if (endpoint.address().is_v6()) {
        return "[" + endpoint.address().to_string() + "]:" + std::to_string(endpoint.port());
    }
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace

void UnprovenConnections::admit(tcp::socket socket) {
    set_cloexec(socket.native_handle());
    auto c = std::make_shared<Unproven>(m_ioc);
    c->socket = std::move(socket);
    c->accepted = IoClock::now();
    error_code ec;
    const tcp::endpoint remote = c->socket.remote_endpoint(ec);
    if (!ec) {
        c->peer = peer_text(remote);
        c->address = remote.address().to_string();
    }
    c->socket.non_blocking(true, ec);
    m_list.push_back(c);
    c->place = std::prev(m_list.end());
    ++m_count;
    while (m_list.size() > m_limits.max_unproven) {
        evict_oldest();
    }
    if (!c->open) {
        return;  // a cap of 0
    }
    arm(c, c->accepted + m_limits.prove_time);
    wait_readable(c);
}

void UnprovenConnections::evict_oldest() {
    end(m_list.front(), UnprovenEnd::Evicted);
}

void UnprovenConnections::close_all() {
    while (!m_list.empty()) {
        const UnprovenPtr oldest = m_list.front();
        close(oldest);
    }
}

void UnprovenConnections::arm(const UnprovenPtr& c, IoClock::time_point at) {
    const unsigned generation = ++c->timer_generation;
    c->timer.expires_at(at);
    c->timer.async_wait([this, c, generation](const error_code& ec) {
        if (ec || !c->open || generation != c->timer_generation) {
            return;
        }
        switch (c->stage) {
            case Unproven::Stage::First:
                end(c, UnprovenEnd::TimedOut);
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

void UnprovenConnections::wait_readable(const UnprovenPtr& c) {
    c->socket.async_wait(tcp::socket::wait_read, [this, c](const error_code& ec) {
        if (!c->open) {
            return;
        }
        if (ec) {
            if (c->stage == Unproven::Stage::First) {
                end(c, UnprovenEnd::Closed);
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
std::size_t UnprovenConnections::read_now(const UnprovenPtr& c, std::size_t most, error_code& ec) {
    const std::size_t n = c->socket.read_some(asio::buffer(m_scratch.data(), most), ec);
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

void UnprovenConnections::close(const UnprovenPtr& c) {
    if (!c->open) {
        return;
    }
    c->open = false;
    error_code ignored;
    c->timer.cancel();
    c->socket.close(ignored);
    crypto::secure_wipe(c->bytes);
    m_list.erase(c->place);
    --m_count;
}

void UnprovenConnections::end(UnprovenPtr c, UnprovenEnd why) {
    close(c);
    if (m_end) {
        m_end(c->peer, c->address, why);
    }
}

void UnprovenConnections::read_first(const UnprovenPtr& c) {
    const bool line = m_first.form == FirstMessage::Form::Line;
    // A line is read one byte past its cap, so that an over-long one shows;
    // never further, so what follows it stays small.
    const std::size_t goal = line ? m_first.size + 1 : m_first.size;
    for (;;) {
        error_code ec;
        const std::size_t n = read_now(c, goal - c->bytes.size(), ec);
        if (ec) {
            end(c, UnprovenEnd::Closed);
            return;
        }
        c->bytes.append(m_scratch.data(), n);
        crypto::secure_wipe_objects(std::span(m_scratch.data(), n));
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

void UnprovenConnections::judge(const UnprovenPtr& c) {
    std::string_view message = c->bytes;
    std::string_view rest;
    bool ended_by_lf = false;
    bool too_long = false;
    if (m_first.form == FirstMessage::Form::Exact) {
        if (c->bytes.size() < m_first.size) {
            end(c, UnprovenEnd::Closed);
            return;
        }
    } else if (const auto lf = message.find('\n'); lf != std::string_view::npos) {
        rest = message.substr(lf + 1);
        message = message.substr(0, lf);
        ended_by_lf = true;
    } else if (message.size() > m_first.size) {
        message = message.substr(0, m_first.size);
        too_long = true;
    }
    const Verdict verdict = m_judge(Arrival{message, ended_by_lf, too_long, c->peer, c->address});
    if (verdict.proven) {
        hand_over(c, std::string(message), std::string(rest));
        return;
    }
    refuse(c, verdict, rest, too_long);
}

void UnprovenConnections::hand_over(const UnprovenPtr& c, std::string message, std::string rest) {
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
    Workers::submit(m_workers, ProvenConnection(fd, std::move(message), std::move(rest), at_end,
                                                peer, accepted));
}

}  // namespace qv::net::gate
