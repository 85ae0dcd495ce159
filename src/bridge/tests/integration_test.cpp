#include "bridge/integration.hpp"

#include "vault/testing/support.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qv::bridge;

class Integration : public qv::vault::testing::DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        m_places.resource_dir = m_root / "app";
        m_places.home = m_root / "home";
        fs::create_directories(m_places.resource_dir / "resources");
        fs::create_directories(*m_places.home);
    }

    fs::path host() const { return m_places.resource_dir / "resources" / "quorvane-vault-host"; }
    void install_host() const { spit(host(), "#!/bin/sh\n"); }

    static unsigned mode_of(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    }

    std::vector<fs::path> browser_files() const {
        const fs::path config = *m_places.home / ".config";
        return {config / "google-chrome/NativeMessagingHosts/com.quorvane.vault.json",
                config / "microsoft-edge/NativeMessagingHosts/com.quorvane.vault.json",
                config / "BraveSoftware/Brave-Browser/NativeMessagingHosts/com.quorvane.vault.json",
                config / "chromium/NativeMessagingHosts/com.quorvane.vault.json",
                *m_places.home / ".mozilla/native-messaging-hosts/com.quorvane.vault.json"};
    }

    HostPlaces m_places;
    BridgeState m_state;
};

TEST_F(Integration, TheFlagIsOffOnlyForAZeroBetweenWhiteSpace) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no file
        bool on;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, true},
        {"the digit 0", "0", false},
        {"0 and CR LF", "0\r\n", false},
        {"0 between blanks", " 0 ", false},
        {"0 between no-break spaces", "\u00a00\u00a0", false},
        {"1", "1", true},
        {"empty", "", true},
        {"00", "00", true},
        {"false", "false", true},
        {"no", "no", true},
        {"a byte-order mark before 0", "\ufeff0", true},
        {"not UTF-8",
         "\xff"
         "0",
         true},
    };
    const auto env = this->env();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_data);
        if (c.content) {
            fs::create_directories(m_data);
            spit(m_data / "browser-integration.on", *c.content);
        }
        EXPECT_EQ(read_integration_flag(env), c.on);
    }
    // A folder in the file's place cannot be read as one: on.
    fs::remove_all(m_data);
    fs::create_directories(m_data / "browser-integration.on");
    EXPECT_TRUE(read_integration_flag(env));
}

TEST(Manifests, HaveTheirExactBytes) {
    EXPECT_EQ(
        chromium_manifest("/opt/qv/resources/quorvane-vault-host",
                          {"aaaabbbbccccddddeeeeffffgggghhhh", "iiiijjjjkkkkllllmmmmnnnnoooopppp"}),
        "{\n"
        "  \"allowed_origins\": [\n"
        "    \"chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/\",\n"
        "    \"chrome-extension://iiiijjjjkkkkllllmmmmnnnnoooopppp/\"\n"
        "  ],\n"
        "  \"description\": \"Quorvane Vault native messaging host\",\n"
        "  \"name\": \"com.quorvane.vault\",\n"
        "  \"path\": \"/opt/qv/resources/quorvane-vault-host\",\n"
        "  \"type\": \"stdio\"\n"
        "}");
    EXPECT_EQ(firefox_manifest("/a \"b\"\\c", "addon@example.invalid"),
              "{\n"
              "  \"allowed_extensions\": [\n"
              "    \"addon@example.invalid\"\n"
              "  ],\n"
              "  \"description\": \"Quorvane Vault native messaging host\",\n"
              "  \"name\": \"com.quorvane.vault\",\n"
              "  \"path\": \"/a \\\"b\\\"\\\\c\",\n"
              "  \"type\": \"stdio\"\n"
              "}");
    // A path that is not UTF-8 is still written, as text.
    EXPECT_NE(chromium_manifest("/opt/\xff/host", {}).find("/opt/\xef\xbf\xbd/host"),
              std::string::npos);
}

TEST(Manifests, TheBuiltInIdsHaveTheirForm) {
    ASSERT_EQ(chromium_extension_ids().size(), 2u);
    for (const std::string& id : chromium_extension_ids()) {
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("abcdefghijklmnop"), std::string::npos) << id;
    }
    EXPECT_EQ(firefox_addon_id().size(), 31u);
    EXPECT_NE(firefox_addon_id().find('@'), std::string_view::npos);
}

