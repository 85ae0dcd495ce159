// The relay's idle limit at its real length: each case waits more than a
// minute, so these carry a label of their own.
#include "relay_fixture.hpp"

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;
using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::seconds kLongerThanIdle{120};

// Keep-alives every 10 s hold the parked connection for longer than the
// idle limit; the hello that follows is served on that same connection.
TEST_F(RelayPresenceTest, KeepAlivesHoldAParkedConnection) {
    const crypto::Bytes file = seed_vault_file();
    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a', RelayLimits{});
    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    for (int i = 0; i < 9; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ASSERT_TRUE(parked->send_binary({'Q', 'V', 'K', 'A'})) << i;
    }
    ASSERT_TRUE(parked->send_binary(hello_of(m_token)));
    EXPECT_EQ(parked->read_binary(), concat({{SYNC_REPLY_VAULT}, file}));
    ASSERT_TRUE(parked->send_binary({0x00}));
    logged("'Anna's phone' reported no changes to push back");
    EXPECT_EQ(count_lines(holding(relay.url(), 'a')), 1u);
}

// A relay that goes quiet while parked is left without a line, and the
// device parks again.
TEST_F(RelayPresenceTest, SilentParkedConnectionIsLeft) {
    FakeRelay relay;
    set_url(relay.url());
    start("id-anna", 'a', RelayLimits{});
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
    start("id-anna", 'a', RelayLimits{});
    auto parked = next_park(relay, 'a');
    ASSERT_NE(parked, nullptr);
    ASSERT_TRUE(parked->send_binary(hello_of(m_token)));
    EXPECT_EQ(parked->read_binary(), concat({{SYNC_REPLY_VAULT}, file}));
    EXPECT_EQ(parked->read(kLongerThanIdle).end, PeerRead::Dropped);
    logged("'Anna's phone' closed before pushing back");
    auto again = next_park(relay, 'a');
    ASSERT_NE(again, nullptr);
}

}  // namespace
