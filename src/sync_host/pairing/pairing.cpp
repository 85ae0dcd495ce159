/*
 * Creates pairings and lists, unpairs or marks the paired phones, working on the list shared
 * through PairState. pair_start prepares the secrets, the code and the log text first, then holds
 * the list's lock just to append and save. Unpairing and wiping both go through change_devices,
 * which hands back a label for the log line written after the lock is released. Marking a wipe
 * sends nothing by itself; the token look-up acts on the mark when the phone connects.
 */
#include "sync_host/pairing/pairing.hpp"

#include "sync_host/addresses.hpp"
#include "sync_host/relay/presence.hpp"
#include "sync_host/sync_log.hpp"
#include "vault/base/storage.hpp"
#include "vault/base/unicode.hpp"

#include <quorvane/crypto/random.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qv::sync_host {

namespace {

// Stands in for the name in the log line when no device has the id.
constexpr std::string_view kUnknownDeviceLabel = "device";

// A random generator that fails leaves nothing safe to pair with; the
// process stops rather than hand out a guessable token.
[[noreturn]] void random_failed() {
    std::fputs("the system random generator failed\n", stderr);
    std::abort();
}

// 32 random bytes become 64 digits, the length the token look-up demands after decoding.
std::string random_hex32() {
    auto key = crypto::random_key32();
    if (!key) {
        random_failed();
    }
    return hex_encode(key->bytes());
}

// A version-4 UUID as 32 lower-case hexadecimal digits, without hyphens.
std::string random_device_id() {
    std::optional<std::string> uuid = vault::random_uuid();
    if (!uuid) {
        random_failed();
    }
    std::erase(*uuid, '-');
    return std::move(*uuid);
}

std::string phone_name(const std::optional<std::string>& given) {
    if (given) {
        const std::string_view trimmed = vault::trim_unicode_space(*given);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return std::string(kDefaultPhoneName);
}

std::string label_of(const std::vector<Device>& devices, std::string_view id) {
    const auto found =
        std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == id; });
    return found == devices.end() ? std::string(kUnknownDeviceLabel) : found->name;
}

// Applies the change to the list and saves it under one hold of its lock,
// with the folder copied before; answers the label of the id.
template <class Change>
std::string change_devices(const PairState& pair, std::string_view id, Change change) {
    const std::optional<std::filesystem::path> dir = pair.copy_data_dir();
    const std::lock_guard lock(pair.devices->mutex);
    std::vector<Device>& devices = pair.devices->value;
    // Read before the change, since an unpaired device's name is gone afterwards.
    std::string label = label_of(devices, id);
    // Runs with the list's lock held, so the change must not take that lock again or write to the
    // sync log.
    change(devices);
    if (dir) {
        save_paired_devices(*dir, devices);
    }
    return label;
}

}  // namespace

records::PairingInfo pair_start(const AppHandle& app, const PairState& pair,
                                const std::optional<std::string>& name) {
    Device device;
    device.name = phone_name(name);
    device.token_hex = random_hex32();
    device.rendezvous_hex = random_hex32();
    device.id = random_device_id();
    device.status = kStatusActive;
    device.paired_at = unix_now();
    device.last_seen = 0;

    const std::string ip = local_lan_ip();
    const std::string port = std::to_string(kLanSyncPort);
    records::PairingInfo info;
    // The two hexadecimal fields are 64 digits each and hold no colon, so they cannot blur the
    // separators. The device id travels beside the code, not in it.
    info.code = "quorvane-pair:" + ip + ":" + port + ":" + device.token_hex + ":" +
                device.rendezvous_hex + ":" + relay_public_url();
    info.ip = ip;
    info.port = kLanSyncPort;
    info.device_id = device.id;
    // Built while the device still has its strings, which the move into the list takes away. The
    // token is left out.
    const std::string log_line = log_text(lines::kPaired, device.name, ip, port, relay_public_url(),
                                          rendezvous_label(device.rendezvous_hex));
    // Copies for the relay presence, needed after the device has been moved.
    const std::string id = device.id;
    const std::string rendezvous_hex = device.rendezvous_hex;

    {
        // The block ends the hold on the list before the log line is written and the presence
        // starts.
        const std::optional<std::filesystem::path> dir = pair.copy_data_dir();
        const std::lock_guard lock(pair.devices->mutex);
        pair.devices->value.push_back(std::move(device));
        if (dir) {
            save_paired_devices(*dir, pair.devices->value);
        }
    }

    log_sync(pair, lines::kPaired.tag(), log_line);
    // The device is listed by now, so a phone that arrives over the relay finds its token known.
    spawn_relay_presence(app, pair, id, rendezvous_hex);
    return info;
}

std::vector<records::DeviceInfo> device_infos(const std::vector<Device>& devices) {
    std::vector<records::DeviceInfo> infos;
    infos.reserve(devices.size());
    for (const Device& d : devices) {
        // Filled by position, so the order must follow DeviceInfo's fields; two swapped texts
        // would still compile.
        infos.push_back({d.id, d.name, d.status, d.paired_at, d.last_seen});
    }
    return infos;
}

std::vector<records::DeviceInfo> list_devices(const PairState& pair) {
    const std::lock_guard lock(pair.devices->mutex);
    return device_infos(pair.devices->value);
}

void remove_device(const PairState& pair, std::string_view id) {
    // A pending wipe goes with the entry: from then on the phone's token is unknown, and the
    // look-up no longer reports a wipe for it.
    const std::string label = change_devices(
        pair, id, [&](std::vector<Device>& devices) { retain_devices_except(devices, id); });
    log_sync(pair, lines::kUnpaired, label);
}

void wipe_device(const PairState& pair, std::string_view id) {
    const std::string label = change_devices(pair, id, [&](std::vector<Device>& devices) {
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const Device& d) { return d.id == id; });
        if (found != devices.end()) {
            // The token stays in the entry, so the phone is still recognised when it connects, and
            // the mark keeps a new phone of the same name from pushing the entry out.
            found->status = kStatusWiped;
        }
    });
    log_sync(pair, lines::kWipeFlagged, label);
}

}  // namespace qv::sync_host
