// The sealed box: an ephemeral X25519 exchange with the recipient, HKDF of
// the shared secret, and an envelope of the value under the result.
#include "quorvane/crypto/sealedbox.hpp"

#include <algorithm>
#include <array>

#include "primitives.hpp"
#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/labels.hpp"
#include "quorvane/crypto/random.hpp"

namespace qv::crypto {
namespace {

constexpr std::uint8_t kSealedHeader[2] = {0x01, 0x02};
constexpr std::size_t kEphemeralOffset = sizeof(kSealedHeader);
// A box is the 2-byte header, the 32-byte ephemeral public key, then an envelope starting at
// offset 34.
constexpr std::size_t kSealedBodyOffset = kEphemeralOffset + std::tuple_size_v<PublicKey>;

}  // namespace

// Both public keys go into the HKDF info after the label, so the key belongs to this exact pair.
// Sealing and opening must pass them in the same order, or they derive different keys.
Result<Key32, CryptoError> derive_seal_key(const Key32& shared_secret,
                                           const PublicKey& ephemeral_public,
                                           const PublicKey& recipient_public) noexcept {
    std::array<std::uint8_t, kSealLabel.size() + 2 * std::tuple_size_v<PublicKey>> info{};
    auto out = std::copy(kSealLabel.begin(), kSealLabel.end(), info.begin());
    out = std::copy(ephemeral_public.begin(), ephemeral_public.end(), out);
    std::copy(recipient_public.begin(), recipient_public.end(), out);
    Key32 key;
    if (!detail::hkdf_sha256(shared_secret.bytes(), {}, info, key.bytes())) {
        return fail(CryptoError::Kdf);
    }
    return key;
}

Result<Bytes, CryptoError> seal_to(const IdentityKeyPair& recipient, const Key32& value) {
    // A new key pair for every box. Only its public half is stored, so the sender cannot reopen
    // the box from what is kept.
    const auto ephemeral = IdentityKeyPair::generate();
    if (!ephemeral) {
        return fail(CryptoError::Encrypt);
    }
    Key32 shared;
    // Only the recipient's public key is read in this function; the secret key is needed just for
    // opening.
    if (!detail::x25519(ephemeral->secret_key, recipient.public_key, shared)) {
        return fail(CryptoError::Encrypt);
    }
    const auto key = derive_seal_key(shared, ephemeral->public_key, recipient.public_key);
    if (!key) {
        return fail(CryptoError::Encrypt);
    }
    auto body = aead_encrypt(*key, value.bytes(), as_bytes(kSealedLabel));
    if (!body) {
        return fail(CryptoError::Encrypt);
    }
    Bytes box;
    box.reserve(kSealedBodyOffset + body->size());
    box.insert(box.end(), std::begin(kSealedHeader), std::end(kSealedHeader));
    box.insert(box.end(), ephemeral->public_key.begin(), ephemeral->public_key.end());
    box.insert(box.end(), body->begin(), body->end());
    return box;
}

Result<Key32, CryptoError> open_sealed(const IdentityKeyPair& recipient, ByteView box) {
    if (box.size() < kSealedBodyOffset || box[0] != kSealedHeader[0] ||
        box[1] != kSealedHeader[1]) {
        return fail(CryptoError::Malformed);
    }
    PublicKey ephemeral_public;
    std::copy_n(box.begin() + kEphemeralOffset, ephemeral_public.size(), ephemeral_public.begin());
    Key32 shared;
    if (!detail::x25519(recipient.secret_key, ephemeral_public, shared)) {
        // No shared secret with this point: nothing could have been sealed
        // to us with it.
        return fail(CryptoError::Decrypt);
    }
    // The recipient's public key comes from the pair, not the box. If it does not match the secret
    // key, the derived key differs and the envelope fails to open.
    const auto key = derive_seal_key(shared, ephemeral_public, recipient.public_key);
    if (!key) {
        return fail(CryptoError::Decrypt);
    }
    // The envelope makes its own length checks: a box of exactly 34 bytes leaves it empty, which
    // returns Malformed.
    auto value = aead_decrypt(*key, box.subspan(kSealedBodyOffset), as_bytes(kSealedLabel));
    if (!value) {
        return value.failure();
    }
    const WipeOnExit wipe_value(*value);
    return Key32::from_bytes(*value);
}

}  // namespace qv::crypto
