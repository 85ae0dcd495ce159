#include "vault/base/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qv::vault {

std::string to_lower_full(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return lowered;
}

}  // namespace qv::vault
