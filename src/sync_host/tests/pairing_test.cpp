// Pairing and the addresses a phone is told about.
#include "sync_host/pairing/pairing.hpp"
#include "sync_host/addresses.hpp"
#include "sync_host/tests/support.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace qv::sync_host {
namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvVar final {
public:
    // Notes the old value before changing anything. An empty optional unsets the variable, which
    // is different from setting it to an empty string.
    EnvVar(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copies the text into a string, because the pointer from getenv may no longer be
            // valid once the variable is changed.
            m_old = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts the variable back as it was, and unsets it if it was not set before, so that one test's
    // settings do not reach the next.
    ~EnvVar() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // A copy would restore the variable a second time, at the end of its own life.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(Addresses, RelayAddressesFromTheEnvironment) {
    const std::string builtin(builtin_relay_url());
    EXPECT_TRUE(builtin.starts_with("wss://")) << builtin;
    struct Case {
        std::string label;
        std::optional<std::string> relay;
        std::optional<std::string> relay_public;
        std::string own;
        std::string in_code;
    };
    // relay_public_url falls back to relay_url, and that to the built-in address: with only the
    // relay set both give it, while setting only the public one leaves relay_url alone. Values are
    // trimmed of Unicode white space too. One that is empty, blank or not valid UTF-8 counts as
    // not set.
    const std::vector<Case> cases = {
        {"neither set", std::nullopt, std::nullopt, builtin, builtin},
        {"relay set, trimmed", "  ws://127.0.0.1:9\t", std::nullopt, "ws://127.0.0.1:9",
         "ws://127.0.0.1:9"},
        {"public set apart", std::nullopt, "\u00a0 wss://pub.example:443 \u3000", builtin,
         "wss://pub.example:443"},
        {"both", "ws://127.0.0.1:9", "wss://pub.example", "ws://127.0.0.1:9", "wss://pub.example"},
        {"empty", "", "", builtin, builtin},
        {"white space only", " \t\n", "\u2003", builtin, builtin},
        {"not UTF-8", "ws://\xff", "wss://\xc3", builtin, builtin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both variables are set or unset in each round, so values from the surrounding
        // environment cannot affect a case.
        const EnvVar relay("QUORVANE_RELAY", c.relay);
        const EnvVar relay_public("QUORVANE_RELAY_PUBLIC", c.relay_public);
        EXPECT_EQ(relay_url(), c.own);
        EXPECT_EQ(relay_public_url(), c.in_code);
    }
}

TEST(Addresses, LocalAddressIsDottedDecimal) {
    // Checks the shape only: four groups of one to three digits, with no check that each is at
    // most 255.
    const std::regex dotted(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
    EXPECT_TRUE(std::regex_match(local_lan_ip(), dotted)) << local_lan_ip();
}

TEST(Pairing, NamesAreTrimmedOrDefault) {
    struct Case {
        std::optional<std::string> given;
        std::string stored;
    };
    // Trimming works at the ends alone, so the two spaces inside "Anna's  phone" stay. A name with
    // nothing left after trimming, like U+2028 between spaces, gets the default.
    const std::vector<Case> cases = {
        {" Anna ", "Anna"},
        {"\u00a0Anna\u3000\t", "Anna"},
        {"Anna's  phone", "Anna's  phone"},
        {std::nullopt, "My phone"},
        {"", "My phone"},
        {" \u2028 ", "My phone"},
    };
    // One state serves all the cases, so the list grows and the newest device is the one at the
    // back.
    const PairState pair;  // no folder: the list alone
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const records::PairingInfo info = pair_start(AppHandle{}, pair, c.given);
        // Taken after pair_start has returned and released at the end of the round, before the
        // next call adds to the same list.
        const std::lock_guard lock(pair.devices->mutex);
        ASSERT_FALSE(pair.devices->value.empty());
        const Device& added = pair.devices->value.back();
        EXPECT_EQ(added.id, info.device_id);
        EXPECT_EQ(added.name, c.stored);
        EXPECT_EQ(added.status, "active");
        EXPECT_EQ(added.last_seen, 0u);
        EXPECT_NE(added.paired_at, 0u);
    }
}

// The code carries the device's own token and rendezvous id, and the public
// relay address to its end, colons and all.
TEST(Pairing, TheCodeNamesThisDevice) {
    const EnvVar relay_public("QUORVANE_RELAY_PUBLIC", "wss://pub.example:8443");
    const PairState pair;
    const records::PairingInfo info = pair_start(AppHandle{}, pair, "Anna");
    const std::lock_guard lock(pair.devices->mutex);
    const Device& added = pair.devices->value.at(0);
    // The relay address contains colons itself. It comes last, so a reader can split off the first
    // five parts and take the rest whole.
    EXPECT_EQ(info.code, "quorvane-pair:" + info.ip + ":8788:" + added.token_hex + ":" +
                             added.rendezvous_hex + ":wss://pub.example:8443");
    EXPECT_EQ(info.port, 8788);
    // 64 lower-case digits stand for 32 bytes.
    const std::regex hex64("[0-9a-f]{64}");
    EXPECT_TRUE(std::regex_match(added.token_hex, hex64));
    EXPECT_TRUE(std::regex_match(added.rendezvous_hex, hex64));
    // A version 4 UUID without its dashes, 32 digits in all: the 13th is the version, 4, and the
    // 17th is the variant, one of 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(added.id, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
        << added.id;
}

}  // namespace
}  // namespace qv::sync_host
