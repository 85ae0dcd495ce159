// AES-256-GCM envelopes and the per-entry encryption built on them.
#include "quorvane/crypto/envelope.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <optional>

#include "quorvane/crypto/labels.hpp"
#include "quorvane/crypto/random.hpp"

namespace qv::crypto {

// In a namespace with a name: ItemDecryptor::Contexts holds these.
namespace envelope_parts {

struct CipherCtxFree {
    // Freeing also cleanses the expanded key.
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

}  // namespace envelope_parts

using envelope_parts::CipherCtx;

namespace {

// Both bytes must match exactly on opening, so an envelope with another header is reported as
// malformed before any key is used.
constexpr std::uint8_t kEnvelopeHeader[kEnvelopeHeaderSize] = {0x01, 0x01};
// An envelope is laid out as header, nonce, ciphertext, tag. The ciphertext is as long as the
// plaintext, so the total is always the plaintext size plus kEnvelopeOverhead.
constexpr std::size_t kEnvelopeBodyOffset = kEnvelopeHeaderSize + kEnvelopeNonceSize;

// The EVP update calls take int lengths: feed them in pieces that fit. A null
// `out` feeds associated data.
bool update(EVP_CIPHER_CTX* ctx, bool encrypt, ByteView in, std::uint8_t* out) {
    // 1 GiB fits an int. GCM is a stream, so where the pieces split does not change the result:
    // 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    std::size_t done = 0;
    // Empty input makes no call and succeeds, so the possibly null pointer of an empty view never
    // reaches OpenSSL.
    while (done < in.size()) {
        const std::size_t piece = std::min(kPiece, in.size() - done);
        int written = 0;
        std::uint8_t* dest = out != nullptr ? out + done : nullptr;
        const int rc =
            encrypt
                ? EVP_EncryptUpdate(ctx, dest, &written, in.data() + done, static_cast<int>(piece))
                : EVP_DecryptUpdate(ctx, dest, &written, in.data() + done, static_cast<int>(piece));
        // GCM gives out as many bytes as it takes in. A different count would leave `out + done`
        // pointing at the wrong place for the next piece.
        if (rc != 1 || (out != nullptr && static_cast<std::size_t>(written) != piece)) {
            return false;
        }
        done += piece;
    }
    return true;
}

// A cipher context set up for AES-256-GCM with a 12-byte nonce.
CipherCtx start(bool encrypt, const Key32& key, const std::uint8_t* nonce) {
    // A null nonce sets up the key alone; the context then needs a nonce before it can process
    // data, which open_with supplies. Callers see any failure as a null context.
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

// Opens an envelope with a context that already holds the cipher (and the
// key, when `key` is null) into `out`, which has room for the plaintext.
bool open_with(EVP_CIPHER_CTX* ctx, const std::uint8_t* key, ByteView envelope,
               ByteView associated_data, std::uint8_t* out) {
    // The envelope must be at least kEnvelopeOverhead long, or this subtraction wraps around.
    // Callers run envelope_shape_error first.
    const ByteView body =
        envelope.subspan(kEnvelopeBodyOffset, envelope.size() - kEnvelopeOverhead);
    const ByteView tag = envelope.last(kEnvelopeTagSize);
    int final_len = 0;
    // The null cipher, and a null key, keep what the context already holds, while the new nonce
    // restarts the GCM state. That lets one context open many envelopes, even after one that
    // failed. The order is fixed: nonce, associated data, ciphertext, expected tag, then the final
    // call that compares tags. Until that call succeeds, the bytes in `out` are unauthenticated.
    return EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, envelope.data() + kEnvelopeHeaderSize) ==
               1 &&
           update(ctx, false, associated_data, nullptr) && update(ctx, false, body, out) &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kEnvelopeTagSize,
                               const_cast<std::uint8_t*>(tag.data())) == 1 &&
           EVP_DecryptFinal_ex(ctx, out + body.size(), &final_len) == 1;
}

// The checks of aead_decrypt that come before any decryption.
std::optional<CryptoError> envelope_shape_error(ByteView envelope) {
    // The length is tested first so that the header bytes exist when they are read.
    if (envelope.size() < kEnvelopeBodyOffset || envelope[0] != kEnvelopeHeader[0] ||
        envelope[1] != kEnvelopeHeader[1]) {
        return CryptoError::Malformed;
    }
    // The header and nonce are there but the tag is cut short, which counts as a failed decryption
    // and not as a foreign format.
    if (envelope.size() < kEnvelopeOverhead) {
        return CryptoError::Decrypt;
    }
    return std::nullopt;
}

}  // namespace

Result<Bytes, CryptoError> aead_encrypt(const Key32& key, ByteView plaintext,
                                        ByteView associated_data) {
    Bytes envelope(kEnvelopeOverhead + plaintext.size());
    std::copy(std::begin(kEnvelopeHeader), std::end(kEnvelopeHeader), envelope.begin());
    std::uint8_t* const nonce = envelope.data() + kEnvelopeHeaderSize;
    // Each call draws its own nonce. Using one twice under the same key would reveal the XOR of
    // the two plaintexts and undermine the tags.
    if (!random_fill({nonce, kEnvelopeNonceSize})) {
        return fail(CryptoError::Encrypt);
    }
    std::uint8_t* const body = envelope.data() + kEnvelopeBodyOffset;
    std::uint8_t* const tag = body + plaintext.size();

    CipherCtx ctx = start(true, key, nonce);
    int final_len = 0;
    // Associated data has to go in before the plaintext, and the tag can be read only after the
    // final call. That call has no bytes left to write in GCM, so `tag` merely serves as its
    // output pointer and a nonzero length is treated as an error.
    if (!ctx || !update(ctx.get(), true, associated_data, nullptr) ||
        !update(ctx.get(), true, plaintext, body) ||
        EVP_EncryptFinal_ex(ctx.get(), tag, &final_len) != 1 || final_len != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kEnvelopeTagSize, tag) != 1) {
        return fail(CryptoError::Encrypt);
    }
    return envelope;
}

