// The relay's idle limit. The cases run with a short one, every wait scaled
// to it, so that they take seconds; the first checks that the program keeps
// the real length.
#include "relay_fixture.hpp"

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;
using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::milliseconds kIdle{2'000};
// Well past the idle limit: the relay's wait for a drop that must come.
constexpr std::chrono::milliseconds kLongerThanIdle = 10 * kIdle;

RelayLimits short_idle() {
    RelayLimits limits;
    limits.connect = std::chrono::seconds(10);
    limits.idle = kIdle;
    return limits;
}

TEST(RelayLimitsTest, TheProgramLeavesAConnectionAfterSeventySecondsOfSilence) {
    EXPECT_EQ(RelayLimits{}.idle, std::chrono::seconds(70));
    EXPECT_EQ(default_presence_options().limits.idle, std::chrono::seconds(70));
}

// Keep-alives at a quarter of the idle limit hold the parked connection for
// more than twice its length; the hello that follows is served on that same
// connection.
TEST_F(RelayPresenceTest, KeepAlivesHoldAParkedConnection) {
    const crypto::Bytes file = seed_vault_file();
    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a', short_idle());
    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    for (int i = 0; i < 9; ++i) {
        std::this_thread::sleep_for(kIdle / 4);
        ASSERT_TRUE(parked->send_binary({'Q', 'V', 'K', 'A'})) << i;
    }
    ASSERT_TRUE(parked->send_binary(hello_of(m_token)));
    EXPECT_EQ(parked->read_binary(), concat({{kSyncReplyVault}, file}));
    ASSERT_TRUE(parked->send_binary({0x00}));
    logged("'Anna's phone' reported no changes to push back");
    EXPECT_EQ(count_lines(holding(relay.url(), 'a')), 1u);
}

// A relay that goes quiet while parked is left without a line, and the
// device parks again.
TEST_F(RelayPresenceTest, SilentParkedConnectionIsLeft) {
    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a', short_idle());
    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->read(kLongerThanIdle).end, PeerRead::Dropped);
    auto again = next_park(relay, 'a');
    ASSERT_NE(again, nullptr);
    logged(holding(relay.url(), 'a'), 2);
    EXPECT_EQ(relay_lines(), std::vector<std::string>(2, holding(relay.url(), 'a')));
}

// After the vault the phone may not hold the connection for ever either.
TEST_F(RelayPresenceTest, SilentPhoneAfterTheVaultIsLeft) {
    const crypto::Bytes file = seed_vault_file();
    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a', short_idle());
    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    ASSERT_TRUE(parked->send_binary(hello_of(m_token)));
    EXPECT_EQ(parked->read_binary(), concat({{kSyncReplyVault}, file}));
    EXPECT_EQ(parked->read(kLongerThanIdle).end, PeerRead::Dropped);
    logged("'Anna's phone' closed before pushing back");
    auto again = next_park(relay, 'a');
    ASSERT_NE(again, nullptr);
}

}  // namespace