TEST_F(Integration, SwitchingOnWritesTheManifestsAndEveryBrowsersCopy) {
    install_host();
    bridge_set_enabled(env(), m_places, m_state, true);
    EXPECT_TRUE(bridge_status(m_state));
    EXPECT_EQ(slurp(m_data / "browser-integration.on"), "1");

    const std::string chromium = slurp(m_data / "com.quorvane.vault.json");
    const std::string firefox = slurp(m_data / "com.quorvane.vault.firefox.json");
    EXPECT_EQ(chromium, chromium_manifest(host().string(), chromium_extension_ids()));
    EXPECT_EQ(firefox, firefox_manifest(host().string(), firefox_addon_id()));
    const auto files = browser_files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(slurp(files[i]), i + 1 < files.size() ? chromium : firefox) << files[i];
    }
    EXPECT_EQ(mode_of(m_data), 0700u);
    for (const char* name :
         {"browser-integration.on", "com.quorvane.vault.json", "com.quorvane.vault.firefox.json"}) {
        EXPECT_EQ(mode_of(m_data / name), 0600u) << name;
    }

    // Switching off keeps the data folder's manifests and removes the copies.
    bridge_set_enabled(env(), m_places, m_state, false);
    EXPECT_FALSE(bridge_status(m_state));
    EXPECT_EQ(slurp(m_data / "browser-integration.on"), "0");
    EXPECT_EQ(slurp(m_data / "com.quorvane.vault.json"), chromium);
    for (const auto& file : files) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }

    // And on again: the same bytes.
    bridge_set_enabled(env(), m_places, m_state, true);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(slurp(files[i]), i + 1 < files.size() ? chromium : firefox) << files[i];
    }
}

TEST_F(Integration, AManifestIsWrittenOnlyWhenItsBytesChange) {
    install_host();
    register_native_host(env(), m_places);
    std::vector<fs::path> files = browser_files();
    files.push_back(m_data / "com.quorvane.vault.json");
    files.push_back(m_data / "com.quorvane.vault.firefox.json");
    std::vector<std::string> bytes;
    for (const auto& file : files) {
        bytes.push_back(slurp(file));
    }
    const auto inode = [](const fs::path& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        return st.st_ino;
    };

    // What each file holds before the next start, and whether that start
    // replaces it (a new file, so a new inode) or leaves it.
    const struct {
        const char* name;
        std::optional<std::string> content;  // nothing: as registered
        bool replaced;
    } cases[] = {
        {"the same bytes", std::nullopt, false},
        {"another host path", "{\n  \"path\": \"/old/place\"\n}", true},
        {"its bytes and more", "", true},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (c.content) {
                spit(files[i], std::string_view(c.name) == "its bytes and more" ? bytes[i] + "\n"
                                                                                : *c.content);
            }
        }
        std::vector<ino_t> before;
        for (const auto& file : files) {
            before.push_back(inode(file));
        }
        register_native_host(env(), m_places);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(slurp(files[i]), bytes[i]) << files[i];
            EXPECT_EQ(inode(files[i]) != before[i], c.replaced) << files[i];
        }
    }
}

TEST_F(Integration, WithoutTheHostProgramOnlyTheFlagIsWritten) {
    bridge_set_enabled(env(), m_places, m_state, true);
    EXPECT_EQ(slurp(m_data / "browser-integration.on"), "1");
    EXPECT_FALSE(fs::exists(m_data / "com.quorvane.vault.json"));
    EXPECT_FALSE(fs::exists(m_data / "com.quorvane.vault.firefox.json"));
    for (const auto& file : browser_files()) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    // Nothing registered: switching off still writes the flag.
    bridge_set_enabled(env(), m_places, m_state, false);
    EXPECT_EQ(slurp(m_data / "browser-integration.on"), "0");
}

TEST_F(Integration, AManifestThatCannotBeWrittenSkipsOnlyItsOwnBrowsers) {
    install_host();
    fs::create_directories(m_data / "com.quorvane.vault.json");  // a folder in its place
    register_native_host(env(), m_places);
    const auto files = browser_files();
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        EXPECT_FALSE(fs::exists(files[i])) << files[i];
    }
    EXPECT_EQ(slurp(files.back()), slurp(m_data / "com.quorvane.vault.firefox.json"));
}

TEST_F(Integration, TheConfigurationFolderIsHonoured) {
    m_places.config_home = m_root / "xdg";
    const auto files = browser_manifest_files(m_places);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].path,
              m_root / "xdg/google-chrome/NativeMessagingHosts/com.quorvane.vault.json");
    EXPECT_EQ(files[4].path,
              m_root / "home/.mozilla/native-messaging-hosts/com.quorvane.vault.json");
    EXPECT_TRUE(files[4].firefox);
    EXPECT_TRUE(browser_manifest_files(HostPlaces{}).empty());
}

}  // namespace
