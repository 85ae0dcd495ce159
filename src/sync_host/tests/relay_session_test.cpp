/*
 * Checks the relay code one step at a time, with no presence loop, no network and no real pauses.
 * The address tests feed strings to relay_address_for and redirect_target, and one more test
 * covers the making of a presence target. The session tests then queue a phone's messages in a
 * ScriptedLink, call serve_relay_session on the test's own thread, and compare what was sent,
 * which size limits were set, what was logged and what became of the vault file and the device
 * list. All session tests share the two devices and the folder that reset() puts back.
 */
#include "fake_phone.hpp"
#include "scripted_link.hpp"
#include "sync_fixture.hpp"
#include "sync_host/relay/address.hpp"
#include "sync_host/relay/presence.hpp"

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;
using Bytes = std::vector<std::uint8_t>;

// An em dash in UTF-8 with a space on each side. Log lines are compared whole, so these bytes must
// match the ones the program writes.
const std::string kDash = " \xE2\x80\x94 ";

// ------------------------------------------------------------ addresses

TEST(RelayAddress, PartsOfAnAllowedAddress) {
    struct Case {
        std::string url;
        bool tls;
        std::string host;
        std::uint16_t port;
        std::string target;
    };
    // What an address leaves out is filled in: port 443 for wss, 80 for ws, and "/" as the target.
    // The scheme may be in capitals, and an IPv6 host loses its brackets. The host otherwise stays
    // as written, so "LocalHost." counts as this computer yet keeps its capitals and its final
    // dot.
    const Case cases[] = {
        {"wss://relay.example.org", true, "relay.example.org", 443, "/"},
        {"WSS://relay.example.org:8443/park?v=1", true, "relay.example.org", 8443, "/park?v=1"},
        {"ws://127.0.0.1:9000", false, "127.0.0.1", 9000, "/"},
        {"ws://127.8.9.10/x", false, "127.8.9.10", 80, "/x"},
        {"ws://[::1]:9000/", false, "::1", 9000, "/"},
        {"ws://localhost:9000", false, "localhost", 9000, "/"},
        {"ws://LocalHost.:9000", false, "LocalHost.", 9000, "/"},
        {"wss://[2001:db8::1]", true, "2001:db8::1", 443, "/"},
    };
    for (const Case& c : cases) {
        const auto address = relay_address_for(c.url);
        // Must be an ASSERT: the lines below read through the result, which holds no address after
        // a refusal.
        ASSERT_TRUE(address.ok()) << c.url << ": " << address.error();
        EXPECT_EQ(address->tls, c.tls) << c.url;
        EXPECT_EQ(address->host, c.host) << c.url;
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->target, c.target) << c.url;
    }
}

// Plain ws:// would carry the pairing token and the vault in the clear:
// refused for any host that is not this computer, before any traffic.
TEST(RelayAddress, RefusedAddresses) {
    const char* const cases[] = {
        "ws://relay.example.org",
        "ws://10.0.0.1:9000",
        "ws://128.0.0.1",
        "ws://[::2]",
        "ws://localhost.example.org",
        "ws://0.0.0.0:9000",
        "http://127.0.0.1",
        "https://relay.example.org",
        "relay.example.org",
        "wss://",
        "wss://:443",
        "wss://relay.example.org:",
        "wss://relay.example.org:0",
        "wss://relay.example.org:65536",
        "wss://relay.example.org:12ab",
        "wss://user@relay.example.org",
        "wss://relay.example.org/a b",
        "wss://relay.example.org/#frag",
        "wss://[::1",
        "wss://[nothost]",
        "wss://rel\xC3\xA4y.example.org",
    };
    for (const char* url : cases) {
        EXPECT_FALSE(relay_address_for(url).ok()) << url;
    }
    EXPECT_EQ(relay_address_for("ws://relay.example.org").error(),
              "plaintext ws:// refused for a relay that is not on this computer");
}

