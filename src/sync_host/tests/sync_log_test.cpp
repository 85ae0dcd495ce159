// The sync diagnostics log: the line, its time stamp, the trim and the
// reading.
#include "sync_host/sync_log.hpp"
#include "sync_host/tests/support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace qv::sync_host {
namespace {

class SyncLogTest : public testing::SyncHostTest {
protected:
    PairState pair() const { return state_with({}); }

    // `count` lines of exactly 64 bytes, numbered.
    static std::string filler(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            std::string line = "old line " + std::to_string(i) + " ";
            line.resize(63, '.');
            text += line + '\n';
        }
        return text;
    }
};

const std::regex kLine(R"(\d{4,}-\d\d-\d\d \d\d:\d\d:\d\d UTC  \[[A-Z]+\]  .*)");

TEST(LogTime, CivilDatesFromUnixSeconds) {
    struct Case {
        std::uint64_t seconds;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "1970-01-01 00:00:00 UTC"},
        {59, "1970-01-01 00:00:59 UTC"},
        {86'399, "1970-01-01 23:59:59 UTC"},
        {951'782'400, "2000-02-29 00:00:00 UTC"},
        {1'709'164'800, "2024-02-29 00:00:00 UTC"},
        {1'735'689'599, "2024-12-31 23:59:59 UTC"},
        {1'735'689'600, "2025-01-01 00:00:00 UTC"},
        {4'107'456'000, "2100-02-28 00:00:00 UTC"},
        {4'107'542'400, "2100-03-01 00:00:00 UTC"},
        {253'402'300'799, "9999-12-31 23:59:59 UTC"},
        {253'402'300'800, "10000-01-01 00:00:00 UTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(format_log_time(c.seconds), c.text);
    }
}

// A line of the table is its text with the arguments in its holes, in
// order; what an argument holds is never taken for a hole.
TEST(LogLine, HolesFilledInOrderWithArgumentsAsTheyAre) {
    EXPECT_EQ(log_text(lines::kLanServed, "A {} b", "10.0.0.2:50000", std::size_t{42}),
              "served vault to 'A {} b' (10.0.0.2:50000, 42 bytes)");
    EXPECT_EQ(log_text(lines::kLanListening, std::uint16_t{8788}),
              "pairing server listening on 0.0.0.0:8788");
    EXPECT_EQ(log_text(lines::kRelayNoVault),
              "no vault file on disk yet \xE2\x80\x94 nothing to serve");
    EXPECT_EQ(fill_log_text("{}{}-{}", {"{}", "", "x"}), "{}-x");
    EXPECT_EQ(lines::kLanServed.tag(), "LAN");
}

TEST(LogLine, StampTagAndMessageUnchanged) {
    EXPECT_EQ(format_log_line(1'735'689'599, "PAIR", "'A [b]' unpaired \u2014 x"),
              "2024-12-31 23:59:59 UTC  [PAIR]  'A [b]' unpaired \u2014 x\n");
    EXPECT_EQ(rendezvous_label("0123456789abcdef"), "012345\u2026");
}

TEST_F(SyncLogTest, AppendsOnePrivateLinePerEvent) {
    append_sync_log(m_data, tag::kLan, "first");
    log_sync(pair(), tag::kPair, "second");
    log_relay(pair().data_dir, "third");
    const std::vector<std::string> lines = lines_of(slurp(log_file()));
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::string> ends = {"  [LAN]  first", "  [PAIR]  second",
                                           "  [RELAY]  third"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], kLine)) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(ends[i])) << lines[i];
    }
    EXPECT_EQ(mode_of(log_file()), 0600u);
}

TEST_F(SyncLogTest, NoFolderNoLog) {
    const PairState none;
    append_sync_log(std::nullopt, tag::kApp, "x");
    log_sync(none, tag::kApp, "x");
    clear_sync_log(none);
    EXPECT_EQ(read_sync_log(none), "");
    EXPECT_FALSE(std::filesystem::exists(log_file()));
}

// Exactly the limit is kept whole; one byte more and the file is cut to its
// newest lines, from a line start, before the new line goes on.
TEST_F(SyncLogTest, TrimsOnlyPastTheLimit) {
    const std::string at_limit = filler(kSyncLogLimit / 64);
    ASSERT_EQ(at_limit.size(), kSyncLogLimit);
    const std::string line_end = "  [PAIR]  new\n";
    const std::size_t new_line = format_log_line(0, "PAIR", "new").size();

    struct Case {
        std::string label;
        std::string before;
        std::string kept;  // what precedes the new line afterwards
    };
    // 64-byte lines over the limit by one line: the cut falls on a line
    // start, and that first whole line goes too.
    const std::string over_by_a_line = filler(kSyncLogLimit / 64 + 1);
    // One byte over (an empty last line): the cut falls a byte into a line.
    const std::string over_by_a_byte = at_limit + "\n";
    const std::string one_long_line(kSyncLogLimit + 100, 'x');
    const std::vector<Case> cases = {
        {"at the limit", at_limit, at_limit},
        {"over by a line", over_by_a_line,
         over_by_a_line.substr(over_by_a_line.size() - kSyncLogKeep + 64)},
        {"over by a byte", over_by_a_byte,
         over_by_a_byte.substr(over_by_a_byte.size() - kSyncLogKeep + 63)},
        {"no line feed in the tail", one_long_line, std::string(kSyncLogKeep, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        spit(log_file(), c.before);
        append_sync_log(m_data, tag::kPair, "new");
        const std::string after = slurp(log_file());
        ASSERT_EQ(after.size(), c.kept.size() + new_line);
        EXPECT_EQ(after.substr(0, c.kept.size()), c.kept);
        EXPECT_TRUE(after.ends_with(line_end));
        EXPECT_EQ(mode_of(log_file()), 0600u);
    }
}

TEST_F(SyncLogTest, ReadsOnlyValidUtf8) {
    struct Case {
        std::string label;
        std::optional<std::string> file;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, ""},
        {"empty", "", ""},
        {"text", "a \u2014 \u2026\n", "a \u2014 \u2026\n"},
        {"a stray byte", "\xff", ""},
        {"a cut character", "abc\xe2\x80", ""},
        {"a tail that starts inside a character", "\x94 rest\n", ""},
        {"an encoded surrogate", "\xed\xa0\x80\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(log_file());
        if (c.file) {
            spit(log_file(), *c.file);
        }
        EXPECT_EQ(read_sync_log(pair()), c.read);
    }
    std::filesystem::remove(log_file());
    std::filesystem::create_directory(log_file());
    EXPECT_EQ(read_sync_log(pair()), "");
}

TEST_F(SyncLogTest, ClearDeletesAndTheNextLineStartsAfresh) {
    clear_sync_log(pair());  // no file: nothing to do
    log_sync(pair(), tag::kApp, "before");
    clear_sync_log(pair());
    EXPECT_FALSE(std::filesystem::exists(log_file()));
    EXPECT_EQ(read_sync_log(pair()), "");
    log_sync(pair(), tag::kPair, "after");
    const std::vector<std::string> lines = lines_of(read_sync_log(pair()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("  [PAIR]  after"));
}

}  // namespace
}  // namespace qv::sync_host