Result<Bytes, CryptoError> aead_decrypt(const Key32& key, ByteView envelope,
                                        ByteView associated_data) {
    if (const auto error = envelope_shape_error(envelope)) {
        return fail(*error);
    }
    Bytes plaintext(envelope.size() - kEnvelopeOverhead);
    CipherCtx ctx = start(false, key, envelope.data() + kEnvelopeHeaderSize);
    if (!ctx || !open_with(ctx.get(), nullptr, envelope, associated_data, plaintext.data())) {
        // GCM writes the plaintext before it checks the tag.
        secure_wipe(plaintext);
        return fail(CryptoError::Decrypt);
    }
    return plaintext;
}

Result<ItemCiphertext, CryptoError> encrypt_item(const Key32& vault_key, ByteView plaintext,
                                                 std::string_view entry_name) {
    // Every call makes a new item key, so encrypting the same entry again yields an unrelated
    // wrapped key and ciphertext. The two belong together and must be stored as a pair.
    const auto item_key = random_key32();
    if (!item_key) {
        return fail(CryptoError::Encrypt);
    }
    // The name is bound in, so blobs copied under another name do not open.
    auto ciphertext = aead_encrypt(*item_key, plaintext, as_bytes(entry_name));
    if (!ciphertext) {
        return fail(CryptoError::Encrypt);
    }
    // The wrap is bound to a fixed label, not to the entry name; decrypt_item and ItemDecryptor
    // must pass the same label to open it.
    auto wrapped_key = aead_encrypt(vault_key, item_key->bytes(), as_bytes(kItemKeyLabel));
    if (!wrapped_key) {
        return fail(CryptoError::Encrypt);
    }
    return ItemCiphertext{std::move(*wrapped_key), std::move(*ciphertext)};
}

