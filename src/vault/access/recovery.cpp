#include "vault/access/recovery.hpp"

#include "vault/access/base32.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/random.hpp>
#include <quorvane/crypto/secret.hpp>

#include <mutex>

namespace qv::vault {

namespace {

constexpr std::size_t kGroupSize = 4;

struct OpenedVault {
    crypto::Vault vault;
    std::filesystem::path path;
    KnownVersion version;
};

// Steps shared by the two commands that unlock with the key: decode the text
// before anything else (a malformed text never reaches the file system),
// read the file, open it.
Result<OpenedVault, Error> open_with_recovery_text(const Env& env, const Profile& profile,
                                                   std::string_view text) {
    const auto key = decode_recovery_key(text);
    if (!key) {
        return fail(ErrorKind::MalformedRecoveryKey);
    }
    auto stored = read_profile_vault(env, profile);
    if (!stored) {
        return stored.failure();
    }
    auto vault = crypto::Vault::open_with_recovery_key(stored->bytes, *key);
    if (!vault) {
        return fail(ErrorKind::WrongRecoveryKey);
    }
    return OpenedVault{std::move(vault).value(), std::move(stored->path), stored->version};
}

// Cuts the base32 text into consecutive pieces of four joined by "-".
std::string recovery_key_groups(std::string_view text) {
    std::string grouped;
    grouped.reserve(text.size() + text.size() / kGroupSize);
    for (std::size_t i = 0; i < text.size(); i += kGroupSize) {
        if (i > 0) {
            grouped += '-';
        }
        grouped += text.substr(i, kGroupSize);
    }
    return grouped;
}

}  // namespace

std::string encode_recovery_key(const crypto::Key32& key) {
    std::string plain = base32_encode(key.bytes());
    std::string grouped = recovery_key_groups(plain);
    crypto::secure_wipe(plain);
    return grouped;
}

std::optional<crypto::Key32> decode_recovery_key(std::string_view text) {
    // Every non-ASCII character is refused, so going byte by byte gives the
    // same answer as going character by character.
    auto bytes = base32_decode(text, "\t\n\r -");
    if (!bytes) {
        return std::nullopt;
    }
    const crypto::WipeOnExit wipe(*bytes);
    if (bytes->size() < crypto::Key32::kSize) {
        return std::nullopt;
    }
    return crypto::Key32(
        std::span<const std::uint8_t, crypto::Key32::kSize>(bytes->data(), crypto::Key32::kSize));
}

Result<records::ItemCount, Error> unlock_with_recovery(const Env& env, Session& session,
                                                       ActivePath& active, const Profile& profile,
                                                       const std::string& recovery_key) {
    const auto key = decode_recovery_key(recovery_key);
    if (!key) {
        return fail(ErrorKind::MalformedRecoveryKey);
    }
    return unlock_current_file(
        env, session, active, profile, [&](crypto::Bytes&& bytes) -> Result<crypto::Vault, Error> {
            auto vault = crypto::Vault::open_with_recovery_key(std::move(bytes), *key);
            if (!vault) {
                return fail(ErrorKind::WrongRecoveryKey);
            }
            return std::move(vault).value();
        });
}

Result<bool, Error> check_recovery_key(const Env& env, const Profile& profile,
                                       const std::string& recovery_key) {
    const auto key = decode_recovery_key(recovery_key);
    if (!key) {
        return false;
    }
    const auto stored = read_profile_vault(env, profile);
    if (!stored) {
        return stored.failure();
    }
    // The opened vault is dropped at once, wiping its keys.
    return crypto::Vault::open_with_recovery_key(stored->bytes, *key).ok();
}

Result<records::ItemCount, Error> reset_with_recovery(const Env& env, Session& session,
                                                      ActivePath& active, const Profile& profile,
                                                      const std::string& recovery_key,
                                                      const std::string& new_password) {
    auto opened = open_with_recovery_text(env, profile, recovery_key);
    if (!opened) {
        return opened.failure();
    }
    // The new password is set within the locked write of the file, after what
    // another copy saved since the read has been taken in. The recovery wrap
    // stays as it was: the same key keeps working.
    bool must_lock = false;
    auto saved =
        save_vault_change(opened->path, opened->vault, opened->version, must_lock, env.clock(),
                          [&](crypto::Vault& vault) -> Result<void, Error> {
                              if (!vault.set_password(crypto::as_bytes(new_password), env.kdf())) {
                                  return fail(ErrorKind::PasswordResetFailed);
                              }
                              return {};
                          });
    if (!saved) {
        return std::move(saved).failure();
    }
    return unlock_into(session, active, std::move(opened->vault), std::move(opened->path),
                       opened->version);
}

Result<std::string, Error> regenerate_recovery_key(const Env& env, Session& session,
                                                   ActivePath& active) {
    auto held = session.hold();
    if (!held.vault()) {
        return fail(ErrorKind::Locked);
    }
    const auto key = crypto::random_key32();
    if (!key) {
        return fail(ErrorKind::KitRegenerationFailed);
    }
    // ActivePath is taken while Session is held: the permitted order.
    const auto path = active_vault_path(active);
    if (!path) {
        return path.failure();
    }
    // A new wrap that never reaches the file is taken back with the rest of
    // the change: otherwise the next save of any command would store a
    // recovery key nobody was ever shown.
    auto saved = save_session_change(held, *path, env.clock(),
                                     [&](crypto::Vault& vault) -> Result<void, Error> {
                                         if (!vault.set_recovery_key(*key)) {
                                             return fail(ErrorKind::KitRegenerationFailed);
                                         }
                                         return {};
                                     });
    if (!saved) {
        return std::move(saved).failure();
    }
    return encode_recovery_key(*key);
}

}  // namespace qv::vault
