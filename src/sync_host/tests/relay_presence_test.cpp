#include "relay_fixture.hpp"

#include <fstream>
#include <future>

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// A loopback address where nothing listens: the port of a listener that
// has just been closed.
std::string dead_url() {
    FakeRelay gone;
    return gone.url();
}

// The whole road of one sync: the park, keep-alives, a text message and a
// ping before the hello, the vault, the push applied, the connection
// dropped without a close message and a new park; then the device is
// removed while parked and the thread ends after that exchange.
TEST_F(RelayPresenceTest, ParkServePushAndParkAgain) {
    const crypto::Bytes file = seed_vault_file({"x"});
    crypto::Vault phone = open_vault(file);
    put_all(phone, {"from the phone"}, 7000);
    const crypto::Bytes pushed = phone.to_bytes();

    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a');

    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    logged(holding(relay.url(), 'a'));

    ASSERT_TRUE(parked->send_binary({'Q', 'V', 'K', 'A'}));
    ASSERT_TRUE(parked->send_text("QV1 as text is no hello"));
    ASSERT_TRUE(parked->ping("xy"));
    ASSERT_TRUE(parked->send_binary({'Q', 'V', 'K', 'A'}));
    ASSERT_TRUE(parked->send_binary(hello_of(m_token)));
    EXPECT_EQ(parked->read_binary(), concat({{kSyncReplyVault}, file}));
    EXPECT_EQ(parked->pongs, std::vector<std::string>{"xy"});
    ASSERT_TRUE(parked->send_binary(concat({{kPushFollows}, pushed})));
    EXPECT_EQ(parked->read().end, PeerRead::Dropped);

    auto again = next_park(relay, 'a');
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(has_live(stored(), "from the phone"));
    EXPECT_EQ(events(), std::vector<std::string>{"vault-synced"});

    remove_device("id-anna");
    again->drop();
    join();
    EXPECT_EQ(relay_lines(),
              (std::vector<std::string>{
                  holding(relay.url(), 'a'),
                  "phone connected via relay",
                  "served vault to 'Anna's phone' (" + std::to_string(file.size()) + " bytes)",
                  "received " + std::to_string(pushed.size()) + " bytes back from 'Anna's phone'" +
                      kDash + "merging",
                  holding(relay.url(), 'a'),
                  stopped('a'),
              }));
}

// One line per outage, however many attempts fail; a pause of 5 s after
// each failed attempt.
TEST_F(RelayPresenceTest, OutageLoggedOncePerOutage) {
    FakeRelay relay;
    const std::string dead = dead_url();
    set_url(dead);
    on_pause([this, live = relay.url(), dead](std::size_t count) {
        if (count == 3) {
            set_url(live);
        }
        if (count == 6) {
            remove_device("id-anna");
        }
    });
    start("id-anna", 'a');

    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    logged(holding(relay.url(), 'a'));
    set_url(dead);
    parked->drop();
    join();

    const std::string unreachable = "could NOT reach relay " + dead +
                                    " for rv aaaaaa\xE2\x80\xA6: " + "Connection refused" + kDash +
                                    "will keep retrying every 5s";
    EXPECT_EQ(relay_lines(), (std::vector<std::string>{unreachable, holding(relay.url(), 'a'),
                                                       unreachable, stopped('a')}));
    // The parked connection ended at once: the 3 s pause before the next pass.
    EXPECT_EQ(pauses(), (std::vector<milliseconds>{milliseconds(5000), milliseconds(5000),
                                                   milliseconds(5000), milliseconds(3000),
                                                   milliseconds(5000), milliseconds(5000)}));
}

// A relay that takes the park and closes at once is called again only
// after a pause of 3 s each time.
TEST_F(RelayPresenceTest, RelayThatClosesAtOnceIsNotCalledInALoop) {
    FakeRelay relay;
    set_url(relay.url());
    on_pause([this](std::size_t count) {
        if (count == 3) {
            remove_device("id-anna");
        }
    });
    start("id-anna", 'a');
    for (int i = 0; i < 3; ++i) {
        auto parked = next_park(relay, 'a');
        ASSERT_NE(parked, nullptr);
        parked->drop();
    }
    join();
    EXPECT_EQ(pauses(), std::vector<milliseconds>(3, milliseconds(3000)));
    EXPECT_EQ(count_lines(holding(relay.url(), 'a')), 3u);
}

