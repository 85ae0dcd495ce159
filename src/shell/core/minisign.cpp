/*
 * Reads minisign key and signature texts into fixed-size arrays and checks signed data against
 * them with libsodium. Parsing proves only the shape: line count, prefixes, Base64, lengths and
 * algorithm letters. Whether a signature is genuine is settled in verify_minisign, which takes a
 * parsed key and a parsed signature. Both parsers go through lines_of and decode_base64, and a
 * refusal comes back as an error text.
 */
#include "shell/core/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace qv::shell {

namespace {

#ifndef QV_UPDATE_PUBLIC_KEY
#error "QV_UPDATE_PUBLIC_KEY must be set by the build"
#endif

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Larger than any key or signature file with comments of a sane length;
// what comes from a manifest is refused beyond it before it is read.
constexpr std::size_t kMaxFileBytes = 4096;
// Two algorithm letters, the key id, then the Ed25519 key: 42 bytes, with the key starting at
// offset 10.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

bool sodium_ready() {
    // sodium_init answers 1 when the library is already set up, so only a negative result is a
    // failure. The static runs it once, even when several threads arrive together.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The lines of a small text file; one final line end is allowed, "\r\n"
// too. A blank line is kept, so the line count tells it.
std::vector<std::string_view> lines_of(std::string_view file) {
    std::vector<std::string_view> lines;
    // Only one line end is taken off, so a key file with an extra blank line at its end has three
    // lines and is refused.
    if (!file.empty() && file.back() == '\n') {
        file.remove_suffix(1);
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = file.find('\n', start);
        std::string_view line =
            file.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The views point into the caller's text, which must outlive them.
        lines.push_back(line);
        if (end == std::string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
    std::memcpy(out.data(), from, N);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (!sodium_ready() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    if (text.empty()) {
        return std::vector<std::uint8_t>{};
    }
    // Four characters give at most three bytes and padding makes it fewer: "QQ==" gets room for
    // three and is cut to one below.
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium can report success after stopping early, so end must also
    // have reached the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

Result<MinisignKey, std::string> parse_minisign_key(std::string_view file) {
    if (file.size() > kMaxFileBytes) {
        return fail("The public key is too long.");
    }
    const std::vector<std::string_view> lines = lines_of(file);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
        return fail("The public key is not a minisign key file.");
    }
    const auto raw = decode_base64(lines[1]);
    // The exact length is checked before any byte is read, which keeps the fixed offsets below
    // inside the buffer.
    if (!raw || raw->size() != kKeyBytes) {
        return fail("The public key line does not decode to a key.");
    }
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return fail("The public key is not an Ed25519 key.");
    }
    MinisignKey key;
    copy_into(key.key_id, raw->data() + 2);
    copy_into(key.public_key, raw->data() + 10);
    return key;
}

Result<MinisignKey, std::string> parse_wrapped_minisign_key(std::string_view base64) {
    const auto file = decode_base64(base64);
    if (!file) {
        return fail("The public key is not Base64.");
    }
    // The view borrows the decoded bytes, which live until the return; the key is copied out of
    // them.
    return parse_minisign_key(
        std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file) {
    if (file.size() > kMaxFileBytes) {
        return fail("The signature is too long.");
    }
    const std::vector<std::string_view> lines = lines_of(file);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return fail("The signature is not a minisign signature file.");
    }
    const auto raw = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    if (!raw || raw->size() != kSignatureBytes || !global || global->size() != 64) {
        return fail("The signature lines do not decode to signatures.");
    }
    MinisignSignature s;
    if ((*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) {
        return fail("The signature is of an unknown kind.");
    }
    s.prehashed = (*raw)[1] == 'D';
    copy_into(s.key_id, raw->data() + 2);
    copy_into(s.signature, raw->data() + 10);
    // Kept without its prefix, because the global signature covers only the text after it.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    copy_into(s.global_signature, global->data());
    return s;
}

Result<void, std::string> verify_minisign(const MinisignKey& key,
                                          const MinisignSignature& signature,
                                          std::span<const std::uint8_t> data) {
    if (!sodium_ready()) {
        return fail("The signature could not be checked.");
    }
    // The id only tells which key was meant and gives a clearer error; the signature check below
    // still decides.
    if (signature.key_id != key.key_id) {
        return fail("The update is signed with another key.");
    }
    bool good = false;
    if (signature.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        good = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.public_key.data()) == 0;
    } else {
        good = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                           key.public_key.data()) == 0;
    }
    if (!good) {
        return fail("The update's signature does not match the file.");
    }
    // The signed message is the 64 signature bytes followed directly by the comment: a
    // 10-character comment makes 74 bytes. Another order or a separator would make genuine files
    // fail.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.public_key.data()) != 0) {
        return fail("The update's trusted comment is not signed.");
    }
    return {};
}

std::string_view configured_update_public_key() {
    return QV_UPDATE_PUBLIC_KEY;
}

}  // namespace qv::shell
