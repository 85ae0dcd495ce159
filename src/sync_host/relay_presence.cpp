/*
 * Keeps a spot at the relay for each paired device. spawn_relay_presence checks the stored id and
 * gives a detached thread its own PresenceTarget; there relay_presence_loop connects, sends the
 * rendezvous bytes and serves a session, then starts over. The shared device list is the loop's
 * stop signal, looked up under its mutex on each pass. The relay address and the pauses come
 * through PresenceOptions, so a caller can supply its own.
 */
#include "sync_host/relay_presence.hpp"

#include "sync_host/addresses.hpp"
#include "sync_host/sync_log.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace qv::sync_host {

namespace {

// The lock covers the scan alone and is released before the caller logs or connects.
bool device_is_listed(const PairState& pair, std::string_view id) {
    const std::lock_guard lock(pair.devices->mutex);
    const std::vector<Device>& devices = pair.devices->value;
    return std::any_of(devices.begin(), devices.end(), [&](const Device& d) { return d.id == id; });
}

}  // namespace

PresenceOptions default_presence_options() {
    PresenceOptions options;
    options.relay_url = [] { return relay_url(); };
    options.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    return options;
}

std::optional<PresenceTarget> make_presence_target(const AppHandle& app, const PairState& pair,
                                                   std::string device_id,
                                                   std::string_view rendezvous_hex) {
    const std::optional<std::vector<std::uint8_t>> rendezvous = hex_decode(rendezvous_hex);
    // Two hex digits make one byte, so an id of 32 bytes has 64 digits. The exact size also keeps
    // the copy below within bounds.
    if (!rendezvous || rendezvous->size() != kTokenSize) {
        return std::nullopt;
    }
    PresenceTarget target;
    target.app = app;
    target.pair = pair;
    target.device_id = std::move(device_id);
    target.rv_label = rendezvous_label(rendezvous_hex);
    std::copy(rendezvous->begin(), rendezvous->end(), target.rendezvous.begin());
    return target;
}

void relay_presence_loop(PresenceTarget target, const PresenceOptions& options) {
    const std::shared_ptr<DataDir>& data_dir = target.pair.data_dir;
    for (;;) {
        // The loop looks only here, so an unpairing during a pause takes effect after it.
        if (!device_is_listed(target.pair, target.device_id)) {
            log_relay(data_dir,
                      "presence stopped for rv " + target.rv_label + " (device unpaired)");
            return;
        }
        const std::string url = options.relay_url();
        auto connected = connect_relay(url, options.limits);
        if (!connected) {
            // One line per outage: ten failures in a row log once, and the next successful connect
            // re-arms the message.
            if (!target.reported_unreachable) {
                log_relay(data_dir, "could NOT reach relay " + url + " for rv " + target.rv_label +
                                        ": " + connected.error() +
                                        " \xE2\x80\x94 will keep retrying every 5s");
                target.reported_unreachable = true;
            }
            options.sleep(kRelayRetryDelay);
            continue;
        }
        target.reported_unreachable = false;
        std::unique_ptr<RelayLink> link = std::move(connected).value();
        if (!link->send_binary(target.rendezvous)) {
            log_relay(data_dir, "reached relay but couldn't park rv " + target.rv_label +
                                    " \xE2\x80\x94 retrying in 3s");
            options.sleep(kRelayParkRetryDelay);
            continue;
        }
        log_relay(data_dir, "holding a spot at " + url + " for rv " + target.rv_label +
                                " \xE2\x80\x94 waiting for phone");
        const auto parked_at = std::chrono::steady_clock::now();
        const RelaySessionEnd end = serve_relay_session(*link, target);
        // Without this pause, sessions that end at once with no hello would make the loop
        // reconnect without a break. The link goes first, so it is not held open through the
        // pause.
        if (end == RelaySessionEnd::NoHello &&
            std::chrono::steady_clock::now() - parked_at < kRelayQuickEnd) {
            link.reset();
            options.sleep(kRelayParkRetryDelay);
        }
    }
}

void spawn_relay_presence(const AppHandle& app, const PairState& pair, std::string device_id,
                          std::string rendezvous_hex) {
    std::optional<PresenceTarget> target =
        make_presence_target(app, pair, std::move(device_id), rendezvous_hex);
    if (!target || !app.starts_threads()) {
        return;
    }
    prepare_relay_client();
    try {
        // The thread owns its target, and the temporary options live until the loop returns, so
        // the loop's reference to them stays valid.
        std::thread([target = std::move(*target)]() mutable {
            relay_presence_loop(std::move(target), default_presence_options());
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this device has no relay presence this run;
        // the local network still serves it.
    }
}

}  // namespace qv::sync_host
