/*
 * Keeps the paired phones in memory and in their file, and decides what a presented token means.
 * lookup_pairing_token finds the entry, changes the list and rewrites the file under one hold of
 * the list's lock, with the data folder copied out beforehand. While no folder is set, changes
 * stay in memory. A wiped entry leaves the list inside the TokenMatch, and the caller hands that
 * match to restore_undelivered_wipe when the wipe did not reach the phone.
 */
#include "sync_host/pairing/pair_state.hpp"

#include "platform/files.hpp"
#include "platform/hex.hpp"
#include "sync_host/own_files.hpp"
#include "vault/base/env.hpp"
#include "vault/base/unicode.hpp"

#include <quorvane/crypto/secret.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace qv::sync_host {

namespace fs = std::filesystem;

namespace {

// Far above any real list (a device is about 300 bytes); a bigger file is
// not ours to read whole.
constexpr std::uint64_t kMaxDeviceFileBytes = 16u * 1024u * 1024u;

fs::path device_file(const fs::path& dir) {
    return dir / kDeviceFileName;
}

}  // namespace

// Both handles are filled here, so the functions below dereference them without a check. A
// moved-from PairState holds empty ones and must not be used.
PairState::PairState()
    : devices(std::make_shared<DeviceList>()), data_dir(std::make_shared<DataDir>()) {}

std::optional<fs::path> copy_data_dir(DataDir& data_dir) {
    const std::lock_guard lock(data_dir.mutex);
    // The returned copy is built before the guard lets go, so no other thread can change the path
    // midway.
    return data_dir.value;
}

// Const because the handle stays the same; the folder behind it changes for every copy of this
// PairState.
void PairState::set_data_dir(fs::path dir) const {
    const std::lock_guard lock(data_dir->mutex);
    data_dir->value = std::move(dir);
}

std::uint64_t unix_now() {
    return vault::unix_seconds(std::chrono::system_clock::now());
}

// ---------------------------------------------------------------- hex text

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // For 0xaf the high half is 10, giving "a", and the low half 15, giving "f".
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0f];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = platform::hex_value(text[i]);
        const int low = platform::hex_value(text[i + 1]);
        // One bad digit refuses the whole text, so a caller never gets a shortened token.
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "3f" gives 3 and 15, and (3 << 4) | 15 is 63.
        bytes.push_back(static_cast<std::uint8_t>((high << 4) | low));
    }
    return bytes;
}

// ---------------------------------------------------------------- list rules

void drop_same_name_devices(std::vector<Device>& devices, std::string_view id,
                            std::string_view name) {
    // With id "b" and name "My phone", an active "a" of that name goes, while "b" itself and a
    // wiped "c" of that name stay. Erasing shifts the entries, so iterators into the list, and
    // views of its strings, must not be used afterwards.
    std::erase_if(devices, [&](const Device& d) {
        return d.id != id && d.name == name && d.status != kStatusWiped;
    });
}

void retain_devices_except(std::vector<Device>& devices, std::string_view id) {
    std::erase_if(devices, [&](const Device& d) { return d.id == id; });
}

std::vector<PresenceEntry> collect_presence_targets(const std::vector<Device>& devices) {
    // The strings are copied, so the result stays usable once the list's lock is released.
    std::vector<PresenceEntry> targets;
    for (const Device& d : devices) {
        if (!d.rendezvous_hex.empty()) {
            targets.push_back({d.id, d.rendezvous_hex});
        }
    }
    return targets;
}

// ---------------------------------------------------------------- the file

qv::Result<std::vector<Device>, std::string> parse_paired_devices(std::string_view text) {
    // Refuses the file before any JSON is read, so one invalid byte makes the whole list
    // unreadable.
    if (!vault::is_valid_utf8(text)) {
        return qv::fail("not UTF-8");
    }
    return records::parse_device_list(text);
}

records::ListFile<Device> load_paired_devices(const fs::path& dir) {
    records::ListFile<Device> file;
    auto bytes = platform::read_regular_file(device_file(dir), kMaxDeviceFileBytes);
    if (!bytes) {
        const auto& failure = bytes.error();
        // Only an absent file counts as missing. A denied read, for one, is unreadable, so a later
        // save tries to keep a copy before replacing it. The records are empty in both cases, and
        // the state is what tells them apart.
        const bool missing =
            failure.kind == platform::ReadFailure::Kind::Io && failure.error_number == ENOENT;
        file.state = missing ? records::FileState::missing : records::FileState::unreadable;
        return file;
    }
    const std::string text(bytes->begin(), bytes->end());
    crypto::secure_wipe(*bytes);
    auto list = parse_paired_devices(text);
    if (!list) {
        file.state = records::FileState::unreadable;
        return file;
    }
    file.state = records::FileState::read;
    file.records = std::move(list).value();
    return file;
}

