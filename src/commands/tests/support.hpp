// What the command tests share: a data folder of their own with a cheap key
// derivation and a clock they set, the managed state, and the context that
// hands both to the dispatcher.
#pragma once

#include "commands/dispatcher.hpp"
#include "vault/tests/support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qv::commands::testing {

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
        const Answer answer = handle(*m_context, name, args);
        return (answer.ok ? "ok " : "err ") + answer.body;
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
