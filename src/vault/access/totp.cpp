#include "vault/access/totp.hpp"

#include "platform/files.hpp"
#include "vault/access/base32.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"
#include "vault/base/unicode.hpp"

#include <quorvane/crypto/secret.hpp>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <limits>
#include <optional>

namespace qv::vault {

namespace {

constexpr std::uint64_t kStepSeconds = 30;
constexpr std::uint32_t kCodeModulus = 1'000'000;  // six digits
// A secret is a few dozen characters; the bound only keeps a file that is
// something else entirely from being read whole.
constexpr std::uint64_t kMaxSecretFileBytes = 64 * 1024;

// The code as a number: white space trimmed at both ends, then an optional
// "+" and one or more ASCII digits whose value fits 32 bits.
std::optional<std::uint32_t> parse_code(std::string_view code) {
    std::string_view digits = trim_unicode_space(code);
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// The six-digit code of the counter (HOTP with HMAC-SHA-1, dynamic
// truncation), or nothing when the library fails.
std::optional<std::uint32_t> hotp(const crypto::Bytes& key, std::uint64_t counter) {
    std::array<std::uint8_t, 8> message{};
    for (std::size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<std::uint8_t>(counter >> (8 * (message.size() - 1 - i)));
    }
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    // HMAC itself replaces a key longer than the block by its digest.
    const bool done = HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message.data(),
                           message.size(), digest.data(), &digest_size) != nullptr &&
                      digest_size == 20;
    std::optional<std::uint32_t> code;
    if (done) {
        const std::size_t offset = digest[19] & 0x0F;
        const std::uint32_t number =
            (std::uint32_t{digest[offset]} & 0x7F) << 24 | std::uint32_t{digest[offset + 1]} << 16 |
            std::uint32_t{digest[offset + 2]} << 8 | std::uint32_t{digest[offset + 3]};
        code = number % kCodeModulus;
    }
    crypto::secure_wipe(digest);
    return code;
}

}  // namespace

bool verify_totp(std::string_view secret, std::string_view code, std::uint64_t unix_time) {
    auto key = base32_decode(secret, " -=");
    if (!key) {
        return false;
    }
    const crypto::WipeOnExit wipe(*key);
    const auto number = parse_code(code);
    if (key->empty() || !number || key->size() > std::numeric_limits<int>::max()) {
        return false;
    }
    const std::uint64_t step = unix_time / kStepSeconds;
    bool matched = false;
    // One step of tolerance either way; a counter below 0 counts as 0.
    for (const std::uint64_t counter : {step == 0 ? 0 : step - 1, step, step + 1}) {
        const auto expected = hotp(*key, counter);
        matched = matched || (expected && *expected == *number);
    }
    return matched;
}

Result<bool, Error> totp_status(const Env& env, const Profile& profile) {
    const auto path = totp_secret_path(env, profile);
    if (!path) {
        return path.failure();
    }
    return platform::path_exists(*path);
}

Result<void, Error> totp_enable(const Env& env, const Profile& profile, const std::string& secret,
                                const std::string& code) {
    // The secret is checked exactly as sent: one that ends in a line break
    // is refused, though the stored text is trimmed.
    if (!verify_totp(secret, code, env.unix_now())) {
        return fail(ErrorKind::CodeMismatch);
    }
    const auto path = totp_secret_path(env, profile);
    if (!path) {
        return path.failure();
    }
    if (auto made = platform::create_private_dirs(path->parent_path()); !made) {
        return system_failure(std::move(made).error());
    }
    return system_step(
        platform::write_file_atomic(*path, trim_unicode_space(secret), platform::kPrivateFileMode));
}

Result<bool, Error> totp_check(const Env& env, const Profile& profile, const std::string& code) {
    const auto path = totp_secret_path(env, profile);
    if (!path) {
        return path.failure();
    }
    auto bytes = platform::read_regular_file(*path, kMaxSecretFileBytes);
    if (!bytes) {
        return fail(ErrorKind::AuthenticatorNotSetUp);
    }
    const crypto::WipeOnExit wipe(*bytes);
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text)) {
        return fail(ErrorKind::AuthenticatorNotSetUp);
    }
    return verify_totp(text, code, env.unix_now());
}

Result<void, Error> totp_disable(const Env& env, const Profile& profile) {
    const auto path = totp_secret_path(env, profile);
    if (!path) {
        return path.failure();
    }
    return remove_if_present(*path);
}

}  // namespace qv::vault
