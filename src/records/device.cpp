/*
 * Reads and writes the list of paired devices by handing the work to the shared codecs, whose key
 * order and required fields come from Schema<Device>; nothing is checked here beyond that.
 */
#include "records/device.hpp"

#include "records/detail/schema.hpp"

namespace qv::records {

qv::Result<std::vector<Device>, std::string> parse_device_list(std::string_view text) {
    return detail::read_text<std::vector<Device>>(text);
}

void write_device_pretty(const Device& device, JsonWriter& pretty) {
    detail::Codec<Device>::write(pretty, device);
}

void write_device_list_pretty(const std::vector<Device>& devices, JsonWriter& pretty) {
    detail::Codec<std::vector<Device>>::write(pretty, devices);
}

std::string write_device_list_pretty(const std::vector<Device>& devices) {
    return detail::to_pretty(devices);
}

}  // namespace qv::records
