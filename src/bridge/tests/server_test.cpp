/*
 * Drives a bridge server over loopback sockets and checks the exact bytes that come back. The
 * fixture prepares an unlocked vault and turns integration on; start() then launches the server
 * and reads the port and token it published in bridge.txt. The socket tests send a token line and
 * a request line to that port and compare the reply, so each must call start() before it uses
 * m_port or m_token. The last test needs no server and calls the request parser directly.
 */
#include "bridge/server.hpp"

#include "client.hpp"
#include "vault/testing/vault_fixture.hpp"

#include <poll.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qv;
using namespace qv::bridge;
using namespace qv::bridge::testing;
using namespace std::chrono_literals;

// Members are destroyed in reverse order of declaration, so the server goes before the state and
// environment it was started with. Keep m_server declared after m_env and m_state.
class Server : public vault::testing::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        // The environment comes from the base fixture, so the optional puts off building it until
        // the base SetUp has run.
        m_env.emplace(env());
        // The status replies expected below contain "enabled":true because of this call.
        set_integration_enabled(m_state, true);
    }

    void start(BridgeLimits limits = {}) {
        m_server = BridgeServer::start(BridgeServices{m_session, m_active, m_state, *m_env, [] {}},
                                       limits);
        ASSERT_NE(m_server, nullptr);
        const std::string file = slurp(m_data / "bridge.txt");
        // The whole file must match: a port of one to five digits with no leading zero, LF, 32
        // lowercase hex digits, LF. One more byte, or a missing last LF, fails the match.
        const std::regex form("([1-9][0-9]{0,4})\n([0-9a-f]{32})\n");
        std::smatch parts;
        // The match results hold iterators into `file`, so it has to be a named string that lives
        // until both parts are copied out.
        ASSERT_TRUE(std::regex_match(file, parts, form)) << file;
        m_port = static_cast<std::uint16_t>(std::stoi(parts[1]));
        m_token = parts[2];
        EXPECT_EQ(m_port, m_server->port());
    }

    std::optional<vault::Env> m_env;
    BridgeState m_state;
    std::unique_ptr<BridgeServer> m_server;
    std::uint16_t m_port = 0;
    std::string m_token;
};

