/*
 * Checks that an unlock notices when the vault file changes while the key is being derived. The
 * tests hand unlock_current_file a callback that opens the stored bytes, counts its runs and can
 * save an item during the first. Two runs mean the changed file was opened afresh; one run means
 * an unchanged file costs a single derivation.
 */
#include "vault/base/steps.hpp"

#include "vault/items/items.hpp"
#include "vault/testing/vault_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qv::vault;
using qv::vault::testing::login;

class UnlockRace : public qv::vault::testing::UnlockedVaultTest {
protected:
    // The returned callback holds `calls` by reference, so the counter must outlive the unlock;
    // `while_deriving` may be empty.
    OpenStored open_counting(int& calls, std::function<void()> while_deriving = {}) {
        return [&calls, while_deriving](const qv::crypto::Bytes& bytes)
                   -> qv::Result<qv::crypto::Vault, qv::vault::Error> {
            ++calls;
            auto vault = qv::crypto::Vault::open_with_password(bytes, qv::crypto::as_bytes("pw"));
            // By now the given bytes are already opened, so this vault lacks what the save adds.
            // Saving on later calls too would change the file under each retry.
            if (calls == 1 && while_deriving) {
                while_deriving();
            }
            if (!vault) {
                return qv::fail(qv::vault::ErrorKind::WrongPassword);
            }
            return std::move(vault).value();
        };
    }
};

TEST_F(UnlockRace, ASaveWhileTheKeyIsDerivedIsKept) {
    const std::string before = add(login("before", "p"));
    std::string during;
    int calls = 0;
    // The vault is unlocked again (the user unlocks the same profile) while
    // a save to the still-unlocked copy rewrites the file.
    const auto count =
        unlock_current_file(env(), m_session, m_active, std::nullopt,
                            open_counting(calls, [&] { during = add(login("during", "p")); }));
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(calls, 2);
    // "before" plus "during"; the vault from the first call would give 1.
    EXPECT_EQ(count->item_count, 2u);
    EXPECT_EQ(stored(before).title, "before");
    EXPECT_EQ(stored(during).title, "during");
    // And a later change writes both back.
    const std::string after = add(login("after", "p"));
    auto on_disk = reopen();
    for (const auto& id : {before, during, after}) {
        EXPECT_TRUE(on_disk.get(id).ok()) << id;
    }
}

TEST_F(UnlockRace, AnUnchangedFileIsOpenedOnce) {
    add(login("one", "p"));
    int calls = 0;
    const auto count =
        unlock_current_file(env(), m_session, m_active, std::nullopt, open_counting(calls));
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(count->item_count, 1u);
    EXPECT_EQ(*active_vault_path(m_active), m_path);
}

}  // namespace
