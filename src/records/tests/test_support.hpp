// Small helpers shared by the records tests.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::records::testing {

inline std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A document-path message without its " at line .. column .." suffix.
inline std::string without_position(const std::string& message) {
    const auto at = message.rfind(" at line ");
    return at == std::string::npos ? message : message.substr(0, at);
}

// A command argument as the command layer hands it over: parsed, keys sorted.
inline nlohmann::json value(std::string_view text) {
    return nlohmann::json::parse(text);
}

// Expects a read to succeed (`refused` empty) or to fail with exactly that
// message; document-path messages are compared without their position.
template <class Read>
::testing::AssertionResult read_outcome(const Read& read, const std::string& refused) {
    if (refused.empty()) {
        if (read.ok()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "refused: " << read.error();
    }
    if (read.ok()) {
        return ::testing::AssertionFailure() << "accepted, expected: " << refused;
    }
    if (without_position(read.error()) != refused) {
        return ::testing::AssertionFailure()
               << "message: " << read.error() << "\nexpected: " << refused;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qv::records::testing
