// The seam through which tests of this library and of its users make the
// random generator fail on purpose. Only test targets see this header (the
// quorvane-crypto-testing target); the program never calls it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::crypto::detail {

// The generator behind random_fill; nullptr puts the system generator back.
// Returns the one it replaced.
using RandomSource = bool (*)(std::uint8_t* out, std::size_t size);
RandomSource set_random_source(RandomSource source) noexcept;

}  // namespace qv::crypto::detail
