// The local-network server's refusal policy on its own, on a clock the test
// moves: the back-off of wrong tokens and the counting of refusal lines.
#include "sync_host/lan/refusals.hpp"
#include "sync_host/sync_log.hpp"
#include "sync_host/tests/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace qv::sync_host {
namespace {

using std::chrono::milliseconds;

class RefusalsTest : public testing::SyncHostTest {
protected:
    void SetUp() override {
        SyncHostTest::SetUp();
        m_pair = state_with({});
        m_limits.free_refusals = 3;
        m_limits.refusal_delay = milliseconds(250);
        m_limits.refusal_delay_max = milliseconds(8'000);
        m_limits.log_window = milliseconds(60'000);
        m_limits.quiet_lines = 2;
    }

    // The messages of the log's lines, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const std::string& line : lines_of(read_sync_log(m_pair))) {
            out.push_back(line.substr(line.find("]  ") + 3));
        }
        return out;
    }

    PairState m_pair;
    LanLimits m_limits;
    // Far from the clock's epoch, as on a machine that has run a while.
    LanClock::time_point m_t0 = LanClock::time_point{} + std::chrono::hours(24);
};

// Guesses from one address, all at once: the free ones are answered at
// once, then each waits its doubling delay after the one before, up to the
// cap; past four of the longest delays a guess gets no answer at all.
TEST_F(RefusalsTest, WrongTokensWaitLongerAndLongerThenGetNoAnswer) {
    Refusals refusals(m_pair, m_limits);
    const std::vector<long long> waits = {0,     0,      0,      250,    750, 1'750, 3'750,
                                          7'750, 15'750, 23'750, 31'750, -1,  -1};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(refusals.wrong_token_wait("10.0.0.9", m_t0).count(), waits[i]);
    }
    EXPECT_EQ(refusals.wrong_token_wait("10.0.0.10", m_t0).count(), 0) << "another address";
    // A window without guesses starts the count again.
    const auto later = m_t0 + m_limits.log_window + milliseconds(1);
    EXPECT_EQ(refusals.wrong_token_wait("10.0.0.9", later).count(), 0);
}

// In each window an address gets its first wrong token and its first
// quiet_lines silent or malformed hellos in full, then one count at the
// window's end; the next window of a run of refusals is counts only, and a
// window with nothing to count writes nothing.
TEST_F(RefusalsTest, LinesInFullThenOneCountPerWindow) {
    Refusals refusals(m_pair, m_limits);
    for (int i = 0; i < 3; ++i) {
        refusals.note(Refusals::kUnknownToken, "10.0.0.9:4000", "10.0.0.9", m_t0);
    }
    for (int i = 0; i < 5; ++i) {
        refusals.note(Refusals::kSentNothing, "10.0.0.9:4001", "10.0.0.9", m_t0);
    }
    refusals.note(Refusals::kBadHandshake, "?", "", m_t0);
    refusals.tick(m_t0 + milliseconds(59'999));
    const std::vector<std::string> in_full = {
        "phone 10.0.0.9:4000 rejected \xE2\x80\x94 unrecognised pairing token",
        "phone 10.0.0.9:4001 connected but sent nothing \xE2\x80\x94 ignored",
        "phone 10.0.0.9:4001 connected but sent nothing \xE2\x80\x94 ignored",
        "phone ? sent a bad handshake \xE2\x80\x94 rejected",
    };
    EXPECT_EQ(messages(), in_full);

    const auto second = m_t0 + m_limits.log_window;
    refusals.tick(second);
    std::vector<std::string> expected = in_full;
    expected.push_back(
        "phone 10.0.0.9 connected but sent nothing 3 more times this minute \xE2\x80\x94 ignored");
    expected.push_back(
        "phone 10.0.0.9 rejected 2 more times this minute \xE2\x80\x94 unrecognised pairing token");
    EXPECT_EQ(messages(), expected);

    // 10.0.0.9's refusals go on: counted only. The quiet "?" was forgotten
    // and starts afresh, in full.
    refusals.note(Refusals::kSentNothing, "10.0.0.9:4002", "10.0.0.9", second);
    refusals.note(Refusals::kBadHandshake, "?", "", second);
    refusals.tick(second + m_limits.log_window);
    refusals.tick(second + 2 * m_limits.log_window);
    expected.push_back("phone ? sent a bad handshake \xE2\x80\x94 rejected");
    expected.push_back(
        "phone 10.0.0.9 connected but sent nothing 1 more times this minute \xE2\x80\x94 ignored");
    EXPECT_EQ(messages(), expected);
}

// A flood from more addresses than are kept apart is counted under one
// shared entry.
TEST_F(RefusalsTest, AddressesPastTheCapShareOneEntry) {
    m_limits.quiet_lines = 0;
    Refusals refusals(m_pair, m_limits);
    for (int i = 0; i < 1026; ++i) {
        const std::string address =
            "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        refusals.note(Refusals::kBadHandshake, address + ":1", address, m_t0);
    }
    refusals.tick(m_t0 + m_limits.log_window);
    const std::vector<std::string> lines = messages();
    EXPECT_EQ(lines.size(), 1025u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "phone other addresses sent a bad handshake 2 more times this minute "
                         "\xE2\x80\x94 rejected"),
              1);
}

}  // namespace
}  // namespace qv::sync_host