// A relay that answers every park with a hello the desktop turns away (bad
// magic, too short, a token nobody holds, in turn) is called less and less
// often: the gaps between parks grow to half a minute and are never under a
// second. A served hello starts the pauses over.
TEST_F(RelayPresenceTest, RelayThatRefusesEveryHelloIsCalledLessAndLessOften) {
    const crypto::Bytes file = seed_vault_file();
    const Bytes refused[] = {hello_of(m_token, "QV2"), Bytes{'Q', 'V', '1'},
                             hello_of(token_of(99))};
    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a');

    std::vector<std::chrono::steady_clock::time_point> parks;
    const auto refuse_next = [&](const Bytes& hello) {
        auto parked = next_park(relay, 'a');
        ASSERT_NE(parked, nullptr);
        parks.push_back(loop_clock());
        ASSERT_TRUE(parked->send_binary(hello));
        EXPECT_EQ(parked->read_binary(), Bytes{kSyncReplyReject});
        EXPECT_EQ(parked->read().end, PeerRead::Dropped);
    };
    for (int i = 0; i < 9; ++i) {
        refuse_next(refused[i % 3]);
    }
    // In whole seconds: the exchanges themselves add milliseconds of real time.
    std::vector<std::chrono::seconds> gaps;
    for (std::size_t i = 1; i < parks.size(); ++i) {
        gaps.push_back(std::chrono::floor<std::chrono::seconds>(parks[i] - parks[i - 1]));
        EXPECT_GE(gaps.back(), std::chrono::seconds(1)) << i;
        if (gaps.size() > 1) {
            EXPECT_GE(gaps.back(), gaps[gaps.size() - 2]) << i;
        }
    }
    EXPECT_GE(gaps.back(), std::chrono::seconds(30));

    auto served = next_park(relay, 'a');
    ASSERT_NE(served, nullptr);
    ASSERT_TRUE(served->send_binary(hello_of(m_token)));
    EXPECT_EQ(served->read_binary(), concat({{kSyncReplyVault}, file}));
    ASSERT_TRUE(served->send_binary({0x00}));
    EXPECT_EQ(served->read().end, PeerRead::Dropped);
    parks.clear();
    refuse_next(refused[2]);
    refuse_next(refused[2]);
    ASSERT_EQ(parks.size(), 2u);
    EXPECT_GE(parks[1] - parks[0], std::chrono::seconds(1));
    EXPECT_LT(parks[1] - parks[0], std::chrono::seconds(2));
}

// The wiped phone gets 0x02; the lookup removed the device, so the thread
// ends at its next pass.
TEST_F(RelayPresenceTest, WipedDeviceIsServedTheWipeAndItsThreadEnds) {
    seed_vault_file();
    FakeRelay relay;
    set_url(relay.url());
    start("id-stolen", 'b');
    auto parked = next_park(relay, 'b');
    ASSERT_NE(parked, nullptr);
    ASSERT_TRUE(parked->send_binary(hello_of(m_wiped)));
    EXPECT_EQ(parked->read_binary(), Bytes{kSyncReplyWipe});
    EXPECT_EQ(parked->read().end, PeerRead::Dropped);
    join();
    EXPECT_FALSE(listed_id("id-stolen"));
    EXPECT_TRUE(listed_id("id-anna"));
    EXPECT_EQ(relay_lines(), (std::vector<std::string>{
                                 holding(relay.url(), 'b'),
                                 "phone connected via relay",
                                 "remote-wipe delivered to 'Stolen phone'",
                                 stopped('b'),
                             }));
}

// A push over the bound is not taken: the connection ends, the file stays.
TEST_F(RelayPresenceTest, OversizePushIsRefused) {
    const crypto::Bytes file = seed_vault_file();
    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a');
    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    ASSERT_TRUE(parked->send_binary(hello_of(m_token)));
    EXPECT_EQ(parked->read_binary(), concat({{kSyncReplyVault}, file}));
    Bytes huge(kRelayMessageMaxAfterVault + 1, 0x42);
    huge[0] = kPushFollows;
    (void)parked->send_binary(huge);
    EXPECT_NE(parked->read().end, PeerRead::Message);
    logged("'Anna's phone' closed before pushing back");
    EXPECT_EQ(slurp(vault_file()), file);
    EXPECT_TRUE(events().empty());
}

// Before the vault is sent the relay may not make the desktop hold more
// than a hello needs, either.
TEST_F(RelayPresenceTest, OversizeMessageWhileParkedEndsTheConnection) {
    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a');
    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    (void)parked->send_binary(Bytes(kRelayMessageMaxBeforeVault + 1, 0x42));
    EXPECT_NE(parked->read().end, PeerRead::Message);
    auto again = next_park(relay, 'a');
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(count_lines("phone connected via relay"), 0u);
}

// ------------------------------------------------------------ the client

// Redirects of the opening handshake are followed, three at most.
TEST(RelayClient, FollowsAtMostThreeRedirects) {
    FakeRelay first;
    FakeRelay second;
    {
        auto connecting =
            std::async(std::launch::async, [url = first.url()] { return connect_relay(url); });
        ASSERT_TRUE(first.redirect_next(second.url() + "/parking"));
        auto peer = second.next();
        ASSERT_NE(peer, nullptr);
        auto link = connecting.get();
        ASSERT_TRUE(link.ok()) << link.error();
        ASSERT_TRUE((*link)->send_binary(Bytes{1, 2, 3}));
        EXPECT_EQ(peer->read_binary(), (Bytes{1, 2, 3}));
    }
    {
        auto connecting =
            std::async(std::launch::async, [url = first.url()] { return connect_relay(url); });
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(first.redirect_next(first.url() + "/again"));
        }
        const auto link = connecting.get();
        ASSERT_FALSE(link.ok());
        EXPECT_EQ(link.error(), "the relay redirected more than 3 times");
    }
}

