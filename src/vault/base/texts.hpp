// The sentences the vault service writes into its answers itself: the title
// under which the listing shows an item that does not read. The words of its
// failures are in vault/texts/failures.hpp, which says the same of a walk
// over the items that meets such an item.
#pragma once

#include <string_view>

namespace qv::vault::texts {

inline constexpr std::string_view kCouldNotReadAnItem = "Could not read an item.";
inline constexpr std::string_view kAnItemIsCorrupted = "An item is corrupted.";

}  // namespace qv::vault::texts
