// A refused connection, from its verdict to its clean close: what the judge
// said to drop is read and dropped, the reply waits out its hold, is sent,
// and what the peer still sends is drained until it ends its side, so that
// the system never destroys the reply with a reset.
#include "net/gate_unproven.hpp"

#include <quorvane/crypto/secret.hpp>

namespace qv::net::gate {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// After the reply, what the peer still sends is read and dropped, up to
// this much and this long.
constexpr std::uint64_t kFinishBytes = 64 * 1024;
constexpr std::chrono::milliseconds kFinishTime{1000};

void count_line_ends(Unproven& c, std::string_view bytes) {
    for (const char ch : bytes) {
        if (c.line_ends_to_drop == 0) {
            return;
        }
        c.line_ends_to_drop -= ch == '\n' ? 1U : 0U;
    }
}

}  // namespace

void UnprovenConnections::refuse(const UnprovenPtr& c, const Verdict& verdict,
                                 std::string_view rest, bool too_long) {
    c->reply = verdict.reply;
    c->hold = verdict.hold;
    c->drop_max = verdict.drop_max;
    c->line_ends_to_drop = (too_long ? 1U : 0U) + (verdict.drop_line ? 1U : 0U);
    c->dropped = rest.size();
    count_line_ends(*c, rest);
    crypto::secure_wipe(c->bytes);
    c->bytes.clear();
    if (c->line_ends_to_drop > 0 && !c->at_end) {
        c->stage = Unproven::Stage::Drop;
        wait_readable(c);
        return;
    }
    dropped_enough(c);
}

void UnprovenConnections::drop(const UnprovenPtr& c) {
    for (;;) {
        error_code ec;
        const std::size_t n = read_now(c, m_scratch.size(), ec);
        if (ec || c->dropped + n > c->drop_max) {
            close(c);
            return;
        }
        c->dropped += n;
        count_line_ends(*c, std::string_view(m_scratch.data(), n));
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

void UnprovenConnections::dropped_enough(const UnprovenPtr& c) {
    if (c->hold.count() > 0) {
        c->stage = Unproven::Stage::Hold;
        arm(c, IoClock::now() + c->hold);
        return;
    }
    send_reply(c);
}

void UnprovenConnections::send_reply(const UnprovenPtr& c) {
    error_code ec;
    if (!c->reply.empty()) {
        // A fresh socket's buffer takes a short reply whole; when it does
        // not, the peer gets less, never a wait.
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

void UnprovenConnections::drain(const UnprovenPtr& c) {
    for (;;) {
        error_code ec;
        const std::size_t n = read_now(c, m_scratch.size(), ec);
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

}  // namespace qv::net::gate