Result<Bytes, CryptoError> decrypt_item(const Key32& vault_key, ByteView wrapped_key,
                                        ByteView ciphertext, std::string_view entry_name) {
    auto unwrapped = aead_decrypt(vault_key, wrapped_key, as_bytes(kItemKeyLabel));
    if (!unwrapped) {
        return unwrapped.failure();
    }
    // The wipe runs on every return below, after the returned value has been built.
    const WipeOnExit wipe_unwrapped(*unwrapped);
    auto item_key = Key32::from_bytes(*unwrapped);
    if (!item_key) {
        return item_key.failure();
    }
    return aead_decrypt(*item_key, ciphertext, as_bytes(entry_name));
}

}  // namespace qv::crypto

namespace qv::crypto {

// Either pointer may be null after a failed setup, so decrypt tests each before use.
struct ItemDecryptor::Contexts {
    CipherCtx under_vault_key;  // the vault key set up once
    CipherCtx under_item_key;   // the cipher set up once, a key per entry
};

// A setup failure is not reported here: it leaves a null context, and decrypt then returns
// CryptoError::Decrypt.
ItemDecryptor::ItemDecryptor(const Key32& vault_key) : m_contexts(new Contexts) {
    m_contexts->under_vault_key = start(false, vault_key, nullptr);
    m_contexts->under_item_key.reset(EVP_CIPHER_CTX_new());
    if (m_contexts->under_item_key &&
        EVP_DecryptInit_ex(m_contexts->under_item_key.get(), EVP_aes_256_gcm(), nullptr, nullptr,
                           nullptr) != 1) {
        m_contexts->under_item_key.reset();
    }
}

ItemDecryptor::~ItemDecryptor() {
    secure_wipe(m_plaintext);
    delete m_contexts;
}

// The returned view points into m_plaintext, so it holds only until the next decrypt or the
// destructor. Calls also change the shared contexts, so one decryptor must not be used by two
// threads at once.
Result<ByteView, CryptoError> ItemDecryptor::decrypt(ByteView wrapped_key, ByteView ciphertext,
                                                     std::string_view entry_name) {
    secure_wipe(m_plaintext);
    if (const auto error = envelope_shape_error(wrapped_key)) {
        return fail(*error);
    }
    // Below, the wrapped key is decrypted straight into a Key32, so any other plaintext length
    // must be turned away before then.
    if (wrapped_key.size() - kEnvelopeOverhead != Key32::kSize) {
        // decrypt_item would open it first: a wrong tag is the likelier news.
        Bytes unwrapped(wrapped_key.size() - kEnvelopeOverhead);
        const WipeOnExit wipe(unwrapped);
        if (!m_contexts->under_vault_key ||
            !open_with(m_contexts->under_vault_key.get(), nullptr, wrapped_key,
                       as_bytes(kItemKeyLabel), unwrapped.data())) {
            return fail(CryptoError::Decrypt);
        }
        return fail(CryptoError::KeyLength);
    }
    Key32 item_key;
    if (!m_contexts->under_vault_key ||
        !open_with(m_contexts->under_vault_key.get(), nullptr, wrapped_key, as_bytes(kItemKeyLabel),
                   item_key.data())) {
        return fail(CryptoError::Decrypt);
    }
    // Checked only after the wrapped key has opened, which keeps the order of errors the same as
    // in decrypt_item.
    if (const auto error = envelope_shape_error(ciphertext)) {
        return fail(*error);
    }
    m_plaintext.resize(ciphertext.size() - kEnvelopeOverhead);
    // Passing the item key here replaces the previous entry's key in the context, while the cipher
    // choice stays.
    if (!m_contexts->under_item_key ||
        !open_with(m_contexts->under_item_key.get(), item_key.data(), ciphertext,
                   as_bytes(entry_name), m_plaintext.data())) {
        secure_wipe(m_plaintext);
        return fail(CryptoError::Decrypt);
    }
    return ByteView(m_plaintext);
}

}  // namespace qv::crypto
