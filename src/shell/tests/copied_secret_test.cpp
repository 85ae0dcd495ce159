/*
 * Replays short histories of copying and checks when clear() empties the clipboard and when it
 * leaves it alone. Each case gets a fresh clipboard and a fresh CopiedSecret, and each copy is put
 * on the clipboard before the page's copies are reported through page_copied(). A copy from
 * elsewhere is not reported, so clear() can learn of it just from the text it finds. The return
 * value, the text left and the number of writes are then compared, and a second clear() must do
 * nothing.
 */
#include "shell/core/copied_secret.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::shell {
namespace {

// The system clipboard as the program sees it: its text, whoever holds it.
class FakeClipboard final : public ClipboardText {
public:
    std::string text() override { return held; }
    // Counts the writes, because the text alone can't tell a clear from a clipboard that was empty
    // already: after the page's own clear the expected text is "" with no write at all.
    void set_text(std::string_view text) override {
        held = text;
        ++sets;
    }
    std::string held;
    int sets = 0;
};

struct Copy {
    enum class By { PageSecret, PagePlain, Elsewhere };
    By by;
    std::string text;
};

struct Case {
    const char* name;
    std::vector<Copy> copies;
    bool cleared;
    std::string left;  // on the clipboard afterwards
};

using By = Copy::By;

TEST(CopiedSecret, ClearsTheClipboardOnlyWhileItHoldsTheLastSecret) {
    const std::vector<Case> cases = {
        {"nothing copied", {}, false, ""},
        {"the secret still there", {{By::PageSecret, "kQ9#vT2!pL"}}, true, ""},
        {"a text in another script", {{By::PageSecret, "pässwörd-日本"}}, true, ""},
        {"copied elsewhere since",
         {{By::PageSecret, "kQ9#vT2!pL"}, {By::Elsewhere, "grocery list"}},
         false,
         "grocery list"},
        {"the page's own clear came",
         {{By::PageSecret, "kQ9#vT2!pL"}, {By::PagePlain, ""}},
         false,
         ""},
        {"a plain copy from the page since",
         {{By::PageSecret, "kQ9#vT2!pL"}, {By::PagePlain, "alice@example.com"}},
         false,
         "alice@example.com"},
        {"only the last secret counts",
         {{By::PageSecret, "first"}, {By::PageSecret, "second"}},
         true,
         ""},
        {"an earlier secret copied again elsewhere",
         {{By::PageSecret, "first"}, {By::PageSecret, "second"}, {By::Elsewhere, "first"}},
         false,
         "first"},
        {"a text that starts like the secret",
         {{By::PageSecret, "kQ9#vT2!pL"}, {By::Elsewhere, "kQ9#vT2!pL "}},
         false,
         "kQ9#vT2!pL "},
        {"the secret's start",
         {{By::PageSecret, "kQ9#vT2!pL"}, {By::Elsewhere, "kQ9#"}},
         false,
         "kQ9#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClipboard clipboard;
        CopiedSecret secret;
        for (const Copy& copy : c.copies) {
            // Goes past set_text(), so that the count covers just what CopiedSecret writes.
            clipboard.held = copy.text;
            if (copy.by != By::Elsewhere) {
                // page_copied() overwrites the string it is given, so it gets a copy and the case
                // stays intact. The check after it accepts an emptied string as well as one of NUL
                // bytes.
                std::string text = copy.text;
                secret.page_copied(text, copy.by == By::PageSecret);
                EXPECT_EQ(text.find_first_not_of('\0'), std::string::npos)
                    << "the page's text is wiped once taken";
            }
        }
        const int sets_before = clipboard.sets;
        EXPECT_EQ(secret.clear(clipboard), c.cleared);
        EXPECT_EQ(clipboard.held, c.left);
        EXPECT_EQ(clipboard.sets - sets_before, c.cleared ? 1 : 0);
        EXPECT_FALSE(secret.held()) << "the secret is let go either way";
        EXPECT_FALSE(secret.clear(clipboard));
        EXPECT_EQ(clipboard.sets - sets_before, c.cleared ? 1 : 0) << "and cleared once only";
    }
}

}  // namespace
}  // namespace qv::shell
