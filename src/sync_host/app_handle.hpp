// What the sync host and its threads borrow from the running program: the
// managed Session, which only the applying of a phone's push takes, and the
// page's events. The program fills one handle before set-up starts the sync
// host and keeps it for the life of the process; threads hold copies.
#pragma once

#include "vault/base/session.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace qv::sync_host {

// The TCP port of the local-network sync server, put unchanged into every
// pairing code whether or not the server could bind it.
inline constexpr std::uint16_t kLanSyncPort = 8788;

struct AppHandle {
    vault::Session* session = nullptr;
    // Sends the event, with the payload null, to the page; callable from any
    // thread.
    std::function<void(std::string_view event)> send_event;
    // Where the local-network server listens. Always kLanSyncPort in the
    // shipped program; test builds move it so that tests can run side by
    // side.
    std::uint16_t lan_port = kLanSyncPort;

    // A default handle borrows nothing (the command tests, the dispatch
    // fuzzer): the sync host then keeps its list and log but starts no
    // thread, neither the local-network server nor any relay presence.
    bool starts_threads() const noexcept { return session != nullptr && send_event != nullptr; }
};

}  // namespace qv::sync_host
