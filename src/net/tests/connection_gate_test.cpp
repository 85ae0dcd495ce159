#include "net/connection_gate.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qv::net;
using namespace std::chrono_literals;

// A plain client: connects, sends, reads to the end. Every wait is bounded
// so a failing test fails instead of hanging.
struct Client {
    int fd = -1;
    std::uint16_t local_port = 0;

    explicit Client(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval wait{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        local_port = ntohs(local.sin_port);
    }
    ~Client() { ::close(fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const std::string& text) const {
        ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }
    // What came until the server's end; "<reset>" when it reset instead.
    std::string read_to_end() const {
        std::string got;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n == 0) {
                return got;
            }
            if (n < 0) {
                return got + "<reset>";
            }
            got.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Whether the server has closed it (a read would not wait).
    bool closed_by_server() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    std::string peer_text() const { return "127.0.0.1:" + std::to_string(local_port); }
};

// A gate whose first message is a line: "good" proves a client, anything
// else is refused with "no" after the next line has been dropped. A proven
// client's next line is echoed back.
class Gate : public ::testing::Test {
protected:
    void start(GateLimits limits, std::chrono::milliseconds hold = 0ms) {
        GateHandlers handlers;
        handlers.judge = [hold](const Arrival& arrival) {
            Verdict verdict;
            verdict.proven = !arrival.too_long && arrival.bytes == "good";
            verdict.drop_line = arrival.ended_by_lf || arrival.too_long;
            verdict.drop_max = 1 << 20;
            verdict.hold = hold;
            verdict.reply = "no\n";
            return verdict;
        };
        handlers.serve = [](ProvenConnection& proven) {
            TcpStream stream = proven.take_stream();
            auto line = stream.read_line(1000, deadline_in(10s));
            if (line) {
                (void)stream.write("echo " + line->text + "\n", deadline_in(10s));
            }
            stream.finish(1000, deadline_in(1s));
        };
        handlers.unproven_end = [this](const std::string& peer, const std::string&,
                                       UnprovenEnd why) {
            const std::lock_guard lock(m_mutex);
            m_ended.push_back({peer, why});
        };
        m_gate = ConnectionGate::bind("127.0.0.1", 0, {FirstMessage::Form::Line, 16}, limits,
                                      std::move(handlers))
                     .value();
        m_thread = std::thread([this] { m_gate->run(); });
    }
    void TearDown() override {
        if (m_gate) {
            m_gate->stop();
            m_thread.join();
        }
    }

    // Waits, within a bound, until the gate holds `n` unproven connections.
    bool holds(std::size_t n) {
        for (int i = 0; i < 1000 && m_gate->unproven_count() != n; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return m_gate->unproven_count() == n;
    }
    bool ended_count(std::size_t n) {
        for (int i = 0; i < 1000 && ended().size() != n; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        return ended().size() == n;
    }
    std::vector<std::pair<std::string, UnprovenEnd>> ended() {
        const std::lock_guard lock(m_mutex);
        return m_ended;
    }

    std::unique_ptr<ConnectionGate> m_gate;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, UnprovenEnd>> m_ended;
};

// Clients that never prove themselves fill the cap with a deadline far
// away, and hold every worker's place too; a client that proves itself is
// served while they are all still open.
TEST_F(Gate, UnprovenConnectionsAtTheCapDoNotDelayAProvenOne) {
    GateLimits limits;
    limits.max_unproven = 8;
    limits.prove_time = 60s;
    limits.max_workers = 1;
    start(limits);
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<Client>(m_gate->port()));
    }
    idle.back()->send("go");  // half a line, then silence
    ASSERT_TRUE(holds(8));

    Client proven(m_gate->port());
    proven.send("good\nhello\n");
    EXPECT_EQ(proven.read_to_end(), "echo hello\n");
    // Only the oldest made room for it; the other seven are open still.
    EXPECT_TRUE(idle.front()->closed_by_server());
    for (std::size_t i = 1; i < idle.size(); ++i) {
        EXPECT_FALSE(idle[i]->closed_by_server()) << i;
    }
}

// Over the cap the oldest unproven connection is the one closed, and it is
// reported as evicted.
TEST_F(Gate, TheOldestUnprovenConnectionIsClosedFirst) {
    GateLimits limits;
    limits.max_unproven = 3;
    limits.prove_time = 60s;
    start(limits);
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(m_gate->port()));
        ASSERT_TRUE(holds(i + 1));
    }
    for (std::size_t i = 3; i < 5; ++i) {
        clients.push_back(std::make_unique<Client>(m_gate->port()));
        ASSERT_TRUE(ended_count(i - 2));
        ASSERT_TRUE(holds(3));
        const auto now = ended();
        EXPECT_EQ(now.back().first, clients[i - 3]->peer_text());
        EXPECT_EQ(now.back().second, UnprovenEnd::Evicted);
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_EQ(clients[i]->closed_by_server(), i < 2) << i;
    }
}

