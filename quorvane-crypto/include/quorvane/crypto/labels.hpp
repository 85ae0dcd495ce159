// The context labels of the vault format. Fixed forever once a vault has
// been written with them: every reader of the format, the phone included,
// uses the same bytes.
#pragma once

#include <string_view>

namespace qv::crypto {

inline constexpr std::string_view KEK_LABEL = "quorvane-kek-v1";
inline constexpr std::string_view RECOVERY_KEK_LABEL = "quorvane-recovery-kek-v1";
inline constexpr std::string_view IDENTITY_LABEL = "quorvane-identity-v1";
inline constexpr std::string_view ITEM_KEY_LABEL = "quorvane-itemkey-v1";
inline constexpr std::string_view SEAL_LABEL = "quorvane-seal-v1";
inline constexpr std::string_view SEALED_LABEL = "quorvane-sealed-v1";

// The widths are part of the format.
static_assert(KEK_LABEL.size() == 15);
static_assert(RECOVERY_KEK_LABEL.size() == 24);
static_assert(IDENTITY_LABEL.size() == 20);
static_assert(ITEM_KEY_LABEL.size() == 19);
static_assert(SEAL_LABEL.size() == 16);
static_assert(SEALED_LABEL.size() == 18);

}  // namespace qv::crypto
