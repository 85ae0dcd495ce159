/*
 * Keeps one detached thread per paired device calling the relay, parking a connection there and
 * serving one phone exchange on it. Each pass of the loop checks that the device is still listed,
 * runs the connection to its end, then sleeps for whichever is longer: the pause the pass asked
 * for or what is left of the attempt spacing. The target belongs to the thread and carries the
 * outage flag from pass to pass, while the refusal pause lives in the loop. Clock, sleep and
 * address come in through the options.
 */
#include "sync_host/relay/presence.hpp"

#include "sync_host/addresses.hpp"
#include "sync_host/sync_log.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

namespace qv::sync_host {

namespace {

using std::chrono::milliseconds;

// The lock covers only the search, so it is never held while a connection is parked.
bool device_is_listed(const PairState& pair, std::string_view id) {
    const std::lock_guard lock(pair.devices->mutex);
    const std::vector<Device>& devices = pair.devices->value;
    return std::any_of(devices.begin(), devices.end(), [&](const Device& d) { return d.id == id; });
}

// One connection: connect, park and serve; the connection is gone when it
// returns, so no pause holds it. Returns the pause this pass asks for.
milliseconds park_and_serve(PresenceTarget& target, const PresenceOptions& options,
                            milliseconds& refusal_pause) {
    const std::shared_ptr<DataDir>& data_dir = target.pair.data_dir;
    const std::string url = options.relay_url();
    auto connected = connect_relay(url, options.limits);
    if (!connected) {
        // Logged once per outage: the flag stays set through the failed retries, and the next
        // successful connection clears it.
        if (!target.reported_unreachable) {
            log_sync(data_dir, lines::kRelayUnreachable, url, target.rv_label, connected.error());
            target.reported_unreachable = true;
        }
        return kRelayRetryDelay;
    }
    target.reported_unreachable = false;
    const std::unique_ptr<RelayLink> link = std::move(connected).value();
    if (!link->send_binary(target.rendezvous)) {
        log_sync(data_dir, lines::kRelayParkFailed, target.rv_label);
        return kRelayParkRetryDelay;
    }
    log_sync(data_dir, lines::kRelayParked, url, target.rv_label);
    const auto parked_at = options.now();
    switch (serve_relay_session(*link, target)) {
        case RelaySessionEnd::NoHello:
            // A connection lost after 400 ms asks for 3 s, one lost after ten minutes for none.
            // The refusal pause is left as it was.
            return options.now() - parked_at < kRelayQuickEnd ? kRelayParkRetryDelay
                                                              : milliseconds{0};
        case RelaySessionEnd::Refused:
            // Refusals in a row give 1, 2, 4, 8 and 16 s, then 30 s, since 32 is over the cap.
            refusal_pause = refusal_pause == milliseconds{0}
                                ? kRelayRefusalPause
                                : std::min<milliseconds>(2 * refusal_pause, kRelayRefusalPauseMax);
            return refusal_pause;
        case RelaySessionEnd::Served:
            refusal_pause = milliseconds{0};
            break;
    }
    return milliseconds{0};
}

}  // namespace

PresenceOptions default_presence_options() {
    PresenceOptions options;
    options.relay_url = [] { return relay_url(); };
    options.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    options.now = [] { return std::chrono::steady_clock::now(); };
    return options;
}

std::optional<PresenceTarget> make_presence_target(const AppHandle& app, const PairState& pair,
                                                   std::string device_id,
                                                   std::string_view rendezvous_hex) {
    const std::optional<std::vector<std::uint8_t>> rendezvous = hex_decode(rendezvous_hex);
    // The length must be checked here, as the copy below into the fixed array checks no bounds.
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
    milliseconds refusal_pause{0};
    for (;;) {
        // Checked only between passes, so a device removed while its connection is parked is
        // noticed once that connection ends.
        if (!device_is_listed(target.pair, target.device_id)) {
            log_sync(target.pair.data_dir, lines::kRelayPresenceStopped, target.rv_label);
            return;
        }
        const auto attempt_at = options.now();
        const milliseconds asked = park_and_serve(target, options, refusal_pause);
        // Rounded up, so that a fraction of a millisecond cannot start the next attempt early. A
        // pass of 250 ms that asks for nothing sleeps 750 ms; one of 10 s gives a negative spacing
        // and no sleep.
        const milliseconds spacing =
            std::chrono::ceil<milliseconds>(kRelayAttemptSpacing - (options.now() - attempt_at));
        if (const milliseconds pause = std::max(asked, spacing); pause > milliseconds{0}) {
            options.sleep(pause);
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
    // Makes the shared TLS context on the calling thread, before the new thread can need it.
    prepare_relay_client();
    try {
        std::thread([target = std::move(*target)]() mutable {
            relay_presence_loop(std::move(target), default_presence_options());
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this device has no relay presence this run;
        // the local network still serves it.
    }
}

}  // namespace qv::sync_host
