// Test programs only (qv-invoke, desktop-e2e): the port their local-network
// sync server listens on, from QV_TEST_LAN_PORT, so that tests can run side
// by side. The shipped program never includes this and always listens on
// kLanSyncPort.
#pragma once

#include "sync_host/app_handle.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace qv::sync_host::testing {

inline std::uint16_t test_lan_port() {
    const char* text = std::getenv("QV_TEST_LAN_PORT");
    if (text == nullptr) {
        return kLanSyncPort;
    }
    const std::string_view value(text);
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (error != std::errc() || end != value.data() + value.size() || port == 0) {
        return kLanSyncPort;
    }
    return port;
}

}  // namespace qv::sync_host::testing
