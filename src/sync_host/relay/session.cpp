#include "sync_host/relay/session.hpp"

#include "sync_host/lan/handshake.hpp"
#include "sync_host/push.hpp"
#include "sync_host/sync_log.hpp"

#include <algorithm>

namespace qv::sync_host {

namespace {

bool is_keep_alive(const std::vector<std::uint8_t>& message) {
    return std::equal(message.begin(), message.end(), kRelayKeepAlive.begin(),
                      kRelayKeepAlive.end());
}

void send_status(RelayLink& link, std::uint8_t status) {
    (void)link.send_binary(std::span(&status, 1));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> receive_relay_binary(RelayLink& link) {
    for (;;) {
        auto message = link.receive_message();
        if (!message || !is_keep_alive(*message)) {
            return message;
        }
    }
}

RelaySessionEnd serve_relay_session(RelayLink& link, const PresenceTarget& target) {
    link.set_message_limit(kRelayMessageMaxBeforeVault);
    const std::optional<std::vector<std::uint8_t>> hello = receive_relay_binary(link);
    if (!hello) {
        return RelaySessionEnd::NoHello;
    }
    const PairState& pair = target.pair;
    log_relay(pair.data_dir, "phone connected via relay");

    std::optional<PairingToken> token;
    if (hello->size() == kHelloSize) {
        token = parse_hello(std::span<const std::uint8_t, kHelloSize>(hello->data(), kHelloSize));
    }
    if (!token) {
        log_relay(pair.data_dir, "rejected \xE2\x80\x94 malformed handshake from phone");
        send_status(link, kSyncReplyReject);
        return RelaySessionEnd::Refused;
    }

    const TokenMatch match = lookup_pairing_token(pair, *token);
    const auto log = [&](std::string_view message) {
        append_sync_log(match.data_dir, tag::kRelay, message);
    };
    switch (match.outcome) {
        case TokenOutcome::Unknown:
            log("rejected \xE2\x80\x94 " + match.text);
            send_status(link, kSyncReplyReject);
            return RelaySessionEnd::Refused;
        case TokenOutcome::WipePending: {
            const std::uint8_t wipe = kSyncReplyWipe;
            if (!link.send_binary(std::span(&wipe, 1))) {
                // Not delivered: the phone must get it on its next connection.
                restore_undelivered_wipe(pair, match);
                return RelaySessionEnd::Served;
            }
            log("remote-wipe delivered to '" + match.text + "'");
            return RelaySessionEnd::Served;
        }
        case TokenOutcome::Accepted:
            break;
    }

    std::optional<std::vector<std::uint8_t>> file = read_served_vault(match.data_dir);
    if (!file) {
        log("no vault file on disk yet \xE2\x80\x94 nothing to serve");
        send_status(link, kSyncReplyReject);
        return RelaySessionEnd::Refused;
    }
    const std::uint8_t vault_reply = kSyncReplyVault;
    if (!link.send_binary(std::span(&vault_reply, 1), *file)) {
        log("dropped while sending vault to '" + match.text + "'");
        return RelaySessionEnd::Served;
    }
    log("served vault to '" + match.text + "' (" + std::to_string(file->size()) + " bytes)");
    file.reset();

    link.set_message_limit(kRelayMessageMaxAfterVault);
    const std::optional<std::vector<std::uint8_t>> answer = receive_relay_binary(link);
    if (!answer) {
        log("'" + match.text + "' closed before pushing back");
        return RelaySessionEnd::Served;
    }
    if (answer->empty() || answer->front() != kPushFollows) {
        log("'" + match.text + "' reported no changes to push back");
        return RelaySessionEnd::Served;
    }
    log("received " + std::to_string(answer->size() - 1) + " bytes back from '" + match.text +
        "' \xE2\x80\x94 merging");
    apply_phone_push(match.data_dir, target.app, std::span(*answer).subspan(1));
    return RelaySessionEnd::Served;
}

}  // namespace qv::sync_host
