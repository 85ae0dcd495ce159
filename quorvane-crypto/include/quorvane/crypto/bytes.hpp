// Byte strings as the library passes them around.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qv::crypto {

// Bytes read from outside or handed to a caller.
using Bytes = std::vector<std::uint8_t>;
// A borrowed view of bytes.
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, as taken for passwords and entry names.
inline ByteView as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace qv::crypto
