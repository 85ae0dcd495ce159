// A relay connection that plays back the messages it is given and records
// what the desktop sends, for running the exchange without a network.
#pragma once

#include "sync_host/relay/session.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qv::sync_host::testing {

class ScriptedLink final : public RelayLink {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Messages the relay delivers in order; after the last one the
    // connection ends.
    std::deque<Bytes> incoming;
    // Sends fail from this one on (0: the first).
    std::size_t sends_until_failure = SIZE_MAX;

    std::vector<Bytes> sent;
    std::vector<std::size_t> limits;

    bool send_binary(std::span<const std::uint8_t> head,
                     std::span<const std::uint8_t> body) override {
        if (sent.size() >= sends_until_failure) {
            return false;
        }
        Bytes message(head.begin(), head.end());
        message.insert(message.end(), body.begin(), body.end());
        sent.push_back(std::move(message));
        return true;
    }

    std::optional<Bytes> receive_message() override {
        if (incoming.empty()) {
            return std::nullopt;
        }
        Bytes next = std::move(incoming.front());
        incoming.pop_front();
        // A message over the limit ends the connection, as on the wire.
        if (!limits.empty() && next.size() > limits.back()) {
            incoming.clear();
            return std::nullopt;
        }
        return next;
    }

    void set_message_limit(std::size_t bytes) override { limits.push_back(bytes); }
};

}  // namespace qv::sync_host::testing
