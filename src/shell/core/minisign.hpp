// Minisign public keys and signatures, read from their text files, and the
// check of a file against them. An update is installed only when its
// signature passes here against the key compiled into the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quorvane/result.hpp>

namespace qv::shell {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
    // "ED": the signature covers the BLAKE2b-512 hash of the file; "Ed": the
    // file itself.
    bool prehashed = false;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    // Over the signature and the trusted comment, so neither can be swapped.
    std::array<std::uint8_t, 64> global_signature{};
};

// Standard Base64 with its padding, nothing else; nothing when the text is
// not exactly that.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The public-key file: an "untrusted comment: " line, then the key line.
Result<MinisignKey, std::string> parse_minisign_key(std::string_view file);

// The form the key is configured in: the key file wrapped in Base64.
Result<MinisignKey, std::string> parse_wrapped_minisign_key(std::string_view base64);

// The signature file: untrusted comment, signature line, trusted comment,
// global signature line.
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file);

// Passes only when the signature is by `key` (same key id) over `data` and
// its trusted comment is signed too.
Result<void, std::string> verify_minisign(const MinisignKey& key,
                                          const MinisignSignature& signature,
                                          std::span<const std::uint8_t> data);

// The key compiled into this build.
std::string_view configured_update_public_key();

}  // namespace qv::shell
