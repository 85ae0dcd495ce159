// One paired phone of `paired_devices.json`.
#pragma once

#include <quorvane/result.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::records {

class JsonWriter;

struct Device {
    std::string id;
    std::string name;
    std::string token_hex;
    std::string rendezvous_hex;  // empty for a device without a relay id
    std::string status;
    std::uint64_t paired_at = 0;
    std::uint64_t last_seen = 0;

    bool operator==(const Device&) const = default;
};

// The text of `paired_devices.json`: one array of devices and only
// whitespace after it.
qv::Result<std::vector<Device>, std::string> parse_device_list(std::string_view text);

void write_device_pretty(const Device& device, JsonWriter& pretty);
void write_device_list_pretty(const std::vector<Device>& devices, JsonWriter& pretty);
// The whole file, with no line break after the closing bracket.
std::string write_device_list_pretty(const std::vector<Device>& devices);

}  // namespace qv::records
