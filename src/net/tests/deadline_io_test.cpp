#include "net/deadline_io.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qv::net;
using qv::Result;
using namespace std::chrono_literals;
using Kind = IoError::Kind;

// A listener on the loopback and one connected pair of streams.
struct Pair {
    TcpListener listener = TcpListener::bind("127.0.0.1", 0).value();
    std::optional<TcpStream> client;
    std::optional<TcpStream> server;

    Pair() {
        std::thread accepting([&] { server.emplace(listener.accept().value()); });
        client.emplace(TcpStream::connect("127.0.0.1", listener.port(), deadline_in(5s)).value());
        accepting.join();
    }
};

// What a reader made of the stream, one entry per call.
std::string describe(const Result<Line, IoError>& line) {
    if (!line) {
        return line.error().kind == Kind::TooLong ? "<too long>" : "<error>";
    }
    return line->text + (line->ended_by_lf ? "|lf" : "|end");
}

struct LineCase {
    const char* name;
    std::string sent;
    std::size_t cap;
    std::vector<std::string> reads;  // "<skip>" calls discard_line instead
};

TEST(DeadlineIo, ReadsLinesUpToTheCapAndTheEndOfTheStream) {
    const std::string big(100'000, 'x');
    const std::vector<LineCase> cases = {
        {"two lines then the end", "a\nb\n", 16, {"a|lf", "b|lf", "|end"}},
        {"no LF before the end", "abc", 16, {"abc|end", "|end"}},
        {"CR is kept", "tok\r\nrest", 16, {"tok\r|lf", "rest|end"}},
        {"empty lines", "\n\n", 16, {"|lf", "|lf", "|end"}},
        {"exactly the cap", "abcd\nx", 4, {"abcd|lf", "x|end"}},
        {"one over the cap, then the rest skipped",
         "abcde\nxy\n",
         4,
         {"<too long>", "<skip>", "xy|lf"}},
        {"over the cap without an LF", "abcdefgh", 4, {"<too long>", "<skip>", "|end"}},
        {"a line across many buffers", big + "\nz", big.size(), {big + "|lf", "z|end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        ASSERT_TRUE(pair.client->write(c.sent, deadline_in(5s)));
        pair.client->shutdown_send();
        std::vector<std::string> got;
        for (const auto& expected : c.reads) {
            if (expected == "<skip>") {
                got.push_back(pair.server->discard_line(1 << 20, deadline_in(5s)) ? "<skip>"
                                                                                  : "<error>");
            } else {
                got.push_back(describe(pair.server->read_line(c.cap, deadline_in(5s))));
            }
        }
        EXPECT_EQ(got, c.reads);
    }
}

TEST(DeadlineIo, DiscardLineStopsAtItsOwnCap) {
    Pair pair;
    ASSERT_TRUE(pair.client->write(std::string(50'000, 'y') + "\nnext\n", deadline_in(5s)));
    const auto skipped = pair.server->discard_line(10'000, deadline_in(5s));
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error().kind, Kind::TooLong);
}

TEST(DeadlineIo, ReadExactTakesBufferedBytesFirst) {
    Pair pair;
    ASSERT_TRUE(pair.client->write(std::string("hello\n\x01\x02\x03\x04tail"), deadline_in(5s)));
    pair.client->shutdown_send();
    EXPECT_EQ(describe(pair.server->read_line(16, deadline_in(5s))), "hello|lf");
    std::vector<std::uint8_t> four(4);
    ASSERT_TRUE(pair.server->read_exact(four, deadline_in(5s)));
    EXPECT_EQ(four, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    std::vector<std::uint8_t> more(10);
    const auto short_read = pair.server->read_exact(more, deadline_in(5s));
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().kind, Kind::Closed);
}

TEST(DeadlineIo, EveryBlockingCallEndsAtItsDeadline) {
    Pair pair;
    // The peer sends nothing and reads nothing.
    const auto line = pair.server->read_line(16, deadline_in(50ms));
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().kind, Kind::TimedOut);

    Pair second;
    std::vector<std::uint8_t> out(8);
    const auto exact = second.server->read_exact(out, deadline_in(50ms));
    ASSERT_FALSE(exact);
    EXPECT_EQ(exact.error().kind, Kind::TimedOut);

    // Far more than the socket buffers of both ends can hold.
    Pair third;
    const std::string flood(64 << 20, 'z');
    const auto written = third.server->write(flood, deadline_in(200ms));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::TimedOut);

    // A deadline already passed fails before any I/O.
    Pair fourth;
    ASSERT_TRUE(fourth.client->write("ready\n", deadline_in(5s)));
    const auto late = fourth.server->read_line(16, IoClock::now() - 1s);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, Kind::TimedOut);
}

TEST(DeadlineIo, ConnectFailuresAreValues) {
    // A port that was just free and has no listener.
    std::uint16_t port = 0;
    {
        auto probe = TcpListener::bind("127.0.0.1", 0).value();
        port = probe.port();
    }
    const auto refused = TcpStream::connect("127.0.0.1", port, deadline_in(5s));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Failed);
    EXPECT_FALSE(refused.error().text.empty());

    const auto bad = TcpListener::bind("not an address", 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, Kind::Failed);
}

TEST(DeadlineIo, ConnectsByName) {
    auto listener = TcpListener::bind("127.0.0.1", 0).value();
    std::optional<TcpStream> server;
    std::thread accepting([&] { server.emplace(listener.accept().value()); });
    auto client = TcpStream::connect("localhost", listener.port(), deadline_in(5s));
    if (!client) {
        // "localhost" may name ::1 first on hosts without IPv4 for it; wake
        // the acceptor so the thread ends.
        listener.stop();
        accepting.join();
        GTEST_SKIP() << "localhost does not resolve to 127.0.0.1 here";
    }
    accepting.join();
    ASSERT_TRUE(client->write("ping\n", deadline_in(5s)));
    EXPECT_EQ(describe(server->read_line(16, deadline_in(5s))), "ping|lf");
    EXPECT_EQ(server->peer_address(), "127.0.0.1");
}

// Reads with a plain socket what the server end sends until it closes;
// true when the close was clean (an end of stream, not a reset).
bool read_all_plain(int fd, std::string& out) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            return false;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

TEST(DeadlineIo, FinishClosesCleanlyWhileThePeerStillSends) {
    auto listener = TcpListener::bind("127.0.0.1", 0).value();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(listener.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A request line and trailing bytes the server never reads.
    const std::string sent = "request\n" + std::string(200'000, 'g');
    std::thread sending([&] {
        ASSERT_EQ(::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(sent.size()));
        ::shutdown(fd, SHUT_WR);
    });
    auto server = listener.accept().value();
    EXPECT_EQ(describe(server.read_line(64, deadline_in(5s))), "request|lf");
    ASSERT_TRUE(server.write("reply\n", deadline_in(5s)));
    server.finish(1 << 20, deadline_in(5s));
    sending.join();
    std::string got;
    EXPECT_TRUE(read_all_plain(fd, got));
    EXPECT_EQ(got, "reply\n");
    ::close(fd);
}

TEST(DeadlineIo, StopWakesABlockedAccept) {
    auto listener = TcpListener::bind("127.0.0.1", 0).value();
    std::optional<Result<TcpStream, IoError>> accepted;
    std::thread accepting([&] { accepted.emplace(listener.accept()); });
    std::this_thread::sleep_for(20ms);
    listener.stop();
    accepting.join();
    ASSERT_TRUE(accepted.has_value());
    EXPECT_FALSE(*accepted);
}

TEST(DeadlineIo, AStreamMovesToAnotherThreadBetweenCalls) {
    Pair pair;
    ASSERT_TRUE(pair.client->write("one\ntwo\n", deadline_in(5s)));
    EXPECT_EQ(describe(pair.server->read_line(16, deadline_in(5s))), "one|lf");
    TcpStream moved = std::move(*pair.server);
    std::string second;
    std::thread other([&] { second = describe(moved.read_line(16, deadline_in(5s))); });
    other.join();
    EXPECT_EQ(second, "two|lf");
}

}  // namespace
