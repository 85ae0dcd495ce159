/*
 * Checks where the data folder is placed and that it is created for its owner alone. The placement
 * cases set XDG_DATA_HOME and HOME through EnvVar, since data_folder() takes no arguments and its
 * answer follows the environment. The creation tests use a real folder under the temporary
 * directory and a path where the system allows none.
 */
#include "shell/core/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qv::shell {
namespace {

// Sets (or, with nullptr, clears) a variable for one test and puts it back.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string, since setenv or unsetenv may invalidate the pointer getenv
            // returned.
            m_old = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvVar() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    // Kept as a bare pointer, so the name must outlive this object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DataFolder, FollowsTheXdgRule) {
    const struct {
        const char* xdg;
        const char* home;
        std::optional<std::string> folder;
    } cases[] = {
        {"/data", "/home/u", "/data/com.quorvane.vault"},
        {"relative/data", "/home/u", "/home/u/.local/share/com.quorvane.vault"},
        {"", "/home/u", "/home/u/.local/share/com.quorvane.vault"},
        {nullptr, "/home/u", "/home/u/.local/share/com.quorvane.vault"},
        {nullptr, nullptr, std::nullopt},
        {"/data", nullptr, "/data/com.quorvane.vault"},
    };
    for (const auto& c : cases) {
        const EnvVar xdg("XDG_DATA_HOME", c.xdg);
        const EnvVar home("HOME", c.home);
        const auto folder = data_folder();
        EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.folder)
            << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(DataFolder, MadePrivateWithItsParents) {
    // The process id keeps simultaneous runs apart, and a leftover from an earlier process with
    // the same id is removed first.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qv-data-folder-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    const std::filesystem::path folder = root / "share" / "com.quorvane.vault";
    ASSERT_TRUE(ensure_private_folder(folder));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(ensure_private_folder(folder));  // already there
    std::filesystem::remove_all(root);
}

TEST(DataFolder, FailsWhereNoFolderCanBeMade) {
    // The kernel makes no directories under /proc, not even for root.
    EXPECT_FALSE(ensure_private_folder("/proc/self/no-such/com.quorvane.vault"));
}

}  // namespace
}  // namespace qv::shell
