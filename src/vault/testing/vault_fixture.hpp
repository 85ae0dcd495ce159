// An unlocked vault in a Session, saved to a file in a fresh data folder,
// for the tests of the commands that read and change items.
#pragma once

#include "vault/base/session.hpp"
#include "vault/base/steps.hpp"
#include "vault/items/items.hpp"
#include "vault/testing/oracles.hpp"
#include "vault/testing/support.hpp"

#include <quorvane/crypto/vault.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qv::vault::testing {

inline records::ItemRecord login(std::string title, std::string password = "",
                                 std::string url = "") {
    records::ItemRecord record;
    record.kind = records::ItemKind::login;
    record.title = std::move(title);
    record.password = std::move(password);
    record.url = std::move(url);
    return record;
}

class UnlockedVaultTest : public DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        m_path = m_data / "default.quorvane-vault";
        set_unlocked(m_session, m_active, new_vault(), m_path);
    }

    crypto::Vault& vault() { return *m_session.hold().vault(); }

    // Saves through the command, as the item editor does; the new id.
    std::string add(records::ItemRecord record) {
        auto id = save_item(env(), m_session, m_active, std::nullopt, std::move(record));
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : std::string();
    }

    records::ItemRecord stored(const std::string& id) {
        auto record = read_item(vault(), id);
        EXPECT_TRUE(record.ok()) << id;
        return record.ok() ? std::move(record).value() : records::ItemRecord{};
    }

    // The first entry of the name, tombstones included; valid until the next
    // call.
    const crypto::VaultEntry* entry(std::string_view name) {
        m_entries = vault().container().entries();
        for (const auto& e : m_entries) {
            if (e.entry_name == name) {
                return &e;
            }
        }
        return nullptr;
    }

    std::uint64_t stamp_of(std::string_view name) {
        const auto* e = entry(name);
        EXPECT_NE(e, nullptr) << name;
        return e ? e->stamp : 0;
    }

    // The vault as the file on disk holds it.
    crypto::Vault reopen() {
        const std::string bytes = slurp(m_path);
        auto vault =
            crypto::Vault::open_with_password(crypto::as_bytes(bytes), crypto::as_bytes("pw"));
        EXPECT_TRUE(vault.ok());
        return std::move(vault).value();
    }

    // Damages the ciphertext of the entry, so that it no longer decrypts.
    void make_undecryptable(std::string_view name) {
        const auto* e = entry(name);
        ASSERT_NE(e, nullptr);
        const crypto::Bytes ciphertext = e->ciphertext;
        crypto::Bytes bytes = vault().to_bytes();
        const auto at =
            std::search(bytes.begin(), bytes.end(), ciphertext.begin(), ciphertext.end());
        ASSERT_NE(at, bytes.end());
        at[static_cast<std::ptrdiff_t>(ciphertext.size() / 2)] ^= 0x01;
        auto damaged = crypto::Vault::open_with_password(bytes, crypto::as_bytes("pw"));
        ASSERT_TRUE(damaged.ok());
        m_session.hold().vault() = std::move(damaged).value();
    }

    // Stores text that decrypts but is no item record.
    void put_raw(std::string_view name, std::string_view plaintext) {
        ASSERT_TRUE(vault().put(name, crypto::as_bytes(plaintext), 1).ok());
    }

    Session m_session;
    ActivePath m_active;
    std::vector<crypto::VaultEntry> m_entries;
    std::filesystem::path m_path;
};

}  // namespace qv::vault::testing
