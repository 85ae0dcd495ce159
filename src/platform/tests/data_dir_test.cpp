/*
 * Runs the choice of the data folder from two optional paths, the data home and the home folder,
 * through a table of cases, and checks separately that a caller can give another folder name.
 */
#include "platform/data_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using qv::platform::data_dir_for;

struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;  // the folder, or the error text
    bool ok;
};

TEST(DataDir, FollowsTheDataHomeRule) {
    // An xdg that is absent, empty or relative falls back to home; if home is not an absolute path
    // either, the result is an error.
    const Case cases[] = {
        {"/x/data", "/home/ann", "/x/data/com.quorvane.vault", true},
        {std::nullopt, "/home/ann", "/home/ann/.local/share/com.quorvane.vault", true},
        {"", "/home/ann", "/home/ann/.local/share/com.quorvane.vault", true},
        {"relative/data", "/home/ann", "/home/ann/.local/share/com.quorvane.vault", true},
        {std::nullopt, std::nullopt, "unknown path", false},
        {"relative", "also-relative", "unknown path", false},
        {std::nullopt, "", "unknown path", false},
    };
    for (const Case& c : cases) {
        const auto dir = data_dir_for(c.xdg, c.home);
        // Stops the test on a mismatch, because the next line picks the value or the error by
        // c.ok.
        ASSERT_EQ(dir.ok(), c.ok) << c.expected;
        EXPECT_EQ(c.ok ? dir->string() : dir.error(), c.expected);
    }
}

TEST(DataDir, TakesAnotherFolderName) {
    const auto dir = data_dir_for("/x", std::nullopt, "com.quorvane.vault.tester");
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(dir->string(), "/x/com.quorvane.vault.tester");
}

}  // namespace
