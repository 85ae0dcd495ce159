// The unlocked vault: the key chain from the password or the recovery key
// down to each entry.
#include "quorvane/crypto/vault.hpp"

#include <limits>
#include <memory>

#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/random.hpp"
#include "quorvane/crypto/sealedbox.hpp"

namespace qv::crypto {
namespace {

constexpr std::size_t kSaltSize = 16;

struct SaltedKek {
    Bytes salt;
    Key32 kek;
};

// A fresh salt and the password's kek over it: how a new vault and a new
// password both begin.
Result<SaltedKek, CryptoError> new_password_kek(ByteView password, const KdfParams& params) {
    SaltedKek out{Bytes(kSaltSize), Key32()};
    if (auto drawn = random_fill(out.salt); !drawn) {
        return std::move(drawn).failure();
    }
    auto kek = derive_kek(password, out.salt, params);
    if (!kek) {
        return kek.failure();
    }
    out.kek = std::move(*kek);
    return out;
}

}  // namespace

Vault::Vault(VaultFile container, IdentityKeyPair identity, Key32 vault_key) noexcept
    : m_container(std::move(container)),
      m_identity(std::move(identity)),
      m_vault_key(std::move(vault_key)) {}

Result<Vault, VaultError> Vault::create(ByteView password, const KdfParams& params) {
    // Every secret below lives in a type that wipes it on each way out.
    auto salted = new_password_kek(password, params);
    if (!salted) {
        return salted.failure();
    }
    auto identity = IdentityKeyPair::generate();
    if (!identity) {
        return identity.failure();
    }
    auto wrapped = wrap_identity(*identity, salted->kek);
    if (!wrapped) {
        return wrapped.failure();
    }
    auto vault_key = random_key32();
    if (!vault_key) {
        return vault_key.failure();
    }
    auto sealed = seal_to(*identity, *vault_key);
    if (!sealed) {
        return sealed.failure();
    }

    VaultFile file;
    file.m_format_version = 1;
    file.m_kdf_params = params;
    file.m_salt = std::move(salted->salt);
    file.m_identity_public = wrapped->public_key;
    file.m_wrapped_identity = std::move(wrapped->envelope);
    file.m_sealed_vault_key = std::move(*sealed);
    return Vault(std::move(file), std::move(*identity), std::move(*vault_key));
}

Result<Vault, VaultError> Vault::open(Bytes&& file_bytes, const Unwrap& unwrap) {
    // The whole file is checked first, but the container is built only once
    // the key has opened the identity: a wrong password or recovery key
    // costs the key derivation and one look at the bytes, whatever the file
    // holds.
    const auto header = VaultFile::inspect(file_bytes);
    if (!header) {
        return header.failure();
    }
    auto identity = unwrap(*header);
    if (!identity) {
        return identity.failure();
    }
    // The header's views stay valid: moving a vector keeps its storage.
    VaultFile container =
        VaultFile::build(std::make_shared<const Bytes>(std::move(file_bytes)), *header);
    auto vault_key = open_sealed(*identity, container.m_sealed_vault_key);
    if (!vault_key) {
        return vault_key.failure();
    }
    return Vault(std::move(container), std::move(*identity), std::move(*vault_key));
}

Result<Vault, VaultError> Vault::open_with_password(ByteView file_bytes, ByteView password) {
    return open_with_password(Bytes(file_bytes.begin(), file_bytes.end()), password);
}

Result<IdentityKeyPair, VaultError> Vault::identity_from_password(const VaultFile::Header& header,
                                                                  ByteView password) {
    const auto kek = derive_kek(password, header.salt, header.kdf_params);
    if (!kek) {
        return kek.failure();
    }
    // The public key is computed from the unwrapped secret and not compared
    // with the stored one: a sealed vault key made for any other key fails
    // to open.
    auto identity = unwrap_identity(header.wrapped_identity, *kek);
    if (!identity) {
        return identity.failure();
    }
    return std::move(*identity);
}

Result<Vault, VaultError> Vault::open_with_password(Bytes&& file_bytes, ByteView password) {
    return open(std::move(file_bytes), [password](const VaultFile::Header& header) {
        return identity_from_password(header, password);
    });
}

Result<IdentityKeyPair, VaultError> Vault::unwrap_with_password(ByteView file_bytes,
                                                                ByteView password) {
    const auto header = VaultFile::inspect_head(file_bytes);
    if (!header) {
        return header.failure();
    }
    return identity_from_password(*header, password);
}

Result<Vault, VaultError> Vault::assemble(VaultFile container, IdentityKeyPair identity) {
    auto vault_key = open_sealed(identity, container.m_sealed_vault_key);
    if (!vault_key) {
        return vault_key.failure();
    }
    return Vault(std::move(container), std::move(identity), std::move(*vault_key));
}

Result<Vault, VaultError> Vault::open_with_recovery_key(ByteView file_bytes,
                                                        const Key32& recovery_key) {
    return open_with_recovery_key(Bytes(file_bytes.begin(), file_bytes.end()), recovery_key);
}

Result<Vault, VaultError> Vault::open_with_recovery_key(Bytes&& file_bytes,
                                                        const Key32& recovery_key) {
    return open(
        std::move(file_bytes),
        [&recovery_key](const VaultFile::Header& header) -> Result<IdentityKeyPair, VaultError> {
            if (!header.recovery_wrapped_identity) {
                return fail(CryptoError::Decrypt);
            }
            const auto kek = derive_recovery_kek(recovery_key);
            if (!kek) {
                return kek.failure();
            }
            auto identity = unwrap_identity(*header.recovery_wrapped_identity, *kek);
            if (!identity) {
                return identity.failure();
            }
            return std::move(*identity);
        });
}

Result<void, VaultError> Vault::set_password(ByteView new_password, const KdfParams& params) {
    auto salted = new_password_kek(new_password, params);
    if (!salted) {
        return salted.failure();
    }
    auto wrapped = wrap_identity(m_identity, salted->kek);
    if (!wrapped) {
        return wrapped.failure();
    }
    // Only now, with every step done, does the vault change.
    m_container.m_kdf_params = params;
    m_container.m_salt = std::move(salted->salt);
    m_container.m_wrapped_identity = std::move(wrapped->envelope);
    m_container.m_identity_public = wrapped->public_key;
    return {};
}

Result<void, VaultError> Vault::set_recovery_key(const Key32& recovery_key) {
    const auto kek = derive_recovery_kek(recovery_key);
    if (!kek) {
        return kek.failure();
    }
    auto wrapped = wrap_identity(m_identity, *kek);
    if (!wrapped) {
        return wrapped.failure();
    }
    m_container.m_recovery_wrapped_identity = std::move(wrapped->envelope);
    return {};
}

void Vault::restore_recovery_wrap(std::optional<Bytes>&& previous) noexcept {
    m_container.m_recovery_wrapped_identity = std::move(previous);
}

Result<VaultFile::StoreOutcome, VaultError> Vault::store(std::string_view name, ByteView plaintext,
                                                         std::optional<std::uint64_t> stamp) {
    // A name or ciphertext wider than its length field would be written
    // wrapped, and the file would never read again: refuse it here.
    constexpr std::size_t kMaxPlaintext =
        std::numeric_limits<std::uint32_t>::max() - kEnvelopeOverhead;
    if (!VaultFile::storable_name(name) || plaintext.size() > kMaxPlaintext) {
        return fail(CryptoError::Encrypt);
    }
    auto sealed = encrypt_item(m_vault_key, plaintext, name);
    if (!sealed) {
        return sealed.failure();
    }
    return m_container.store(name, std::move(sealed->wrapped_key), std::move(sealed->ciphertext),
                             stamp);
}

Result<bool, VaultError> Vault::put(std::string_view name, ByteView plaintext,
                                    std::uint64_t stamp) {
    // The switch comes first and stays even when the write fails.
    m_container.m_format_version = 2;
    const auto outcome = store(name, plaintext, stamp);
    if (!outcome) {
        return outcome.failure();
    }
    return *outcome == VaultFile::StoreOutcome::ReplacedLive;
}

Result<bool, VaultError> Vault::put_unstamped(std::string_view name, ByteView plaintext) {
    const auto outcome = store(name, plaintext, std::nullopt);
    if (!outcome) {
        return outcome.failure();
    }
    return *outcome != VaultFile::StoreOutcome::Appended;
}

Result<Bytes, VaultError> Vault::get(std::string_view name) const {
    const auto entry = m_container.first_live_of(name);
    if (!entry) {
        return fail(VaultError(VaultErrorKind::NotFound));
    }
    auto plaintext = decrypt_item(m_vault_key, entry->wrapped_key, entry->ciphertext, name);
    if (!plaintext) {
        return plaintext.failure();
    }
    return std::move(*plaintext);
}

Result<ByteView, VaultError> EntryReader::get(std::string_view name) {
    const auto entry = m_vault.m_container.first_live_of(name);
    if (!entry) {
        return fail(VaultError(VaultErrorKind::NotFound));
    }
    auto plaintext = m_decryptor.decrypt(entry->wrapped_key, entry->ciphertext, name);
    if (!plaintext) {
        return plaintext.failure();
    }
    return *plaintext;
}

}  // namespace qv::crypto