// ------------------------------------------------------------ TLS

// Certificates made for the run: a test CA the client is told to trust
// through SSL_CERT_FILE, and one it knows nothing of.
class RelayTls : public RelayPresenceTest {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qv-relay-tls-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        s_dir = pattern;
        const std::string d = s_dir.string();
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const auto run = [](const std::string& command) {
            ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        };
        for (const std::string ca : {"ca", "other-ca"}) {
            run("openssl req -x509" + key + " -keyout " + d + "/" + ca + ".key -out " + d + "/" +
                ca + ".pem -days 2 -subj /CN=" + ca +
                " -addext basicConstraints=critical,CA:TRUE"
                " -addext keyUsage=critical,keyCertSign,cRLSign");
        }
        struct Leaf {
            std::string name, ca, names;
        };
        for (const Leaf& leaf : {Leaf{"relay", "ca", "IP:127.0.0.1,DNS:localhost"},
                                 Leaf{"stranger", "other-ca", "IP:127.0.0.1,DNS:localhost"},
                                 Leaf{"elsewhere", "ca", "DNS:other.example"}}) {
            const std::string base = d + "/" + leaf.name;
            std::ofstream(base + ".ext") << "subjectAltName=" << leaf.names << "\n";
            run("openssl req" + key + " -keyout " + base + ".key -out " + base +
                ".csr -subj /CN=" + leaf.name);
            run("openssl x509 -req -in " + base + ".csr -CA " + d + "/" + leaf.ca + ".pem -CAkey " +
                d + "/" + leaf.ca + ".key -CAcreateserial -days 2 -out " + base + ".pem -extfile " +
                base + ".ext");
        }
        // Read by the TLS library at every connection; set before any
        // thread of this suite runs.
        ::setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("SSL_CERT_FILE");
        std::filesystem::remove_all(s_dir);
    }

    static std::pair<std::string, std::string> leaf(const std::string& name) {
        return {(s_dir / (name + ".pem")).string(), (s_dir / (name + ".key")).string()};
    }

    // Connects on a thread of its own while the relay answers on this one.
    static Result<std::unique_ptr<RelayLink>, std::string> connect_to(FakeRelay& relay,
                                                                      const std::string& url,
                                                                      bool expect_peer) {
        auto connecting = std::async(std::launch::async, [url] { return connect_relay(url); });
        auto peer = relay.next();
        EXPECT_EQ(peer != nullptr, expect_peer) << url;
        return connecting.get();
    }

    static std::filesystem::path s_dir;
};

std::filesystem::path RelayTls::s_dir;

TEST_F(RelayTls, PresenceParksOverTls) {
    FakeRelay relay(leaf("relay"));
    set_url(relay.url());
    start("id-anna", 'a');
    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    logged(holding(relay.url(), 'a'));
}

TEST_F(RelayTls, CertificateChecks) {
    struct Case {
        std::string leaf;
        std::string host;
        bool ok;
    };
    const Case cases[] = {
        {"relay", "127.0.0.1", true},
        // A name goes out as the server name and is checked against the
        // certificate's names.
        {"relay", "localhost", true},
        {"stranger", "127.0.0.1", false},   // a CA the system does not trust
        {"elsewhere", "127.0.0.1", false},  // trusted, but for another host
    };
    for (const Case& c : cases) {
        FakeRelay relay(leaf(c.leaf));
        const auto link = connect_to(relay, relay.url(c.host), c.ok);
        EXPECT_EQ(link.ok(), c.ok)
            << c.leaf << " " << c.host << ": " << (link.ok() ? "" : link.error());
        if (!link.ok()) {
            EXPECT_NE(link.error().find("certificate verify failed"), std::string::npos)
                << link.error();
        }
    }
}

TEST_F(RelayTls, UntrustedRelayIsLoggedAsUnreachable) {
    FakeRelay relay(leaf("stranger"));
    set_url(relay.url());
    on_pause([this](std::size_t) { remove_device("id-anna"); });
    start("id-anna", 'a');
    EXPECT_EQ(relay.next(), nullptr);
    join();
    const auto lines = relay_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[0].rfind("could NOT reach relay " + relay.url() + " for rv aaaaaa\xE2\x80\xA6: ", 0),
        0u)
        << lines[0];
    EXPECT_NE(lines[0].find("certificate verify failed"), std::string::npos) << lines[0];
}

TEST_F(RelayTls, RedirectNeverLeavesTls) {
    FakeRelay secure(leaf("relay"));
    FakeRelay plain;
    auto connecting =
        std::async(std::launch::async, [url = secure.url()] { return connect_relay(url); });
    ASSERT_TRUE(secure.redirect_next(plain.url()));
    const auto link = connecting.get();
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error(), "the relay redirected from wss:// to plaintext ws://");
}

}  // namespace
