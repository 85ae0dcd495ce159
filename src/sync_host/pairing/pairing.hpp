// The command bodies that pair a phone and manage the paired phones. They run
// on the main thread, never fail, and write their line to the sync log after
// releasing the device list.
#pragma once

#include "records/results.hpp"
#include "sync_host/app_handle.hpp"
#include "sync_host/pairing/pair_state.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sync_host {

inline constexpr std::string_view kDefaultPhoneName = "My phone";

// Adds a new device (fresh token, rendezvous id and id; "active", never
// seen) at the end of the list, saves it, logs the pairing and starts its
// relay presence. The name is trimmed of white space; none, or nothing left,
// gives "My phone". The answer's code,
// "quorvane-pair:<ip>:8788:<token_hex>:<rendezvous_hex>:<public relay>",
// is the only place the token ever leaves the program: it is shown to the
// phone, never logged.
records::PairingInfo pair_start(const AppHandle& app, const PairState& pair,
                                const std::optional<std::string>& name);

// The public view of every device, in list order: no token, no rendezvous
// id.
std::vector<records::DeviceInfo> device_infos(const std::vector<Device>& devices);
std::vector<records::DeviceInfo> list_devices(const PairState& pair);

// Removes every device with the id; the file is rewritten even when none had
// it.
void remove_device(const PairState& pair, std::string_view id);

// Marks the first device with the id "wiped"; it stays listed until its
// phone next connects and receives the wipe. The file is rewritten even when
// no device has the id.
void wipe_device(const PairState& pair, std::string_view id);

}  // namespace qv::sync_host