TEST(RelayAddress, Redirects) {
    const RelayAddress secure = relay_address_for("wss://relay.example.org:8443/a").value();
    const RelayAddress plain = relay_address_for("ws://127.0.0.1:9000").value();
    struct Case {
        const RelayAddress& from;
        std::string location;
        std::optional<std::string> to;  // none: refused
    };
    // A bare path keeps the scheme, host and port of the address it came from, while "//host" is
    // refused although it too starts with a slash. From ws a redirect may go up to wss or to
    // another loopback address, but not to a remote ws host. In the second case the expected text
    // has no final "/", because url() leaves out a target that is only "/".
    const Case cases[] = {
        {secure, "/b?c=1", "wss://relay.example.org:8443/b?c=1"},
        {secure, "wss://other.example.org/", "wss://other.example.org"},
        {secure, "ws://127.0.0.1:9000", std::nullopt},  // never from wss to ws
        {secure, "//other.example.org/", std::nullopt},
        {secure, "https://other.example.org/", std::nullopt},
        {plain, "wss://other.example.org", "wss://other.example.org"},
        {plain, "ws://127.0.0.2:9001/p", "ws://127.0.0.2:9001/p"},
        {plain, "ws://relay.example.org", std::nullopt},
        {plain, "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto next = redirect_target(c.from, c.location);
        EXPECT_EQ(next.ok(), c.to.has_value()) << c.location;
        // Both sides are tested so that a wrong outcome is reported by the line above and neither
        // empty value is read.
        if (next.ok() && c.to) {
            EXPECT_EQ(next->url(), *c.to) << c.location;
        }
    }
}

// ------------------------------------------------------------ presence start

TEST(RelayPresenceStart, RendezvousIdMustBe32Bytes) {
    // No device "d" is added to this state: making a target checks the id's form and does not need
    // the device to be listed.
    const PairState pair;
    const AppHandle app;
    const std::string good(64, 'a');
    EXPECT_TRUE(make_presence_target(app, pair, "d", good).has_value());
    EXPECT_TRUE(make_presence_target(app, pair, "d", std::string(64, 'F')).has_value());
    // 32 bytes are exactly 64 hex digits, so 62 and 66 digits (31 and 33 bytes) fail as well as
    // the odd 63. The last two have the right length but hold a character that is no hex digit.
    for (const std::string& bad :
         {std::string(), std::string(63, 'a'), std::string(62, 'a'), std::string(66, 'a'),
          std::string(63, 'a') + "g", std::string(62, 'a') + " a"}) {
        EXPECT_FALSE(make_presence_target(app, pair, "d", bad).has_value()) << bad;
    }
    // The label for log lines is the first six digits and an ellipsis; the first two digits, "01",
    // become the first byte, 0x01.
    const auto target = make_presence_target(app, pair, "d", "0123456789" + std::string(54, '0'));
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->rv_label, "012345\xE2\x80\xA6");
    EXPECT_EQ(target->rendezvous[0], 0x01);
    EXPECT_FALSE(target->reported_unreachable);
}

// ------------------------------------------------------------ one exchange

class RelaySessionTest : public SyncDirTest {
protected:
    void SetUp() override {
        SyncDirTest::SetUp();
        m_pair.set_data_dir(m_data);
        reset();
    }

    // The folder and the list as at the start, for the next case of a table.
    void reset() {
        // Removing a file that does not exist is no error, so this also works on the first call.
        // The log has to go as well, since the tests compare its lines from the first one on.
        std::filesystem::remove(vault_file());
        std::filesystem::remove(log_file());
        const std::lock_guard lock(m_pair.devices->mutex);
        // The list is written anew for each case because a delivered wipe takes id-stolen out of
        // it.
        m_pair.devices->value = {
            {"id-anna", "Anna's phone", hex_encode(m_token), std::string(64, 'a'), "active", 1, 0},
            {"id-stolen", "Stolen phone", hex_encode(m_wiped), std::string(64, 'b'), "wiped", 1, 0},
        };
    }

