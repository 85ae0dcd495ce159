// Many threads at the shared state at once: logging through many trims
// leaves only whole lines, each thread's in order; phones presenting tokens
// while the commands change the list leave a file that is the list.
#include "sync_host/pairing/pairing.hpp"
#include "sync_host/sync_log.hpp"
#include "sync_host/tests/support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace qv::sync_host {
namespace {

class RaceTest : public testing::SyncHostTest {};

TEST_F(RaceTest, EightThreadsLeaveOnlyWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLines = 20'000;
    const PairState pair = state_with({});
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pair, t] {
            for (int n = 0; n < kLines; ++n) {
                log_sync(pair, tag::kLan,
                         "thread " + std::to_string(t) + " line " + std::to_string(n) + " end");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    const std::string text = read_sync_log(pair);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    EXPECT_LE(text.size(), kSyncLogLimit + 100);
    const std::regex line_form(
        R"(\d{4,}-\d\d-\d\d \d\d:\d\d:\d\d UTC  \[LAN\]  thread ([0-7]) line (\d+) end)");
    std::map<int, int> last;
    std::size_t count = 0;
    for (const std::string& line : lines_of(text)) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, line_form)) << line;
        const int thread = std::stoi(parts[1]);
        const int number = std::stoi(parts[2]);
        if (const auto it = last.find(thread); it != last.end()) {
            EXPECT_GT(number, it->second) << line;
        }
        last[thread] = number;
        ++count;
    }
    EXPECT_GT(count, 1000u);
    // The newest lines survive every trim: each thread's very last line is
    // there unless newer lines of the others pushed it out.
    EXPECT_EQ(std::stoi(std::regex_replace(lines_of(text).back(), line_form, "$2")), kLines - 1);
}

// Phones connecting on four threads while the page pairs, wipes and removes
// on the main one: the two locks are never held together, so nothing
// deadlocks, and every write of the file reflects the list of its moment.
TEST_F(RaceTest, LookupsAndCommandsShareTheList) {
    std::vector<Device> devices;
    for (int i = 0; i < 8; ++i) {
        std::array<std::uint8_t, kTokenSize> token{};
        token.fill(static_cast<std::uint8_t>(i + 1));
        devices.push_back({"d" + std::to_string(i), "Phone " + std::to_string(i % 3),
                           hex_encode(token), "", "active", 1, 0});
    }
    const PairState pair = state_with(devices);
    std::vector<std::thread> phones;
    for (int t = 0; t < 4; ++t) {
        phones.emplace_back([&pair, t] {
            for (int n = 0; n < 150; ++n) {
                std::array<std::uint8_t, kTokenSize> token{};
                token.fill(static_cast<std::uint8_t>((t + n) % 10 + 1));
                const TokenMatch match = lookup_pairing_token(pair, token);
                append_sync_log(match.data_dir, tag::kLan, "phone " + match.text);
                if (match.outcome == TokenOutcome::WipePending && n % 2 == 0) {
                    restore_undelivered_wipe(pair, match);
                }
            }
        });
    }
    for (int n = 0; n < 50; ++n) {
        const records::PairingInfo info =
            pair_start(AppHandle{}, pair, "Phone " + std::to_string(n % 3));
        wipe_device(pair, "d" + std::to_string(n % 8));
        (void)list_devices(pair);
        if (n % 3 == 0) {
            remove_device(pair, info.device_id);
        }
        (void)read_sync_log(pair);
    }
    for (std::thread& phone : phones) {
        phone.join();
    }
    EXPECT_EQ(load_paired_devices(m_data).records, listed(pair));
}

}  // namespace
}  // namespace qv::sync_host
