#include "vault/access/lifecycle.hpp"

#include "platform/files.hpp"
#include "vault/access/recovery.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/random.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace qv::vault {

namespace {

// From this size on, checking and reading the entries costs a sizeable part
// of the key derivation, and is worth a thread of its own.
constexpr std::size_t kSideBySideFrom = std::size_t{1} << 20;

// How much of a large file is read ahead of the rest: the fields the key
// is derived from (salt, costs and wrapped identity) lie well within it.
constexpr std::size_t kStartBytes = 64 * 1024;

// The key derivation of a large vault, started from the start of its file
// before the whole file is read, so that reading, checking and deriving all
// run in about the time of the derivation. What it gives is used only for a
// file that begins with the very bytes it was started from.
class EarlyDerivation final {
public:
    EarlyDerivation(const Env& env, const Profile& profile, crypto::ByteView password) {
        const auto path = vault_path(env, profile);
        if (!path) {
            return;
        }
        auto start = platform::read_regular_file_start(*path, kStartBytes, kMaxVaultFileBytes);
        if (!start || start->size < kSideBySideFrom) {
            return;
        }
        m_start = std::move(start->bytes);
        try {
            m_derivation = std::jthread([this, password] {
                m_identity = crypto::Vault::unwrap_with_password(m_start, password);
            });
        } catch (const std::system_error&) {
            // Without a thread, the whole file is opened as it comes.
        }
    }
    EarlyDerivation(const EarlyDerivation&) = delete;
    EarlyDerivation& operator=(const EarlyDerivation&) = delete;

    bool started() const noexcept { return m_derivation.joinable(); }

    // Whether `file` begins with the bytes the derivation was started from
    // (then, whatever it gives, open_with_password on `file` would give too).
    bool started_from(crypto::ByteView file) const noexcept {
        return started() && file.size() >= m_start.size() &&
               std::equal(m_start.begin(), m_start.end(), file.begin());
    }

    // Waits for the derivation; its answer can be taken once. Nothing when
    // the start read was too short to hold the fields it needs and the
    // answer says only that.
    std::optional<Result<crypto::IdentityKeyPair, crypto::VaultError>> take(crypto::ByteView file) {
        m_derivation.join();
        std::optional<Result<crypto::IdentityKeyPair, crypto::VaultError>> identity;
        identity.swap(m_identity);
        const bool cut_short = m_start.size() < file.size() && !*identity &&
                               identity->error().kind == crypto::VaultErrorKind::Corrupt;
        if (cut_short) {
            identity.reset();
        }
        return identity;
    }

private:
    crypto::Bytes m_start;
    std::optional<Result<crypto::IdentityKeyPair, crypto::VaultError>> m_identity;
    // Last, so that it is joined before what it writes to goes.
    std::jthread m_derivation;
};

// The key is derived on a second thread while this one checks and reads the
// entries, so that a large vault opens in about the time of the derivation.
// Every check is the one open_with_password makes; only their order in time
// differs, and a file that fails them fails as it would there.
Result<crypto::Vault, crypto::VaultError> open_with_password(crypto::Bytes&& bytes,
                                                             std::string_view password,
                                                             EarlyDerivation& early) {
    const crypto::ByteView pw = crypto::as_bytes(password);
    // Parsing keeps the storage the view lies in (in the container, or in
    // `bytes` when it fails), and both outlive every thread, which is
    // joined before them.
    const crypto::ByteView view(bytes);
    if (early.started_from(view)) {
        auto container = crypto::VaultFile::parse(std::move(bytes));
        auto identity = early.take(view);
        if (!container) {
            return container.failure();
        }
        if (!identity) {
            identity = crypto::Vault::unwrap_with_password(view, pw);
        }
        if (!*identity) {
            return identity->failure();
        }
        return crypto::Vault::assemble(std::move(container).value(), std::move(*identity).value());
    }
    if (bytes.size() < kSideBySideFrom) {
        return crypto::Vault::open_with_password(std::move(bytes), pw);
    }
    std::optional<Result<crypto::IdentityKeyPair, crypto::VaultError>> identity;
    std::optional<Result<crypto::VaultFile, crypto::VaultError>> container;
    {
        std::jthread derivation;
        try {
            derivation = std::jthread([&identity, view, pw] {
                identity = crypto::Vault::unwrap_with_password(view, pw);
            });
        } catch (const std::system_error&) {
            return crypto::Vault::open_with_password(std::move(bytes), pw);
        }
        container = crypto::VaultFile::parse(std::move(bytes));
    }
    if (!*container) {
        return container->failure();
    }
    if (!*identity) {
        return identity->failure();
    }
    return crypto::Vault::assemble(std::move(*container).value(), std::move(*identity).value());
}

}  // namespace