void save_paired_devices(const fs::path& dir, const std::vector<Device>& devices) {
    const fs::path path = device_file(dir);
    // One bad byte must not cost every pairing, pending wipes included: the
    // bytes that do not read are kept beside the file before it is replaced.
    if (load_paired_devices(dir).state == records::FileState::unreadable &&
        !records::keep_unreadable_copy(path, unix_now()).ok()) {
        // The change then lives in memory alone until a later save succeeds.
        return;
    }
    (void)replace_own_file(path, records::write_device_list_pretty(devices));
}

// ---------------------------------------------------------------- tokens

namespace {

// The iterator points into the guarded list, so callers hold its lock for as long as they use it.
std::vector<Device>::iterator find_by_token(std::vector<Device>& devices,
                                            std::span<const std::uint8_t, kTokenSize> token) {
    return std::find_if(devices.begin(), devices.end(), [&](const Device& d) {
        auto stored = hex_decode(d.token_hex);
        // An entry whose token_hex is not 64 hexadecimal digits matches no token, and the
        // comparison below gets two equal lengths.
        if (!stored || stored->size() != kTokenSize) {
            return false;
        }
        const bool same = crypto::constant_time_equal(*stored, token);
        crypto::secure_wipe(*stored);
        return same;
    });
}

}  // namespace

// The answer may be out of date once the lock is released, so lookup_pairing_token searches again
// before anything is decided.
bool is_paired_token(const PairState& pair, std::span<const std::uint8_t, kTokenSize> token) {
    const std::lock_guard lock(pair.devices->mutex);
    return find_by_token(pair.devices->value, token) != pair.devices->value.end();
}

TokenMatch lookup_pairing_token(const PairState& pair,
                                std::span<const std::uint8_t, kTokenSize> token) {
    TokenMatch match;
    match.data_dir = pair.copy_data_dir();
    match.text = kUnknownTokenText;

    const std::lock_guard lock(pair.devices->mutex);
    std::vector<Device>& devices = pair.devices->value;
    const auto found = find_by_token(devices, token);
    if (found == devices.end()) {
        return match;
    }

    // Copied before the entry is moved from or erased below.
    match.text = found->name;
    if (found->status == kStatusWiped) {
        match.outcome = TokenOutcome::WipePending;
        // The place is worked out before the erase, which makes the iterator invalid.
        match.wiped_index = static_cast<std::size_t>(found - devices.begin());
        match.wiped_device = std::move(*found);
        devices.erase(found);
    } else {
        match.outcome = TokenOutcome::Accepted;
        found->last_seen = unix_now();
        // A copy, because the removal shifts entries while it still compares ids. If an older
        // phone of the same name stands before this one, this entry moves down a place and a view
        // of its id would read the wrong string.
        const std::string id = found->id;
        drop_same_name_devices(devices, id, match.text);
    }
    if (match.data_dir) {
        save_paired_devices(*match.data_dir, devices);
    }
    return match;
}

void restore_undelivered_wipe(const PairState& pair, const TokenMatch& match) {
    if (match.outcome != TokenOutcome::WipePending || !match.wiped_device) {
        return;
    }
    // Read afresh, so the save goes to the folder in use now, which may differ from the one in the
    // match.
    const std::optional<fs::path> dir = pair.copy_data_dir();
    const std::lock_guard lock(pair.devices->mutex);
    std::vector<Device>& devices = pair.devices->value;
    // The lock was free between look-up and restore, so the id may be back already; a second entry
    // would be a duplicate.
    const bool listed = std::any_of(devices.begin(), devices.end(), [&](const Device& d) {
        return d.id == match.wiped_device->id;
    });
    if (listed) {
        return;
    }
    Device device = *match.wiped_device;
    device.status = kStatusWiped;
    // The list may have shrunk since the look-up. An entry taken from place 3 goes to the end,
    // place 2, when two devices are left; inserting past the end would be undefined.
    const std::size_t at = std::min(match.wiped_index, devices.size());
    devices.insert(devices.begin() + static_cast<std::ptrdiff_t>(at), std::move(device));
    if (dir) {
        save_paired_devices(*dir, devices);
    }
}

}  // namespace qv::sync_host
