// The command table: which names exist, which arguments each reads in which
// order, exact matching of names, and the refusals that come before any
// body runs.
#include "commands/dispatcher.hpp"
#include "commands/tests/support.hpp"

#include <quorvane/crypto/vault.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::commands {
namespace {

using testing::dispatch;

using K = ArgKind;

struct ExpectedArg {
    std::string key;
    ArgKind kind;
};

struct ExpectedCommand {
    std::string name;
    std::vector<ExpectedArg> args;
};

ArgKind kind_named(const std::string& name) {
    for (const ArgKind kind : {K::text, K::optional_text, K::flag, K::text_list, K::item_record,
                               K::meta, K::item_records}) {
        if (arg_kind_name(kind) == name) {
            return kind;
        }
    }
    ADD_FAILURE() << "no argument kind " << name;
    return K::text;
}

// The commands the front end may call, in declaration order, with their
// arguments in the order they are read: the committed table beside the
// front end's command wrappers, which its own tests check them against.
const std::vector<ExpectedCommand>& expected_table() {
    static const std::vector<ExpectedCommand> table = [] {
        std::ifstream in(QV_FRONT_END_COMMAND_TABLE);
        const auto committed = nlohmann::json::parse(in);
        std::vector<ExpectedCommand> out;
        for (const auto& command : committed) {
            ExpectedCommand expected{command.at("name").get<std::string>(), {}};
            for (const auto& arg : command.at("args")) {
                expected.args.push_back({arg.at("key").get<std::string>(),
                                         kind_named(arg.at("kind").get<std::string>())});
            }
            out.push_back(std::move(expected));
        }
        return out;
    }();
    return table;
}

// A value each kind accepts, one of a wrong JSON type, and the reader's
// words for that wrong value and for null.
struct KindSample {
    std::string_view valid;
    std::string_view wrong;
    std::string_view wrong_detail;
    std::string_view null_detail;
};

KindSample sample(ArgKind kind) {
    switch (kind) {
        case K::text:
            return {R"("x")", "5", "invalid type: integer, expected a string",
                    "invalid type: null, expected a string"};
        case K::optional_text:
            return {R"("x")", "true", "invalid type: boolean, expected a string", ""};
        case K::flag:
            return {"true", R"("true")", R"(invalid type: string, expected a boolean)",
                    "invalid type: null, expected a boolean"};
        case K::text_list:
            return {R"(["x"])", R"(["x",1])", "invalid type: integer, expected a string",
                    "invalid type: null, expected a sequence"};
        case K::item_record:
            return {R"({"kind":"note","title":"t"})", "1.5",
                    "invalid type: floating point, expected struct ItemRecord",
                    "invalid type: null, expected struct ItemRecord"};
        case K::meta:
            return {"{}", R"("m")", R"(invalid type: string, expected struct Meta)",
                    "invalid type: null, expected struct Meta"};
        case K::item_records:
            return {"[]", "{}", "invalid type: map, expected a sequence",
                    "invalid type: null, expected a sequence"};
    }
    return {};
}

std::string refusal(std::string_view command, std::string_view key, std::string_view detail) {
    return "err invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(detail);
}

std::string missing(std::string_view command, std::string_view key) {
    return refusal(command, key,
                   "command " + std::string(command) + " missing required key " + std::string(key));
}

// The arguments before `upto` with valid values, then `key` with `value`
// (left out when empty).
std::string payload(const ExpectedCommand& command, std::size_t upto, std::string_view value) {
    nlohmann::json args = nlohmann::json::object();
    for (std::size_t i = 0; i < upto; ++i) {
        args[std::string(command.args[i].key)] =
            nlohmann::json::parse(sample(command.args[i].kind).valid);
    }
    if (!value.empty()) {
        args[std::string(command.args[upto].key)] = nlohmann::json::parse(value);
    }
    return args.dump();
}

class DispatchTest : public testing::CommandTest {
protected:
    // An unlocked vault put straight into the managed state, so that a call
    // that wrongly reached a body could be seen to change it.
    void unlock_directly() {
        vault::set_unlocked(m_session, m_active, vault::testing::new_vault(), m_vault_file);
    }