Result<records::VaultStatus, Error> vault_status(const Env& env, const Profile& profile) {
    const auto path = vault_path(env, profile);
    if (!path) {
        return path.failure();
    }
    return records::VaultStatus{platform::path_exists(*path)};
}

Result<records::CreatedVault, Error> create_vault(const Env& env, Session& session,
                                                  ActivePath& active, const Profile& profile,
                                                  const std::string& password) {
    auto path = vault_path(env, profile);
    if (!path) {
        return path.failure();
    }
    if (platform::path_exists(*path)) {
        return fail(ErrorKind::VaultExists);
    }
    // The password derivation runs before any lock is taken, so the vault
    // unlocked until now stays usable by the bridge and the phone sync.
    auto vault = crypto::Vault::create(crypto::as_bytes(password), env.kdf());
    if (!vault) {
        return fail(ErrorKind::CreateFailed);
    }
    const auto recovery_key = crypto::random_key32();
    if (!recovery_key || !vault->set_recovery_key(*recovery_key)) {
        return fail(ErrorKind::RecoverySetupFailed);
    }
    // Put in place only where nothing is yet: of two creations at once, the
    // second answers that a vault exists instead of replacing the first.
    KnownVersion written;
    if (auto saved = create_vault_file(*path, *vault, written); !saved) {
        return std::move(saved).failure();
    }
    records::CreatedVault created;
    created.recovery_key = encode_recovery_key(*recovery_key);
    created.item_count =
        unlock_into(session, active, std::move(vault).value(), std::move(path).value(), written)
            .item_count;
    return created;
}

Result<records::ItemCount, Error> unlock_vault(const Env& env, Session& session, ActivePath& active,
                                               const Profile& profile,
                                               const std::string& password) {
    // Joined, at the latest, when this returns: a file that could not be
    // read whole answers only once the derivation is done.
    EarlyDerivation early(env, profile, crypto::as_bytes(password));
    return unlock_current_file(
        env, session, active, profile, [&](crypto::Bytes&& bytes) -> Result<crypto::Vault, Error> {
            auto vault = open_with_password(std::move(bytes), password, early);
            if (!vault) {
                return fail(ErrorKind::WrongPassword);
            }
            return std::move(vault).value();
        });
}

Result<void, Error> reset_vault(const Env& env, Session& session, ActivePath& active,
                                const Profile& profile) {
    const auto path = vault_path(env, profile);
    if (!path) {
        return path.failure();
    }
    // Whatever profile was unlocked: a reset always ends with no vault open.
    // The file goes while Session is held, so that no save by the bridge
    // between the deletion and the lock can write the vault back.
    std::optional<crypto::Vault> dropped;
    {
        auto held = session.hold();
        if (auto removed = remove_vault_file(*path); !removed) {
            return removed;
        }
        dropped = lock_vault(held, active);
    }
    return {};
}

Result<records::ItemCount, Error> dev_unlock(const Env&, Session&, ActivePath&) {
    return fail(ErrorKind::DevUnlockDisabled);
}

}  // namespace qv::vault
