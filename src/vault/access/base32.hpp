// Base32 with the RFC 4648 alphabet, as the recovery key text and the
// authenticator secret use it.
#pragma once

#include <quorvane/crypto/bytes.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::vault {

// Upper case, no "=" padding; a last group of fewer than 5 bits is filled
// with zero bits.
std::string base32_encode(std::span<const std::uint8_t> bytes);

// Every character of `skipped` is passed over wherever it stands and a-z
// count as A-Z; any other character outside the alphabet refuses the whole
// text. Bits left over at the end (fewer than 8) are dropped. The caller
// wipes the bytes when they are a secret; a refused text leaves nothing
// behind.
std::optional<crypto::Bytes> base32_decode(std::string_view text, std::string_view skipped);

}  // namespace qv::vault