    void expect_state_untouched() {
        EXPECT_TRUE(vault::is_unlocked(m_session));
        const auto path = vault::active_vault_path(m_active);
        ASSERT_TRUE(path.ok());
        EXPECT_EQ(path.value(), m_vault_file);
        EXPECT_FALSE(std::filesystem::exists(m_data));
    }

    std::filesystem::path m_vault_file = "/nonexistent/qv-dispatch.quorvane-vault";
};

TEST_F(DispatchTest, TableHoldsEveryCommandWithItsArgumentsInOrder) {
    const auto table = commands();
    const auto& expected = expected_table();
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table[i].name, expected[i].name);
        ASSERT_EQ(table[i].args.size(), expected[i].args.size());
        for (std::size_t a = 0; a < expected[i].args.size(); ++a) {
            EXPECT_EQ(table[i].args[a].key, expected[i].args[a].key);
            EXPECT_EQ(table[i].args[a].kind, expected[i].args[a].kind);
        }
    }
}

TEST_F(DispatchTest, TableJsonListsNamesKeysAndKinds) {
    const std::string text = command_table_json();
    EXPECT_EQ(
        text.rfind(R"([{"name":"vault_status","args":[{"key":"profile","kind":"optional_text"}]},)"
                   R"({"name":"create_vault","args":[{"key":"profile","kind":"optional_text"},)"
                   R"({"key":"password","kind":"text"}]},)",
                   0),
        0u)
        << text;
    const auto table = nlohmann::json::parse(text);
    const auto& expected = expected_table();
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table[i].at("name"), expected[i].name);
        ASSERT_EQ(table[i].at("args").size(), expected[i].args.size()) << expected[i].name;
        for (std::size_t a = 0; a < expected[i].args.size(); ++a) {
            EXPECT_EQ(table[i]["args"][a].at("key"), expected[i].args[a].key);
            EXPECT_EQ(table[i]["args"][a].at("kind"), arg_kind_name(expected[i].args[a].kind));
        }
    }
    EXPECT_EQ(text.find(' '), std::string::npos);
}

// The front end checks its command wrappers against a copy of the table kept
// beside them; it must be the table the dispatcher really has.
TEST_F(DispatchTest, TheFrontEndsCopyOfTheTableIsTheTable) {
    std::ifstream in(QV_FRONT_END_COMMAND_TABLE);
    ASSERT_TRUE(in) << QV_FRONT_END_COMMAND_TABLE;
    const auto copy = nlohmann::json::parse(in);
    EXPECT_EQ(copy, nlohmann::json::parse(command_table_json()))
        << "write it again with: qv-invoke --table";
}

