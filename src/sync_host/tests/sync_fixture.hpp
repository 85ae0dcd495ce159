// What the sync tests share: a data folder of their own, vaults made with
// the cheapest key derivation, and a page that records the events it gets.
#pragma once

#include "support.hpp"
#include "sync_host/push.hpp"
#include "vault/base/session.hpp"

#include <quorvane/crypto/vault.hpp>
#include <quorvane/crypto/vault_file.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace qv::sync_host::testing {

using vault::testing::kCheapKdf;
using vault::testing::new_vault;
using vault::testing::open_vault;

// Entries under the names, each with a plaintext of its name and the stamp.
inline void put_all(crypto::Vault& vault, const std::vector<std::string>& names,
                    std::uint64_t stamp = 1000) {
    for (const auto& name : names) {
        ASSERT_TRUE(vault.put(name, crypto::as_bytes(name), stamp).ok()) << name;
    }
}

inline bool has_live(const crypto::VaultFile& file, std::string_view name) {
    for (const auto live : file.names()) {
        if (live == name) {
            return true;
        }
    }
    return false;
}

// The sync host's data folder and a handle whose page records the events.
class SyncDirTest : public SyncHostTest {
protected:
    void SetUp() override {
        SyncHostTest::SetUp();
        m_app.session = &m_session;
        m_app.send_event = [this](std::string_view event) {
            const std::lock_guard lock(m_events_mutex);
            m_events.emplace_back(event);
        };
    }
    std::filesystem::path vault_file() const { return m_data / kVaultFileName; }
    std::filesystem::path backup(int generation = 0) const {
        std::string name(kBackupFileName);
        if (generation > 0) {
            name += "." + std::to_string(generation);
        }
        return m_data / name;
    }

    // A vault of its own with entries of these names, written as the
    // default vault file; its bytes.
    crypto::Bytes seed_vault_file(const std::vector<std::string>& items = {"x"}) {
        crypto::Vault desk = new_vault();
        put_all(desk, items);
        const crypto::Bytes bytes = desk.to_bytes();
        spit(vault_file(), bytes);
        return bytes;
    }

    void push(const crypto::Bytes& bytes) { apply_phone_push(m_data, m_app, bytes); }

    static crypto::Bytes slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) {
            return {};
        }
        crypto::Bytes bytes(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    static void spit(const std::filesystem::path& path, const crypto::Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    crypto::VaultFile stored() const {
        auto parsed = crypto::VaultFile::parse(slurp(vault_file()));
        EXPECT_TRUE(parsed.ok());
        return std::move(parsed).value();
    }

    std::vector<std::string> events() {
        const std::lock_guard lock(m_events_mutex);
        return m_events;
    }

    std::string log_text() const {
        std::ifstream in(m_data / "sync-diagnostics.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The messages of the log's relay lines, in order.
    std::vector<std::string> relay_lines() const {
        std::vector<std::string> lines;
        for (const std::string& line : lines_of(log_text())) {
            const auto at = line.find("  [RELAY]  ");
            if (at != std::string::npos) {
                lines.push_back(line.substr(at + 11));
            }
        }
        return lines;
    }

    vault::Session m_session;
    AppHandle m_app;
    std::mutex m_events_mutex;
    std::vector<std::string> m_events;
};

}  // namespace qv::sync_host::testing
