// Any bytes as the text of paired_devices.json: reading never crashes, and a
// list that reads is written back to a text that reads as the same list.
#include "records/device.hpp"
#include "sync_host/pairing/pair_state.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto list = qv::sync_host::parse_paired_devices(text);
    if (!list) {
        return 0;
    }
    const auto again =
        qv::sync_host::parse_paired_devices(qv::records::write_device_list_pretty(*list));
    if (!again || *again != *list) {
        std::abort();
    }
    return 0;
}
