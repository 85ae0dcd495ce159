/*
 * Turns a profile into its file paths in the data folder, writes vault files and makes random ids.
 * Both path functions go through profile_file, so the vault and the authenticator secret of a
 * profile follow one naming rule. Saving creates the folder first and then joins the same
 * streaming writer that the other overloads use.
 */
#include "vault/files.hpp"

#include "platform/files.hpp"

#include <quorvane/crypto/random.hpp>

#include <array>

namespace qv::vault {

namespace fs = std::filesystem;

namespace {

bool selects_default(const std::optional<std::string>& profile) {
    // Tested on the text as sent: " default" is a profile of its own.
    return !profile || profile->empty() || *profile == "default";
}

Result<fs::path, std::string> profile_file(const Env& env,
                                           const std::optional<std::string>& profile,
                                           std::string_view default_name, std::string_view prefix,
                                           std::string_view extension) {
    const auto& dir = env.data_dir();
    if (!dir) {
        return dir.failure();
    }
    if (selects_default(profile)) {
        return *dir / default_name;
    }
    std::string name(prefix);
    // Only the id is filtered; the prefix and extension are added as they are. The id "Ann 2"
    // gives profile-Ann2.quorvane-vault for the vault.
    name += sanitize_profile_id(*profile);
    name += extension;
    return *dir / name;
}

}  // namespace

std::string sanitize_profile_id(std::string_view id) {
    std::string kept;
    for (const char c : id) {
        // Compared as plain ASCII ranges, so the locale has no say and each byte of a non-ASCII
        // letter is dropped: "Zoë" becomes "Zo".
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || digit || c == '-' || c == '_') {
            kept += c;
        }
    }
    return kept;
}

Result<fs::path, std::string> vault_path(const Env& env,
                                         const std::optional<std::string>& profile) {
    return profile_file(env, profile, "default.quorvane-vault", "profile-", ".quorvane-vault");
}

Result<fs::path, std::string> totp_secret_path(const Env& env,
                                               const std::optional<std::string>& profile) {
    return profile_file(env, profile, "totp.secret", "totp-", ".secret");
}

Result<void, std::string> save_vault_file(const fs::path& path, const crypto::Vault& vault) {
    // A bare file name has no parent path, and then there is no folder to create.
    if (path.has_parent_path()) {
        auto made = platform::create_private_dirs(path.parent_path());
        if (!made) {
            return made;
        }
    }
    return write_vault_file(path, vault);
}

Result<void, std::string> write_vault_file(const fs::path& path, const crypto::Vault& vault) {
    return write_vault_file(path, vault.container());
}

Result<void, std::string> write_vault_file(const fs::path& path, const crypto::VaultFile& vault) {
    // Streamed in pieces: a large vault needs no buffer of its whole size.
    auto file = platform::AtomicFile::create(path, platform::kPrivateFileMode);
    if (!file) {
        return file.failure();
    }
    vault.write_to([&file](crypto::ByteView piece) { return file->write(piece); });
    return file->commit();
}

std::optional<std::string> random_uuid() {
    std::array<std::uint8_t, 16> bytes{};
    if (!crypto::random_fill(bytes).ok()) {
        return std::nullopt;
    }
    // Keeps the low four random bits and sets the high four to 4, so 0xAB becomes 0x4B and the
    // third group of the text starts with "4".
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    // Sets the top two bits to 10, so 0xFF becomes 0xBF and the fourth group starts with 8, 9, a
    // or b.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 split the 32 hex digits into groups of 8, 4, 4, 4
        // and 12, which makes the 36 characters reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace qv::vault
