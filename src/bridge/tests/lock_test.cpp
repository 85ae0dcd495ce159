// Bridge requests race the commands of the main thread on the same vault:
// every reply stays well-formed, nothing deadlocks, and every login saved
// through the bridge is in the vault at the end.
#include "bridge/server.hpp"

#include "client.hpp"
#include "vault/items/items.hpp"
#include "vault/testing/vault_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qv;
using namespace qv::bridge;
using nlohmann::json;

class BridgeLocks : public vault::testing::UnlockedVaultTest {};

TEST_F(BridgeLocks, RequestsAndCommandsShareTheVault) {
    const vault::Env env = this->env();
    BridgeState state;
    set_integration_enabled(state, true);
    std::atomic<int> shown{0};
    auto server =
        BridgeServer::start(BridgeServices{m_session, m_active, state, env, [&] { ++shown; }});
    ASSERT_NE(server, nullptr);
    const std::string file = slurp(m_data / "bridge.txt");
    const std::string token = file.substr(file.find('\n') + 1, 32);
    const std::uint16_t port = server->port();

    constexpr int kClients = 4;
    constexpr int kRounds = 10;
    std::vector<std::thread> clients;
    std::atomic<int> malformed{0};
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string user = "u" + std::to_string(c) + "-" + std::to_string(r);
                for (const std::string& request :
                     {std::string(R"({"cmd":"status"})"), std::string(R"({"cmd":"open"})"),
                      std::string(R"({"cmd":"match","domain":"example.com"})"),
                      R"({"cmd":"save","username":")" + user +
                          R"(","password":"p","domain":"example.com"})"}) {
                    const auto got =
                        qv::bridge::testing::converse(port, token + "\n" + request + "\n");
                    if (!json::accept(got.received) || !got.clean_close) {
                        ++malformed;
                    }
                }
            }
        });
    }
    // The main thread's commands meanwhile.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(vault::save_item(env, m_session, m_active, std::nullopt,
                                     vault::testing::login("cmd" + std::to_string(i), "p",
                                                           "https://example.com"))
                        .ok());
        EXPECT_TRUE(vault::list_items(m_session).ok());
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(malformed.load(), 0);
    EXPECT_EQ(shown.load(), kClients * kRounds);
    const auto items = vault::list_items(m_session);
    ASSERT_TRUE(items.ok());
    EXPECT_EQ(items->size(), static_cast<std::size_t>(20 + kClients * kRounds));
}

}  // namespace
