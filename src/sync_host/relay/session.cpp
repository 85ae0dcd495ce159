/*
 * Runs the desktop's side of one phone exchange over a parked link. It waits for the hello, looks
 * up its token and answers with a refusal, a wipe or the vault; only after a vault does it wait
 * again, for the phone's push. The result tells the presence loop how long to hold off: a refusal
 * lengthens its pause and a served hello resets it.
 */
#include "sync_host/relay/session.hpp"

#include "sync_host/lan/handshake.hpp"
#include "sync_host/push.hpp"
#include "sync_host/sync_log.hpp"

#include <algorithm>

namespace qv::sync_host {

namespace {

// Compares lengths too, so a longer message that merely starts with these four bytes still gets
// through.
bool is_keep_alive(const std::vector<std::uint8_t>& message) {
    return std::equal(message.begin(), message.end(), kRelayKeepAlive.begin(),
                      kRelayKeepAlive.end());
}

// The send result is dropped because the callers end the session as refused either way.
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
    log_sync(pair.data_dir, lines::kRelayPhoneConnected);

    std::optional<PairingToken> token;
    // The fixed-size span requires exactly this many bytes; any other length leaves the token
    // empty and is refused as malformed.
    if (hello->size() == kHelloSize) {
        token = parse_hello(std::span<const std::uint8_t, kHelloSize>(hello->data(), kHelloSize));
    }
    if (!token) {
        log_sync(pair.data_dir, lines::kRelayMalformedHello);
        send_status(link, kSyncReplyReject);
        return RelaySessionEnd::Refused;
    }

    const TokenMatch match = lookup_pairing_token(pair, *token);
    switch (match.outcome) {
        case TokenOutcome::Unknown:
            append_sync_log(match.data_dir, lines::kRelayRejected, match.text);
            send_status(link, kSyncReplyReject);
            return RelaySessionEnd::Refused;
        case TokenOutcome::WipePending: {
            const std::uint8_t wipe = kSyncReplyWipe;
            if (!link.send_binary(std::span(&wipe, 1))) {
                // Not delivered: the phone must get it on its next connection.
                restore_undelivered_wipe(pair, match);
                // Still counts as served, which resets the refusal pause, so the phone's next try
                // is not held back.
                return RelaySessionEnd::Served;
            }
            append_sync_log(match.data_dir, lines::kRelayWipeDelivered, match.text);
            return RelaySessionEnd::Served;
        }
        case TokenOutcome::Accepted:
            break;
    }

    std::optional<std::vector<std::uint8_t>> file = read_served_vault(match.data_dir);
    if (!file) {
        append_sync_log(match.data_dir, lines::kRelayNoVault);
        send_status(link, kSyncReplyReject);
        return RelaySessionEnd::Refused;
    }
    const std::uint8_t vault_reply = kSyncReplyVault;
    if (!link.send_binary(std::span(&vault_reply, 1), *file)) {
        append_sync_log(match.data_dir, lines::kRelaySendFailed, match.text);
        return RelaySessionEnd::Served;
    }
    append_sync_log(match.data_dir, lines::kRelayServed, match.text, file->size());
    // Frees the vault's bytes before the wait for the phone, which may be long.
    file.reset();

    link.set_message_limit(kRelayMessageMaxAfterVault);
    const std::optional<std::vector<std::uint8_t>> answer = receive_relay_binary(link);
    if (!answer) {
        append_sync_log(match.data_dir, lines::kRelayClosedBeforePush, match.text);
        return RelaySessionEnd::Served;
    }
    // The empty check must come first, since front() needs at least one byte.
    if (answer->empty() || answer->front() != kPushFollows) {
        append_sync_log(match.data_dir, lines::kRelayNoPush, match.text);
        return RelaySessionEnd::Served;
    }
    // The flag byte is not counted: an answer of 101 bytes is logged as 100.
    append_sync_log(match.data_dir, lines::kRelayPushReceived, answer->size() - 1, match.text);
    // Passes a view into the answer, past its flag byte, not a copy.
    apply_phone_push(match.data_dir, target.app, std::span(*answer).subspan(1));
    return RelaySessionEnd::Served;
}

}  // namespace qv::sync_host