TEST_F(Server, PublishesPortAndTokenPrivately) {
    start();
    struct stat st {};
    ASSERT_EQ(::stat((m_data / "bridge.txt").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Version-4 UUID digits.
    EXPECT_TRUE(
        std::regex_match(m_token, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")));
    // A second start replaces it with its own port and token; the old token
    // is refused by the new server.
    const std::string old_token = m_token;
    // Moving the first server into a local keeps it running until the test ends, so the second
    // start has to publish its own details while the first is still alive.
    auto first = std::move(m_server);
    start();
    EXPECT_NE(m_token, old_token);
    EXPECT_EQ(converse(m_port, old_token + "\n{\"cmd\":\"status\"}\n").received, "");
}

// Two error replies are told apart here. "Unknown command." means the line parsed but named no
// command, as with 5 or []; "Bad request." means it did not parse as one JSON value within the
// depth limit.
TEST_F(Server, TheLineProtocol) {
    start();
    const std::string status = "{\"enabled\":true,\"unlocked\":true}\n";
    const std::string unknown = "{\"error\":\"Unknown command.\"}\n";
    const std::string bad = "{\"error\":\"Bad request.\"}\n";
    struct Case {
        const char* name;
        std::string sent;  // after the token line, unless `raw`
        std::string reply;
        bool raw = false;
        bool end_stream = false;
    };
    // The first LF after the token ends the request. A value split over two lines is therefore
    // judged as {"cmd": alone and refused, while in the trailing lines case the second command
    // gets no reply of its own. The two nesting cases sit on either side of the limit: 127 arrays
    // parse, 128 do not.
    const std::vector<Case> cases = {
        {"status", "{\"cmd\":\"status\"}\n", status},
        {"no line end, then the end", "{\"cmd\":\"status\"}", status, false, true},
        {"blanks and CR LF", " \t{\"cmd\":\"status\"} \r\n", status},
        {"an empty array", "[]\n", unknown},
        {"a number", "5\n", unknown},
        {"an empty object", "{}\n", unknown},
        {"127 levels", std::string(127, '[') + std::string(127, ']') + "\n", unknown},
        {"128 levels", std::string(128, '[') + std::string(128, ']') + "\n", bad},
        {"split over two lines", "{\"cmd\":\n\"status\"}\n", bad},
        {"empty", "\n", bad},
        {"not JSON", "status\n", bad},
        {"a byte-order mark", "\xEF\xBB\xBF{\"cmd\":\"status\"}\n", bad},
        {"text after the value", "{\"cmd\":\"status\"} x\n", bad},
        {"the token, then the end", "", bad, false, true},
        {"a long line", "{\"cmd\":\"status\",\"x\":\"" + std::string(100'000, 'a') + "\"}\n",
         status},
        {"trailing lines", "{\"cmd\":\"status\"}\n{\"cmd\":\"open\"}\ngarbage", status},
        {"the token with blanks and CR LF", "", status, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw case builds its own token line: two spaces before the token, then a no-break
        // space and CR after it. It expects a normal status reply, so the blanks around a token
        // must not count.
        const std::string sent =
            c.raw ? "  " + m_token + "\u00a0\r\n{\"cmd\":\"status\"}\n" : m_token + "\n" + c.sent;
        const Exchange got = converse(m_port, sent, c.end_stream);
        EXPECT_EQ(got.received, c.reply);
        EXPECT_TRUE(got.clean_close);
    }
}

TEST_F(Server, NoReplyWithoutTheTokenOrForTextThatIsNotUtf8) {
    start();
    struct Case {
        const char* name;
        std::string sent;
    };
    // The megabyte case sends a first line of 3,145,728 bytes and a second of 4,194,304, far more
    // than a token line needs, and still expects an orderly close. The bytes FF and FE occur
    // nowhere in valid UTF-8.
    const std::vector<Case> cases = {
        {"a wrong token", "0123456789abcdef0123456789abcdef\n{\"cmd\":\"status\"}\n"},
        {
            "the token in capitals",
            "",
        },
        {"the token cut short", ""},
        {"an over-long first line", std::string(5000, 'a') + "\n{\"cmd\":\"status\"}\n"},
        {"a first line of megabytes",
         std::string(3 << 20, 'b') + "\n" + std::string(4 << 20, 'c') + "\n"},
        {"no line at all", ""},
        {"line 2 not UTF-8", "<token>\n\xff\xfe\n"},
        {"line 1 not UTF-8", "<token>\xff\n{\"cmd\":\"status\"}\n"},
    };
    // Each case is copied because the loop fills in texts that depend on this run's token.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        std::string upper = m_token;
        for (char& ch : upper) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        // The name selects the text to send, so it must match the spelling in the table.
        if (std::string(c.name) == "the token in capitals") {
            c.sent = upper + "\n{\"cmd\":\"status\"}\n";
        } else if (std::string(c.name) == "the token cut short") {
            // Dropping the first digit leaves 31 of the 32.
            c.sent = m_token.substr(1) + "\n{\"cmd\":\"status\"}\n";
        }
        if (const auto at = c.sent.find("<token>"); at != std::string::npos) {
            // 7 is the length of the placeholder "<token>".
            c.sent.replace(at, 7, m_token);
        }
        const Exchange got = converse(m_port, c.sent, true);
        EXPECT_EQ(got.received, "");
        EXPECT_TRUE(got.clean_close);
    }
}

TEST_F(Server, LimitsOfOneConnection) {
    BridgeLimits limits;
    // The request below carries 5000 letters, well over this cap of 1000, whereas the 100,000
    // letters of the long line case pass under the default limits.
    limits.request_line_max = 1000;
    limits.read_time = 300ms;
    limits.max_connections = 2;
    start(limits);
    // Over the cap of the request line.
    EXPECT_EQ(converse(m_port, m_token + "\n{\"x\":\"" + std::string(5000, 'a') + "\"}\n").received,
              "{\"error\":\"Bad request.\"}\n");
    // An idle client holds a slot only until the read deadline, and others
    // are served meanwhile.
    const int idle = connect_loopback(m_port);
    ASSERT_GE(idle, 0);
    EXPECT_EQ(converse(m_port, m_token + "\n{\"cmd\":\"open\"}\n").received, "{\"ok\":true}\n");
    // Returns once the server has closed the idle connection, which the 300 ms deadline brings
    // about; no error text may precede the close.
    const Exchange closed = read_to_end(idle);
    EXPECT_EQ(closed.received, "");
    ::close(idle);
    // Two idle clients fill both slots; a third client is still answered
    // once they have been closed on.
    const int a = connect_loopback(m_port);
    const int b = connect_loopback(m_port);
    EXPECT_EQ(converse(m_port, m_token + "\n{\"cmd\":\"status\"}\n").received,
              "{\"enabled\":true,\"unlocked\":true}\n");
    ::close(a);
    ::close(b);
}

// Clients that never finish their token line fill the cap with a deadline
// far away; an honest client is answered while the newest of them are still
// open, and only the oldest made room for it.
TEST_F(Server, ClientsWithoutATokenLineCannotShutTheDoor) {
    // The 60 s deadlines cannot run out during the test, so only making room can free a place.
    // Four idle clients fill max_unproven while max_connections is 1, so the honest client is
    // answered only if unproven clients do not use up that single slot.
    BridgeLimits limits;
    limits.max_unproven = 4;
    limits.prove_time = 60s;
    limits.read_time = 60s;
    limits.max_connections = 1;
    start(limits);
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(connect_loopback(m_port));
        ASSERT_GE(idle.back(), 0);
    }
    ASSERT_EQ(::send(idle.back(), "0123", 4, 0), 4);  // a byte now and then, never an LF
    EXPECT_EQ(converse(m_port, m_token + "\n{\"cmd\":\"status\"}\n").received,
              "{\"enabled\":true,\"unlocked\":true}\n");
    for (std::size_t i = 0; i < idle.size(); ++i) {
        // A zero timeout makes poll report the present state. The idle clients are sent no reply,
        // so a readable socket means the server closed it: 1 is expected for the oldest, 0 for the
        // other three.
        pollfd p{idle[i], POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), i == 0 ? 1 : 0) << i;
        ::close(idle[i]);
    }
}

TEST_F(Server, ManyClientsAtOnceAreAllAnswered) {
    start();
    std::vector<std::thread> clients;
    // Sized before the threads start, so the vector never reallocates and each thread writes only
    // its own element.
    std::vector<std::string> replies(200);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // The index is captured by value, since the loop goes on changing it while the threads
        // run.
        clients.emplace_back([&, i] {
            replies[i] = converse(m_port, m_token + "\n{\"cmd\":\"status\"}\n").received;
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    for (const auto& reply : replies) {
        EXPECT_EQ(reply, "{\"enabled\":true,\"unlocked\":true}\n");
    }
}

TEST(RequestLine, ParsesOneValueAtMost127Deep) {
    EXPECT_TRUE(parse_request_line(" {\"cmd\":\"status\"}\r"));
    EXPECT_TRUE(parse_request_line("\"[[[[\""));  // brackets inside a text do not nest
    EXPECT_FALSE(parse_request_line(""));
    EXPECT_FALSE(parse_request_line("{} {}"));
    // Depth must be refused by a limit, not discovered by running out of stack: these are 200,000
    // opening brackets with no closing one.
    EXPECT_FALSE(parse_request_line(std::string(200'000, '[')));
}

}  // namespace
