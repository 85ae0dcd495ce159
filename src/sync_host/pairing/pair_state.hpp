// The phone sync host's shared state: the paired phones and the data folder,
// the file `paired_devices.json` that keeps the phones between runs, and the
// look-up of the pairing token a phone presents.
//
// Lock order: the two locks of PairState are never held together. Whoever
// needs both copies the data folder first (take, copy, release) and only
// then takes the device list; and no sync log line is written while the
// device list is held.
#pragma once

#include "records/device.hpp"
#include "records/list_file.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::sync_host {

using records::Device;

inline constexpr std::string_view kDeviceFileName = "paired_devices.json";
inline constexpr std::string_view kStatusActive = "active";
inline constexpr std::string_view kStatusWiped = "wiped";
inline constexpr std::size_t kTokenSize = 32;

// A value behind a lock of its own.
template <class T>
struct Guarded final {
    std::mutex mutex;
    T value;
};

using DeviceList = Guarded<std::vector<Device>>;
using DataDir = Guarded<std::optional<std::filesystem::path>>;

// A copy of the folder, taken under its lock, which is released before this
// returns.
std::optional<std::filesystem::path> copy_data_dir(DataDir& data_dir);

// Two shared handles. A copy shares both with the original, so the managed
// state, the local-network threads and every relay presence thread see the
// same list and the same folder.
struct PairState final {
    // No devices, no data folder.
    PairState();

    std::shared_ptr<DeviceList> devices;
    std::shared_ptr<DataDir> data_dir;

    std::optional<std::filesystem::path> copy_data_dir() const {
        return sync_host::copy_data_dir(*data_dir);
    }
    void set_data_dir(std::filesystem::path dir) const;
};

// ---------------------------------------------------------------- hex text

// Two lower-case digits per byte, high digit first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
// Even length, digits 0-9, a-f, A-F; nothing otherwise. "" gives no bytes.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// ---------------------------------------------------------------- list rules
// Ids, names and statuses compare byte for byte.

// Removes every other device of exactly that name, except those marked
// "wiped": a new phone that takes the name of a lost one must not cancel the
// lost one's pending remote wipe. A wiped entry leaves the list only when
// its wipe is delivered, or by remove_device.
void drop_same_name_devices(std::vector<Device>& devices, std::string_view id,
                            std::string_view name);

// Removes every device with that id.
void retain_devices_except(std::vector<Device>& devices, std::string_view id);

struct PresenceEntry {
    std::string device_id;
    std::string rendezvous_hex;
};

// One copied pair for every device with a rendezvous id, wiped ones
// included, in list order.
std::vector<PresenceEntry> collect_presence_targets(const std::vector<Device>& devices);

// ---------------------------------------------------------------- the file

// The text of `paired_devices.json`: UTF-8 JSON, one array of devices, only
// spaces, tabs, line feeds and carriage returns after it.
qv::Result<std::vector<Device>, std::string> parse_paired_devices(std::string_view text);

// Reads `paired_devices.json` in the folder by that rule. The file is never
// changed here.
records::ListFile<Device> load_paired_devices(const std::filesystem::path& dir);

// Writes the whole list to `paired_devices.json` in the folder, pretty with
// two-space indentation, nothing after the closing bracket. The file holds
// the pairing tokens: it is written to a new file of mode 0600 renamed over
// the old one, so a crash never leaves half a list and no other user can
// read it. A file there that does not read as a list is first kept aside
// (records::keep_unreadable_copy) and left in place when that fails. Every
// failure is dropped. Callers hold the device list's lock.
void save_paired_devices(const std::filesystem::path& dir, const std::vector<Device>& devices);

// ---------------------------------------------------------------- tokens

enum class TokenOutcome {
    Unknown,      // no device has the token
    WipePending,  // the device was marked "wiped"; it has now been removed
    Accepted,     // the device is paired; its last_seen has been stamped
};

inline constexpr std::string_view kUnknownTokenText = "unrecognised pairing token";

struct TokenMatch {
    // The folder as it was at the start of the look-up: where the caller
    // finds the vault file and logs.
    std::optional<std::filesystem::path> data_dir;
    TokenOutcome outcome = TokenOutcome::Unknown;
    // The device's name; kUnknownTokenText for Unknown.
    std::string text;
    // WipePending only: the entry that was removed and where it stood, so
    // that restore_undelivered_wipe can put it back.
    std::optional<Device> wiped_device;
    std::size_t wiped_index = 0;
};

// Finds the first device whose token_hex decodes to exactly these 32 bytes
// (compared in constant time) and applies the outcome: a wiped device is
// removed, an accepted one is stamped and the other devices of its name
// (not wiped ones) are removed; either change is saved. The device list is
// held for the whole look-up, change and write.
TokenMatch lookup_pairing_token(const PairState& pair,
                                std::span<const std::uint8_t, kTokenSize> token);

// Whether some device, wiped or not, has this token; changes nothing. The
// server's first look at a hello, before it spends a thread on it.
bool is_paired_token(const PairState& pair, std::span<const std::uint8_t, kTokenSize> token);

// The wipe of a WipePending match could not be sent to the phone: the
// device goes back, still "wiped", where it stood, and the list is saved, so
// the wipe is delivered at the phone's next connection instead of being
// forgotten. Nothing happens for another outcome, or when a device of that
// id is listed again by now.
void restore_undelivered_wipe(const PairState& pair, const TokenMatch& match);

// The current time in UNIX seconds; 0 before 1970.
std::uint64_t unix_now();

}  // namespace qv::sync_host
