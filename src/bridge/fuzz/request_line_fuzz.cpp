// The request line of the bridge: any bytes either parse into one value or
// are refused, and a parsed value always writes back as JSON.
#include "bridge/server.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto value = qv::bridge::parse_request_line(line);
    if (value) {
        const std::string text =
            value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (!nlohmann::json::accept(text)) {
            std::abort();
        }
    }
    return 0;
}
