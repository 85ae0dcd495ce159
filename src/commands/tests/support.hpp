// What the command tests share: a data folder of their own with a cheap key
// derivation and a clock they set, the managed state, and the context that
// hands both to the dispatcher.
#pragma once

#include "commands/dispatcher.hpp"
#include "vault/testing/support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qv::commands::testing {

// An answer copied out of the context's buffer.
struct Answer {
    bool ok = false;
    std::string body;
};

// A call whose answer is copied out and the buffer wiped, as a caller that
// keeps the answer past the next call must do.
inline std::optional<Answer> dispatch(Context& context, std::string_view name,
                                      std::string_view args_json) {
    const auto view = dispatch_if_known(context, name, args_json);
    if (!view) {
        return std::nullopt;
    }
    Answer answer{view->ok, std::string(view->body)};
    wipe_answer(context);
    return answer;
}

class CommandTest : public vault::testing::DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        m_env.emplace(env());
        m_context.emplace(
            Context{*m_env, m_session, m_active, m_bridge, m_host_places, m_pair, m_sync_app});
    }

    // The answer as one comparable text: "ok <json>" or "err <text>".
    std::string call(std::string_view name, std::string_view args = "{}") {
        const AnswerView answer = dispatch_or_not_found(*m_context, name, args);
        std::string text = (answer.ok ? "ok " : "err ") + std::string(answer.body);
        wipe_answer(*m_context);
        return text;
    }

    // Made in SetUp, once the data folder is named.
    std::optional<vault::Env> m_env;
    vault::Session m_session;
    vault::ActivePath m_active;
    bridge::BridgeState m_bridge;
    bridge::HostPlaces m_host_places;  // no program folder: nothing is registered
    // No data folder, no threads: the sync commands work on the list alone.
    sync_host::PairState m_pair;
    sync_host::AppHandle m_sync_app;
    std::optional<Context> m_context;
};

}  // namespace qv::commands::testing
