#include "replies.hpp"

#include "text.hpp"

namespace qv::host {

std::string error_reply(std::string_view text) {
    // Written by hand: the extension relies on `ok` coming first, which a
    // JSON library sorting its keys would not keep.
    return R"({"ok":false,"error":)" + json_quote(text) + "}";
}

}  // namespace qv::host
