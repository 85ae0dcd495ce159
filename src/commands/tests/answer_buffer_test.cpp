// The buffer every answer is written into: reused from call to call, and
// holding nothing of an answer once the caller has wiped it.
#include "commands/dispatcher.hpp"
#include "commands/tests/support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qv::commands {
namespace {

using testing::dispatch;

class AnswerBufferTest : public testing::CommandTest {
protected:
    // All of the buffer's memory, not only the current answer.
    std::string_view whole_buffer() {
        return std::string_view(m_context->answer.data(), m_context->answer.capacity());
    }
};

TEST_F(AnswerBufferTest, WipedAnswersLeaveNoSecretBehind) {
    constexpr std::string_view kSecret = "tell-no-one-4711";
    const auto created = dispatch_if_known(*m_context, "create_vault", R"({"password":"pw"})");
    ASSERT_TRUE(created && created->ok);
    const std::string_view key_at = "\"recovery_key\":\"";
    const std::string recovery_key(
        created->body.substr(created->body.find(key_at) + key_at.size(), 64));
    wipe_answer(*m_context);
    EXPECT_EQ(whole_buffer().find(recovery_key.substr(0, 14)), std::string_view::npos);

    const auto saved = dispatch(*m_context, "save_item",
                                R"({"record":{"kind":"login","title":"Bank","password":")" +
                                    std::string(kSecret) + R"("}})");
    ASSERT_TRUE(saved && saved->ok);
    const std::string get_args = R"({"id":)" + saved->body + "}";

    // A long answer, then a short one over it: wiping takes the tail too.
    const auto item = dispatch_if_known(*m_context, "get_item", get_args);
    ASSERT_TRUE(item && item->ok);
    ASSERT_NE(item->body.find(kSecret), std::string_view::npos);
    const auto flag = dispatch_if_known(*m_context, "is_unlocked", "{}");
    ASSERT_TRUE(flag && flag->ok);
    EXPECT_EQ(flag->body, "true");
    wipe_answer(*m_context);
    EXPECT_EQ(whole_buffer().find(kSecret), std::string_view::npos);
    EXPECT_TRUE(m_context->answer.empty());

    // The copying forms wipe the buffer themselves.
    const auto copied = dispatch(*m_context, "get_item", get_args);
    ASSERT_TRUE(copied && copied->ok);
    EXPECT_EQ(whole_buffer().find(kSecret), std::string_view::npos);
}

TEST_F(AnswerBufferTest, ListingIsWrittenIntoTheSameMemoryEachTime) {
    ASSERT_TRUE(dispatch(*m_context, "create_vault", R"({"password":"pw"})")->ok);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(
            dispatch(*m_context, "save_item",
                     R"({"record":{"kind":"note","title":"Note )" + std::to_string(i) + R"("}})")
                ->ok);
    }
    const auto first = dispatch_if_known(*m_context, "list_items", "{}");
    ASSERT_TRUE(first && first->ok);
    const char* const memory = first->body.data();
    const std::string listed(first->body);
    wipe_answer(*m_context);
    const auto again = dispatch_if_known(*m_context, "list_items", "{}");
    ASSERT_TRUE(again && again->ok);
    EXPECT_EQ(again->body, listed);
    EXPECT_EQ(again->body.data(), memory);
}

// The bridge calls through a context of its own on the same session: what it
// changes must not alter, or free, an answer the page is still reading. The
// listing, the audit and the duplicate logins are all handed out of what the
// session keeps.
TEST_F(AnswerBufferTest, ACachedAnswerHandedOutStaysAsItWasWhileTheVaultChanges) {
    ASSERT_TRUE(dispatch(*m_context, "create_vault", R"({"password":"pw"})")->ok);
    Context other{*m_env, m_session, m_active, m_bridge, m_host_places, m_pair, m_sync_app};
    const std::string login =
        R"({"record":{"kind":"login","title":"Shop","password":"pw","url":"shop.example"}})";
    ASSERT_TRUE(dispatch(other, "save_item", login)->ok);
    ASSERT_TRUE(dispatch(other, "save_item", login)->ok);
    for (const std::string command : {"list_items", "audit_passwords", "find_duplicates"}) {
        const auto answered = dispatch_if_known(*m_context, command, "{}");
        ASSERT_TRUE(answered && answered->ok) << command;
        const std::string before(answered->body);
        ASSERT_NE(before.find("\"Shop\""), std::string::npos) << command;

        const std::string changes[] = {"save_item", command, "lock_vault", command};
        for (const std::string& change : changes) {
            (void)dispatch(other, change, change == "save_item" ? login : "{}");
            EXPECT_EQ(answered->body, before) << command << " after " << change;
        }
        wipe_answer(*m_context);
        // And an answer once the vault is locked says so.
        const auto locked = dispatch(*m_context, command, "{}");
        ASSERT_TRUE(locked);
        EXPECT_FALSE(locked->ok) << command;
        ASSERT_TRUE(dispatch(other, "unlock_vault", R"({"password":"pw"})")->ok);
    }
}

// Only the first listing after an unlock leaves the caller work for once
// the page has it: handing back what that listing's reading freed.
TEST_F(AnswerBufferTest, TheListingAfterAnUnlockAloneLeavesWorkForAfterItIsRead) {
    const auto leaves_work = [this](std::string_view name, std::string_view args) {
        const auto answer = dispatch_if_known(*m_context, name, args);
        EXPECT_TRUE(answer) << name;
        const bool leaves = answer && answer->after_read != nullptr;
        wipe_answer(*m_context);
        return leaves;
    };
    struct Step {
        std::string_view name;
        std::string_view args;
        bool leaves_work;
    };
    const Step steps[] = {
        {"list_items", "{}", false},  // locked: refused
        {"create_vault", R"({"password":"pw"})", false},
        {"list_items", "{}", true},
        {"list_items", "{}", false},
        {"lock_vault", "{}", false},
        {"unlock_vault", R"({"password":"wrong"})", false},
        {"list_items", "{}", false},  // still locked
        {"unlock_vault", R"({"password":"pw"})", false},
        {"is_unlocked", "{}", false},
        {"list_items", "{}", true},
        {"list_items", "{}", false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(leaves_work(step.name, step.args), step.leaves_work) << step.name << step.args;
    }
}

}  // namespace
}  // namespace qv::commands