TEST_F(Gate, AClientSilentPastTheDeadlineIsClosed) {
    GateLimits limits;
    limits.prove_time = 200ms;
    start(limits);
    Client silent(m_gate->port());
    silent.send("goo");
    EXPECT_EQ(silent.read_to_end(), "");
    ASSERT_TRUE(holds(0));
    ASSERT_EQ(ended().size(), 1u);
    EXPECT_EQ(ended()[0].first, silent.peer_text());
    EXPECT_EQ(ended()[0].second, UnprovenEnd::TimedOut);
}

// A refused client gets the reply after the gate dropped what it was told
// to, and a clean close, also after a back-off and after an over-long line.
TEST_F(Gate, RefusedClientsAreAnsweredAndClosedCleanly) {
    struct Case {
        const char* name;
        std::string sent;
        bool end_stream;
    };
    const Case cases[] = {
        {"a wrong line and the next", "bad\nrequest\n", false},
        {"the next line in pieces", "bad\nreq", false},
        {"a line over the cap", std::string(5000, 'x') + "\n" + std::string(70'000, 'y') + "\n",
         false},
        {"the end of the stream", "bad", true},
        {"nothing at all", "", true},
    };
    for (const auto hold : {0ms, 50ms}) {
        GateLimits limits;
        limits.prove_time = 10s;
        start(limits, hold);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (hold.count() ? ", held" : ""));
            Client client(m_gate->port());
            client.send(c.sent);
            if (std::string(c.name) == "the next line in pieces") {
                std::this_thread::sleep_for(20ms);
                client.send("uest\nmore");
            }
            if (c.end_stream) {
                ::shutdown(client.fd, SHUT_WR);
            }
            EXPECT_EQ(client.read_to_end(), "no\n");
        }
        EXPECT_TRUE(ended().empty());
        m_gate->stop();
        m_thread.join();
        m_gate.reset();
    }
}

// The proven side hands over what came after the first message, and the
// end of the stream when it came with it.
TEST_F(Gate, WhatFollowsTheFirstMessageReachesTheProvenSide) {
    GateLimits limits;
    start(limits);
    Client whole(m_gate->port());
    whole.send("good\nin one write\n");
    EXPECT_EQ(whole.read_to_end(), "echo in one write\n");
    Client ended_early(m_gate->port());
    ended_early.send("good\nlast");
    ::shutdown(ended_early.fd, SHUT_WR);
    EXPECT_EQ(ended_early.read_to_end(), "echo last\n");
}

// Exactly n bytes: a peer that ends short is reported, a full one served
// with the bytes after it left unread for the proven side.
TEST(GateExact, TakesExactlyTheFirstMessage) {
    std::mutex mutex;
    std::vector<UnprovenEnd> ends;
    std::string seen;
    GateHandlers handlers;
    handlers.judge = [](const Arrival& arrival) {
        Verdict verdict;
        verdict.proven = arrival.bytes.starts_with("QV");
        verdict.reply = std::string(1, '\0');
        return verdict;
    };
    handlers.serve = [&](ProvenConnection& proven) {
        {
            const std::lock_guard lock(mutex);
            seen = proven.first();
        }
        TcpStream stream = proven.take_stream();
        std::array<std::uint8_t, 2> rest{};
        if (stream.read_exact(rest, deadline_in(10s))) {
            (void)stream.write(std::string(rest.begin(), rest.end()), deadline_in(10s));
        }
        stream.finish(100, deadline_in(1s));
    };
    handlers.unproven_end = [&](const std::string&, const std::string&, UnprovenEnd why) {
        const std::lock_guard lock(mutex);
        ends.push_back(why);
    };
    auto gate = ConnectionGate::bind("127.0.0.1", 0, {FirstMessage::Form::Exact, 5}, {},
                                     std::move(handlers))
                    .value();
    std::thread running([&] { gate->run(); });
    {
        Client good(gate->port());
        good.send("QV123ab");
        EXPECT_EQ(good.read_to_end(), "ab");
        Client bad(gate->port());
        bad.send("XX123");
        EXPECT_EQ(bad.read_to_end(), std::string(1, '\0'));
        Client short_one(gate->port());
        short_one.send("QV1");
        ::shutdown(short_one.fd, SHUT_WR);
        EXPECT_EQ(short_one.read_to_end(), "");
    }
    for (int i = 0; i < 1000 && gate->unproven_count() != 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    gate->stop();
    running.join();
    EXPECT_EQ(seen, "QV123");
    EXPECT_EQ(ends, std::vector<UnprovenEnd>{UnprovenEnd::Closed});
}

}  // namespace
