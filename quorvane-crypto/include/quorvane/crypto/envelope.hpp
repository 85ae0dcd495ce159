// The authenticated envelope (AES-256-GCM) and the per-entry encryption.
//
// Envelope bytes: 0x01 0x01, a 12-byte nonce, the ciphertext, a 16-byte tag.
#pragma once

#include <cstddef>
#include <string_view>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/secret.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

inline constexpr std::size_t kEnvelopeHeaderSize = 2;
inline constexpr std::size_t kEnvelopeNonceSize = 12;
inline constexpr std::size_t kEnvelopeTagSize = 16;
// An envelope is its plaintext plus this many bytes.
inline constexpr std::size_t kEnvelopeOverhead =
    kEnvelopeHeaderSize + kEnvelopeNonceSize + kEnvelopeTagSize;

// Encrypt when encryption or the random generator fails.
Result<Bytes, CryptoError> aead_encrypt(const Key32& key, ByteView plaintext,
                                        ByteView associated_data);
// Malformed for a short envelope or a wrong header, Decrypt when
// authentication fails. Plaintext that failed authentication is wiped, never
// returned.
Result<Bytes, CryptoError> aead_decrypt(const Key32& key, ByteView envelope,
                                        ByteView associated_data);

// An entry's two byte strings as the vault file stores them.
struct ItemCiphertext {
    Bytes wrapped_key;  // the fresh item key under the vault key
    Bytes ciphertext;   // the plaintext under the item key, bound to the entry name
};

Result<ItemCiphertext, CryptoError> encrypt_item(const Key32& vault_key, ByteView plaintext,
                                                 std::string_view entry_name);
Result<Bytes, CryptoError> decrypt_item(const Key32& vault_key, ByteView wrapped_key,
                                        ByteView ciphertext, std::string_view entry_name);

// decrypt_item for many entries under one vault key in a row: the cipher
// contexts are made once and the vault key is set up once, so each entry
// costs only its own two decryptions. The plaintext goes into one buffer
// that is reused: it is wiped before it is written again, when decryption
// fails, and when the decryptor is dropped.
class ItemDecryptor final {
public:
    // Sets the key up in a cipher context of the decryptor's own.
    explicit ItemDecryptor(const Key32& vault_key);
    ~ItemDecryptor();
    ItemDecryptor(const ItemDecryptor&) = delete;
    ItemDecryptor& operator=(const ItemDecryptor&) = delete;

    // The plaintext, valid until the next call; the errors of decrypt_item.
    Result<ByteView, CryptoError> decrypt(ByteView wrapped_key, ByteView ciphertext,
                                          std::string_view entry_name);

private:
    struct Contexts;
    Contexts* m_contexts;
    Bytes m_plaintext;
};

}  // namespace qv::crypto
