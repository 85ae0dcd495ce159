// AES-256-GCM envelopes and the per-entry encryption built on them.
#include "quorvane/crypto/envelope.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "quorvane/crypto/labels.hpp"
#include "quorvane/crypto/random.hpp"

namespace qv::crypto {
namespace {

constexpr std::uint8_t kEnvelopeHeader[ENVELOPE_HEADER_SIZE] = {0x01, 0x01};
constexpr std::size_t kBodyOffset = ENVELOPE_HEADER_SIZE + ENVELOPE_NONCE_SIZE;

struct CipherCtxFree {
    // Freeing also cleanses the expanded key.
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The EVP update calls take int lengths: feed them in pieces that fit. A null
// `out` feeds associated data.
bool update(EVP_CIPHER_CTX* ctx, bool encrypt, ByteView in, std::uint8_t* out) {
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < in.size()) {
        const std::size_t piece = std::min(kPiece, in.size() - done);
        int written = 0;
        std::uint8_t* dest = out != nullptr ? out + done : nullptr;
        const int rc =
            encrypt
                ? EVP_EncryptUpdate(ctx, dest, &written, in.data() + done, static_cast<int>(piece))
                : EVP_DecryptUpdate(ctx, dest, &written, in.data() + done, static_cast<int>(piece));
        if (rc != 1 || (out != nullptr && static_cast<std::size_t>(written) != piece)) {
            return false;
        }
        done += piece;
    }
    return true;
}

// A cipher context set up for AES-256-GCM with a 12-byte nonce.
CipherCtx start(bool encrypt, const Key32& key, const std::uint8_t* nonce) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        return ctx;
    }
    const int rc =
        encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce)
                : EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce);
    if (rc != 1) {
        ctx.reset();
    }
    return ctx;
}

}  // namespace

Result<Bytes, CryptoError> aead_encrypt(const Key32& key, ByteView plaintext,
                                        ByteView associated_data) {
    Bytes envelope(ENVELOPE_OVERHEAD + plaintext.size());
    std::copy(std::begin(kEnvelopeHeader), std::end(kEnvelopeHeader), envelope.begin());
    std::uint8_t* const nonce = envelope.data() + ENVELOPE_HEADER_SIZE;
    if (!random_fill({nonce, ENVELOPE_NONCE_SIZE})) {
        return fail(CryptoError::Encrypt);
    }
    std::uint8_t* const body = envelope.data() + kBodyOffset;
    std::uint8_t* const tag = body + plaintext.size();

    CipherCtx ctx = start(true, key, nonce);
    int final_len = 0;
    if (!ctx || !update(ctx.get(), true, associated_data, nullptr) ||
        !update(ctx.get(), true, plaintext, body) ||
        EVP_EncryptFinal_ex(ctx.get(), tag, &final_len) != 1 || final_len != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, ENVELOPE_TAG_SIZE, tag) != 1) {
        return fail(CryptoError::Encrypt);
    }
    return envelope;
}

Result<Bytes, CryptoError> aead_decrypt(const Key32& key, ByteView envelope,
                                        ByteView associated_data) {
    if (envelope.size() < kBodyOffset || envelope[0] != kEnvelopeHeader[0] ||
        envelope[1] != kEnvelopeHeader[1]) {
        return fail(CryptoError::Malformed);
    }
    if (envelope.size() < ENVELOPE_OVERHEAD) {
        return fail(CryptoError::Decrypt);
    }
    const ByteView body = envelope.subspan(kBodyOffset, envelope.size() - ENVELOPE_OVERHEAD);
    const ByteView tag = envelope.last(ENVELOPE_TAG_SIZE);

    Bytes plaintext(body.size());
    CipherCtx ctx = start(false, key, envelope.data() + ENVELOPE_HEADER_SIZE);
    int final_len = 0;
    const bool ok =
        ctx && update(ctx.get(), false, associated_data, nullptr) &&
        update(ctx.get(), false, body, plaintext.data()) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, ENVELOPE_TAG_SIZE,
                            const_cast<std::uint8_t*>(tag.data())) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + plaintext.size(), &final_len) == 1;
    if (!ok) {
        // GCM writes the plaintext before it checks the tag.
        secure_wipe(plaintext);
        return fail(CryptoError::Decrypt);
    }
    return plaintext;
}

Result<ItemCiphertext, CryptoError> encrypt_item(const Key32& vault_key, ByteView plaintext,
                                                 std::string_view entry_name) {
    const auto item_key = random_key32();
    if (!item_key) {
        return fail(CryptoError::Encrypt);
    }
    // The name is bound in, so blobs copied under another name do not open.
    auto ciphertext = aead_encrypt(*item_key, plaintext, as_bytes(entry_name));
    if (!ciphertext) {
        return fail(CryptoError::Encrypt);
    }
    auto wrapped_key = aead_encrypt(vault_key, item_key->bytes(), as_bytes(ITEM_KEY_LABEL));
    if (!wrapped_key) {
        return fail(CryptoError::Encrypt);
    }
    return ItemCiphertext{std::move(*wrapped_key), std::move(*ciphertext)};
}

Result<Bytes, CryptoError> decrypt_item(const Key32& vault_key, ByteView wrapped_key,
                                        ByteView ciphertext, std::string_view entry_name) {
    auto unwrapped = aead_decrypt(vault_key, wrapped_key, as_bytes(ITEM_KEY_LABEL));
    if (!unwrapped) {
        return unwrapped.failure();
    }
    const WipeOnExit wipe_unwrapped(*unwrapped);
    auto item_key = Key32::from_bytes(*unwrapped);
    if (!item_key) {
        return item_key.failure();
    }
    return aead_decrypt(*item_key, ciphertext, as_bytes(entry_name));
}

}  // namespace qv::crypto