    // The target is id-anna's in every exchange, also when the hello carries the wiped phone's
    // token: the token in the hello decides who is answered, not the device that was parked.
    PresenceTarget target() {
        auto made = make_presence_target(m_app, m_pair, "id-anna", std::string(64, 'a'));
        EXPECT_TRUE(made.has_value());
        return std::move(made).value();
    }

    std::vector<std::string> device_ids() {
        std::vector<std::string> ids;
        for (const Device& d : listed(m_pair)) {
            ids.push_back(d.id);
        }
        return ids;
    }

    PairState m_pair;
    PairingToken m_token = token_of(1);
    PairingToken m_wiped = token_of(2);
};

TEST_F(RelaySessionTest, AnswerToEveryHello) {
    struct Case {
        std::string name;
        std::vector<Bytes> incoming;
        bool vault_file;
        std::vector<Bytes> sent;
        std::vector<std::string> lines;
    };
    const std::string connected = "phone connected via relay";
    const std::string malformed = "rejected" + kDash + "malformed handshake from phone";
    Bytes with_extra = hello_of(m_token);
    with_extra.push_back(0);
    // In these tables {} means that no message came, while {{}} is one message of no bytes, which
    // counts as a malformed hello. A good hello is 35 bytes, the three of "QV1" and a 32-byte
    // token, so one byte more is already refused.
    const Case cases[] = {
        {"ended while parked", {}, true, {}, {}},
        {"keep-alives only", {{'Q', 'V', 'K', 'A'}, {'Q', 'V', 'K', 'A'}}, true, {}, {}},
        // Four bytes that are not the keep-alive are the hello.
        {"four other bytes", {{'Q', 'V', 'K', 'B'}}, true, {{0x00}}, {connected, malformed}},
        {"bad magic", {hello_of(m_token, "QV2")}, true, {{0x00}}, {connected, malformed}},
        {"36 bytes", {with_extra}, true, {{0x00}}, {connected, malformed}},
        {"empty message", {{}}, true, {{0x00}}, {connected, malformed}},
        {"unknown token",
         {{'Q', 'V', 'K', 'A'}, hello_of(token_of(99))},
         true,
         {{0x00}},
         {connected, "rejected" + kDash + "unrecognised pairing token"}},
        {"no vault file",
         {hello_of(m_token)},
         false,
         {{0x00}},
         {connected, "no vault file on disk yet" + kDash + "nothing to serve"}},
        {"wiped device",
         {hello_of(m_wiped)},
         true,
         {{0x02}},
         {connected, "remote-wipe delivered to 'Stolen phone'"}},
    };
    for (const Case& c : cases) {
        reset();
        if (c.vault_file) {
            seed_vault_file();
        }
        // Once the queued messages are used up the link reads as ended, which is how the
        // keep-alive case comes to NoHello.
        ScriptedLink link;
        link.incoming.assign(c.incoming.begin(), c.incoming.end());
        const RelaySessionEnd end = serve_relay_session(link, target());
        // A hello answered 00 is a refusal, whatever the reason.
        const RelaySessionEnd expected = c.lines.empty() ? RelaySessionEnd::NoHello
                                         : c.sent == std::vector<Bytes>{{0x00}}
                                             ? RelaySessionEnd::Refused
                                             : RelaySessionEnd::Served;
        EXPECT_EQ(end, expected) << c.name;
        EXPECT_EQ(link.sent, c.sent) << c.name;
        EXPECT_EQ(relay_lines(), c.lines) << c.name;
        // The limit is set once, before the first read, and is not raised in any of these cases,
        // since none of them gets as far as sending a vault.
        EXPECT_EQ(link.limits, std::vector<std::size_t>{kRelayMessageMaxBeforeVault}) << c.name;
    }
}

