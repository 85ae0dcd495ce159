// The context labels of the vault format. Fixed forever once a vault has
// been written with them: every reader of the format, the phone included,
// uses the same bytes.
#pragma once

#include <string_view>

namespace qv::crypto {

inline constexpr std::string_view kKekLabel = "quorvane-kek-v1";
inline constexpr std::string_view kRecoveryKekLabel = "quorvane-recovery-kek-v1";
inline constexpr std::string_view kIdentityLabel = "quorvane-identity-v1";
inline constexpr std::string_view kItemKeyLabel = "quorvane-itemkey-v1";
inline constexpr std::string_view kSealLabel = "quorvane-seal-v1";
inline constexpr std::string_view kSealedLabel = "quorvane-sealed-v1";

// The widths are part of the format.
static_assert(kKekLabel.size() == 15);
static_assert(kRecoveryKekLabel.size() == 24);
static_assert(kIdentityLabel.size() == 20);
static_assert(kItemKeyLabel.size() == 19);
static_assert(kSealLabel.size() == 16);
static_assert(kSealedLabel.size() == 18);

}  // namespace qv::crypto
