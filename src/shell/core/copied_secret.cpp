/*
 * Keeps a copy of the last secret copied, so that clear can tell by comparing whether the
 * clipboard still holds it.
 */
#include "shell/core/copied_secret.hpp"

#include <quorvane/crypto/bytes.hpp>
#include <quorvane/crypto/secret.hpp>

namespace qv::shell {

CopiedSecret::~CopiedSecret() {
    forget();
}

void CopiedSecret::forget() noexcept {
    crypto::secure_wipe(m_text);
    m_text.clear();
}

void CopiedSecret::page_copied(std::string& text, bool secret) {
    // Wiped before it is written over: a longer text may move it elsewhere.
    forget();
    if (secret) {
        m_text.assign(text);
    }
    crypto::secure_wipe(text);
}

bool CopiedSecret::clear(ClipboardText& clipboard) {
    // Without this an empty clipboard would equal the empty text and count as emptied.
    if (m_text.empty()) {
        return false;
    }
    std::string now = clipboard.text();
    const bool still_there =
        crypto::constant_time_equal(crypto::as_bytes(now), crypto::as_bytes(m_text));
    // This reading may be the secret itself, so it is wiped too.
    crypto::secure_wipe(now);
    if (still_there) {
        clipboard.set_text("");
    }
    forget();
    return still_there;
}

}  // namespace qv::shell