TEST_F(RelaySessionTest, WhatThePhoneAnswersAfterTheVault) {
    const std::string served = "served vault to 'Anna's phone' (";
    struct Case {
        std::string name;
        std::vector<Bytes> answer;
        std::string last_line;
    };
    // Only the first byte of the answer decides: {0x00, 0x01} and {0x02} both mean no push. A
    // keep-alive is skipped here just as it is before the hello.
    const Case cases[] = {
        {"closed", {}, "'Anna's phone' closed before pushing back"},
        {"no push flag", {{0x00, 0x01}}, "'Anna's phone' reported no changes to push back"},
        {"empty answer", {{}}, "'Anna's phone' reported no changes to push back"},
        {"keep-alive then none",
         {{'Q', 'V', 'K', 'A'}, {0x02}},
         "'Anna's phone' reported no changes to push back"},
        // A push of nothing is logged, then dropped as not a vault file.
        {"empty push", {{0x01}}, "received 0 bytes back from 'Anna's phone'" + kDash + "merging"},
    };
    for (const Case& c : cases) {
        reset();
        const crypto::Bytes file = seed_vault_file();
        ScriptedLink link;
        link.incoming = {hello_of(m_token)};
        link.incoming.insert(link.incoming.end(), c.answer.begin(), c.answer.end());
        serve_relay_session(link, target());
        ASSERT_EQ(link.sent.size(), 1u) << c.name;
        EXPECT_EQ(link.sent[0], concat({{0x01}, file})) << c.name;
        const auto lines = relay_lines();
        // At least three, not exactly three: the empty push may log more after the "merging" line.
        // The ASSERT also guards the indexing below.
        ASSERT_GE(lines.size(), 3u) << c.name;
        EXPECT_EQ(lines[1], served + std::to_string(file.size()) + " bytes)") << c.name;
        EXPECT_EQ(lines[2], c.last_line) << c.name;
        EXPECT_EQ(slurp(vault_file()), file) << c.name;
        // The larger limit comes second, so a peer that has not yet shown a good token cannot send
        // a message of push size.
        EXPECT_EQ(link.limits, (std::vector<std::size_t>{kRelayMessageMaxBeforeVault,
                                                         kRelayMessageMaxAfterVault}))
            << c.name;
    }
}

TEST_F(RelaySessionTest, PushIsApplied) {
    const crypto::Bytes file = seed_vault_file({"x"});
    crypto::Vault phone = open_vault(file);
    // The phone edits its own copy of the very file it will be served, so the push is a later
    // state of the same vault.
    put_all(phone, {"from the phone"}, 7000);
    const crypto::Bytes pushed = phone.to_bytes();

    ScriptedLink link;
    link.incoming = {hello_of(m_token), concat({{kPushFollows}, pushed})};
    serve_relay_session(link, target());
    EXPECT_EQ(relay_lines().at(2), "received " + std::to_string(pushed.size()) +
                                       " bytes back from 'Anna's phone'" + kDash + "merging");
    EXPECT_TRUE(has_live(stored(), "from the phone"));
    EXPECT_EQ(events(), std::vector<std::string>{"vault-synced"});
    EXPECT_NE(listed(m_pair).at(0).last_seen, 0u);
}

TEST_F(RelaySessionTest, FailedSends) {
    seed_vault_file();
    {
        ScriptedLink link;
        link.incoming = {hello_of(m_token), {0x01}};
        // Zero makes the very first send fail, here the one that carries the vault.
        link.sends_until_failure = 0;
        serve_relay_session(link, target());
        EXPECT_EQ(relay_lines().back(), "dropped while sending vault to 'Anna's phone'");
        EXPECT_EQ(link.incoming.size(), 1u);  // no answer awaited
    }
    {
        // A wipe the relay did not take is not forgotten: the device stays
        // marked and gets it at its next connection.
        ScriptedLink link;
        link.incoming = {hello_of(m_wiped)};
        link.sends_until_failure = 0;
        serve_relay_session(link, target());
        EXPECT_EQ(device_ids(), (std::vector<std::string>{"id-anna", "id-stolen"}));
        // The log runs on from the block above, as there is no reset between them. That the last
        // line is the connection shows that no delivery was logged for the failed wipe.
        EXPECT_EQ(relay_lines().back(), "phone connected via relay");
    }
}

}  // namespace
