// Minisign key pairs and signatures made for the tests, with OpenSSL, so
// the checker (libsodium) is held against a second implementation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::shell::testing {

struct TestKeyPair {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> secret_seed{};
    std::array<std::uint8_t, 32> public_key{};

    static TestKeyPair generate();

    // The two-line public-key file, and that file in Base64 (the configured
    // form).
    std::string key_file() const;
    std::string wrapped_key() const;

    // A signature file over `data`; `prehashed` signs its BLAKE2b-512 hash.
    std::string sign(std::span<const std::uint8_t> data, bool prehashed,
                     std::string_view trusted_comment = "timestamp:1781000000\tfile:desktop") const;
};

std::string base64(std::span<const std::uint8_t> bytes);
std::string base64(std::string_view text);
std::span<const std::uint8_t> bytes_of(std::string_view text);

}  // namespace qv::shell::testing
