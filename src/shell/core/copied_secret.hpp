// The last secret the page put on the clipboard, kept by the program so
// that it can take it off again where the page's own clear cannot come:
// when the program ends first, or when the page's timer went with a render
// process that ended. Held in memory that is wiped when it goes; never
// shown or logged.
#pragma once

#include <string>
#include <string_view>

namespace qv::shell {

// What taking a secret off needs of the system clipboard.
class ClipboardText {
public:
    virtual ~ClipboardText() = default;
    // The clipboard's text now, in UTF-8, whichever program holds it;
    // empty when it holds none.
    virtual std::string text() = 0;
    virtual void set_text(std::string_view text) = 0;
};

class CopiedSecret final {
public:
    CopiedSecret() = default;
    ~CopiedSecret();
    CopiedSecret(const CopiedSecret&) = delete;
    CopiedSecret& operator=(const CopiedSecret&) = delete;

    // What the page put on the clipboard, in UTF-8; the text is wiped here.
    // A secret is kept; anything else, the page's own clear among it, lets
    // the earlier secret go, since it is no longer on the clipboard.
    void page_copied(std::string& text, bool secret);

    bool held() const noexcept { return !m_text.empty(); }

    // Empties the clipboard when its text is still the secret, by content:
    // a clipboard manager takes every new text over, so the program seldom
    // still holds it. What was copied since stays. Lets the secret go
    // either way, and answers whether the clipboard was emptied.
    bool clear(ClipboardText& clipboard);

private:
    void forget() noexcept;

    std::string m_text;
};

}  // namespace qv::shell