std::string camel_case(std::string_view name) {
    std::string out;
    bool upper = false;
    for (char c : name) {
        if (c == '_') {
            upper = true;
        } else {
            out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
    }
    return out;
}

// Names that differ from a command by case, a space, a suffix, a prefix or
// their separators are not commands: nothing reads the payload (here not
// even JSON), nothing changes, and the answer is the not-found text.
TEST_F(DispatchTest, NamesMatchExactlyOrNotAtAll) {
    unlock_directly();
    std::vector<std::string> names = {"", " ", "GET_ITEM", "get-item", "getItem", "get_item ",
                                      std::string("get_item\0", 9), "dialog.open",
                                      // 21 and 22 bytes: no command is that long
                                      "unlock_with_recoveryx", "regenerate_recovery_ke"};
    for (const auto& command : expected_table()) {
        std::string name(command.name);
        std::string capital = name;
        capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
        std::string hyphens = name;
        std::replace(hyphens.begin(), hyphens.end(), '_', '-');
        for (std::string variant : {capital, " " + name, name + " ", name + "\t", name + "s",
                                    name + "()", "x" + name, name.substr(0, name.size() - 1)}) {
            names.push_back(variant);
        }
        if (name.find('_') != std::string::npos) {
            names.push_back(camel_case(name));
            names.push_back(hyphens);
        }
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(dispatch(*m_context, name, "{not json").has_value());
        EXPECT_EQ(call(name, R"({"profile":5,"password":null})"),
                  "err Command " + name + " not found.");
    }
    expect_state_untouched();
}

// For every argument of every command: absent, null or of a wrong JSON type
// it is refused with a text naming it and the command, after the arguments
// before it were read and before the body runs. An absent or null optional
// text is none, not a refusal.
TEST_F(DispatchTest, EveryArgumentIsRefusedWhenMissingNullOrIllTyped) {
    unlock_directly();
    for (const auto& command : expected_table()) {
        for (std::size_t i = 0; i < command.args.size(); ++i) {
            const ExpectedArg& arg = command.args[i];
            const KindSample s = sample(arg.kind);
            SCOPED_TRACE(std::string(command.name) + " " + std::string(arg.key));
            EXPECT_EQ(call(command.name, payload(command, i, s.wrong)),
                      refusal(command.name, arg.key, s.wrong_detail));
            if (arg.kind == K::optional_text) {
                continue;
            }
            EXPECT_EQ(call(command.name, payload(command, i, "")), missing(command.name, arg.key));
            EXPECT_EQ(call(command.name, payload(command, i, "null")),
                      refusal(command.name, arg.key, s.null_detail));
        }
    }
    expect_state_untouched();
}

// With every argument wrong, the first one read is the one named.
TEST_F(DispatchTest, FirstArgumentReadIsTheOneRefused) {
    EXPECT_EQ(call("unlock_vault", R"({"password":7,"profile":7})"),
              refusal("unlock_vault", "profile", "invalid type: integer, expected a string"));
    EXPECT_EQ(
        call("reset_with_recovery", R"({"newPassword":7,"recoveryKey":7})"),
        refusal("reset_with_recovery", "recoveryKey", "invalid type: integer, expected a string"));
    EXPECT_EQ(call("add_attachment", R"({"item_id":"i","src":"s","category":"c"})"),
              missing("add_attachment", "itemId"));
    EXPECT_EQ(call("unlock_vault", "{not json"),
              refusal("unlock_vault", "profile",
                      "command unlock_vault expected a value for key profile, but the call's "
                      "payload is not JSON"));
}

// Keys that no argument names are ignored, whatever their value, and a
// command without arguments never looks at its payload.
TEST_F(DispatchTest, CommandsWithoutArgumentsIgnoreThePayload) {
    for (std::string_view payload :
         {"{}", R"({"password":5,"x":[{}]})", "[]", "null", "{not json", ""}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(call("is_unlocked", payload), "ok false");
        EXPECT_EQ(call("lock_vault", payload), "ok null");
    }
}

// The integration switch: off until set-up stores the flag, then what the
// last call set; only a bad argument is refused.
TEST_F(DispatchTest, TheIntegrationSwitch) {
    EXPECT_EQ(call("bridge_status"), "ok false");
    EXPECT_EQ(call("bridge_set_enabled", R"({"enabled":true})"), "ok null");
    EXPECT_EQ(call("bridge_status", R"({"enabled":false})"), "ok true");
    EXPECT_EQ(call("bridge_set_enabled", R"({"enabled":false})"), "ok null");
    EXPECT_EQ(call("bridge_status"), "ok false");
    EXPECT_EQ(
        call("bridge_set_enabled", R"({"enabled":0})"),
        refusal("bridge_set_enabled", "enabled", "invalid type: integer, expected a boolean"));
}

}  // namespace
}  // namespace qv::commands
