/*
 * Checks that the unlocked vault and the path of its file change as a pair: unlocking fills both,
 * locking empties both, and a second unlock swaps both. The tests drive set_unlocked and
 * lock_vault on local objects, and the paths are mere values to compare.
 */
#include "vault/base/session.hpp"

#include "vault/testing/support.hpp"

namespace {

using namespace qv::vault;
using qv::vault::testing::new_vault;

TEST(Session, UnlockingFillsThePairAndLockingEmptiesIt) {
    Session session;
    ActivePath active;
    EXPECT_FALSE(is_unlocked(session));
    const auto none = active_vault_path(active);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Vault is locked.");

    set_unlocked(session, active, new_vault(), "/data/default.quorvane-vault");
    EXPECT_TRUE(is_unlocked(session));
    const auto path = active_vault_path(active);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, "/data/default.quorvane-vault");

    lock_vault(session, active);
    EXPECT_FALSE(is_unlocked(session));
    EXPECT_FALSE(active_vault_path(active).ok());
    lock_vault(session, active);  // locking a locked vault changes nothing
    EXPECT_FALSE(is_unlocked(session));
}

TEST(Session, UnlockingAnotherProfileReplacesThePair) {
    Session session;
    ActivePath active;
    set_unlocked(session, active, new_vault(), "/data/default.quorvane-vault");
    auto second = new_vault();
    // Read before the move below, which gives the vault away. The identity tells the two vaults
    // apart, so a session that kept the first one would show here.
    const auto second_identity = second.container().identity_public();
    set_unlocked(session, active, std::move(second), "/data/profile-kid.quorvane-vault");

    EXPECT_EQ(session.hold().vault()->container().identity_public(), second_identity);
    EXPECT_EQ(*active_vault_path(active), "/data/profile-kid.quorvane-vault");
}

}  // namespace
