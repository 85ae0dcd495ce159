// Many threads logging at once, through many trims: the file holds only
// whole lines, and each thread's surviving lines keep their order.
#include "sync_host/sync_log.hpp"
#include "sync_host/tests/support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace qv::sync_host {
namespace {

class LogRaceTest : public testing::SyncHostTest {};

TEST_F(LogRaceTest, EightThreadsLeaveOnlyWholeLines) {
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
    EXPECT_LE(text.size(), SYNC_LOG_LIMIT + 100);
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

}  // namespace
}  // namespace qv::sync_host
