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

std::string_view trim_unicode_space(std::string_view text) noexcept {
    while (true) {
        const auto first = utf8::decode_first(text);
        if (!first || !utf8::is_white_space(first->value)) {
            break;
        }
        text.remove_prefix(first->length);
    }
    while (true) {
        const auto last = utf8::decode_last(text);
        if (!last || !utf8::is_white_space(last->value)) {
            break;
        }
        text.remove_suffix(last->length);
    }
    return text;
}

}  // namespace qv::vault
