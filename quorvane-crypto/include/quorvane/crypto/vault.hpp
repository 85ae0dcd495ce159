// The unlocked vault: the container together with the identity key pair and
// the vault key that open it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/crypto/vault_file.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

// Movable, not copyable; dropping it (or moving from it) wipes the identity
// secret and the vault key.
class Vault final {
public:
    // A new version-1 vault without entries and without a recovery wrap.
    static Result<Vault, VaultError> create(ByteView password, const KdfParams& params);
    // A wrong password or recovery key costs the key derivation and one look
    // at the file, however many entries the file says it holds; only an
    // opened vault takes room for them. The Bytes forms keep the file bytes
    // themselves, which the entries then stay in.
    static Result<Vault, VaultError> open_with_password(ByteView file_bytes, ByteView password);
    static Result<Vault, VaultError> open_with_password(Bytes&& file_bytes, ByteView password);
    static Result<Vault, VaultError> open_with_recovery_key(ByteView file_bytes,
                                                            const Key32& recovery_key);
    static Result<Vault, VaultError> open_with_recovery_key(Bytes&& file_bytes,
                                                            const Key32& recovery_key);
    // open_with_password in two halves that may run side by side, so that
    // a large file is checked and read while the key is derived: the
    // identity unwrapped with the password, which looks only at the fields
    // before the entries, and the vault made of it and the container that
    // VaultFile::parse read from the same bytes.
    static Result<IdentityKeyPair, VaultError> unwrap_with_password(ByteView file_bytes,
                                                                    ByteView password);
    static Result<Vault, VaultError> assemble(VaultFile container, IdentityKeyPair identity);

    Vault(Vault&&) noexcept = default;
    Vault& operator=(Vault&&) noexcept = default;
    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;
    ~Vault() = default;

    // Re-wraps the identity under a new password with a new salt; on failure
    // the vault is as it was.
    Result<void, VaultError> set_password(ByteView new_password, const KdfParams& params);
    // Replaces the recovery wrap; on failure the vault is as it was.
    Result<void, VaultError> set_recovery_key(const Key32& recovery_key);
    // Puts back a wrap taken from container().recovery_wrapped_identity() of
    // this same vault before a set_recovery_key, for a caller that could not
    // store the new one: the vault then opens with the previous recovery key
    // again (or with none, for nullopt).
    void restore_recovery_wrap(std::optional<Bytes>&& previous) noexcept;

    // The stamped write: switches the container to version 2 first. An
    // entry of the name that is there already is stamped above its own
    // stamp as well as at least `stamp` (VaultFile::stamp_after). True when
    // the entry of the name was live before.
    Result<bool, VaultError> put(std::string_view name, ByteView plaintext, std::uint64_t stamp);
    // Keeps the stamp of an existing entry (0 for a new one) and the version.
    // True when an entry of the name existed, live or not.
    Result<bool, VaultError> put_unstamped(std::string_view name, ByteView plaintext);
    // The plaintext of the name's entry when it is live; NotFound, or the
    // Crypto error of decryption.
    Result<Bytes, VaultError> get(std::string_view name) const;

    Bytes to_bytes() const { return m_container.to_bytes(); }
    bool write_to(const VaultFile::ByteSink& sink) const { return m_container.write_to(sink); }

    const VaultFile& container() const noexcept { return m_container; }
    // For the keyless operations: tombstone, remove, merge.
    VaultFile& container() noexcept { return m_container; }

private:
    friend class EntryReader;

    Vault(VaultFile container, IdentityKeyPair identity, Key32 vault_key) noexcept;

    // Checks the file, unwraps the identity with `unwrap`, builds the
    // container and opens the sealed vault key.
    using Unwrap = std::function<Result<IdentityKeyPair, VaultError>(const VaultFile::Header&)>;
    static Result<Vault, VaultError> open(Bytes&& file_bytes, const Unwrap& unwrap);
    static Result<IdentityKeyPair, VaultError> identity_from_password(
        const VaultFile::Header& header, ByteView password);
    Result<VaultFile::StoreOutcome, VaultError> store(std::string_view name, ByteView plaintext,
                                                      std::optional<std::uint64_t> stamp);

    VaultFile m_container;
    IdentityKeyPair m_identity;
    Key32 m_vault_key;
};

// Vault::get for a walk over many entries: the decryption is set up once for
// the whole walk. The reader borrows the vault, which must not change while
// the reader is in use.
class EntryReader final {
public:
    explicit EntryReader(const Vault& vault) : m_vault(vault), m_decryptor(vault.m_vault_key) {}

    // As Vault::get; the plaintext stays valid until the next get and is
    // wiped then, and when the reader is dropped.
    Result<ByteView, VaultError> get(std::string_view name);

private:
    const Vault& m_vault;
    ItemDecryptor m_decryptor;
};

}  // namespace qv::crypto
