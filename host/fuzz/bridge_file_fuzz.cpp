// What the host reads from files it does not control: bridge.txt and the
// system's socket tables, and the trims it applies to a reply.
#include "bridge_file.hpp"
#include "listener.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)qv::host::listener_belongs_to(text, text, 8080, 1000);
    if (qv::host::is_valid_utf8(text)) {
        (void)qv::host::parse_bridge_file(text);
        (void)qv::host::trim_white_space(text);
        (void)qv::host::json_quote(text);
    }
    return 0;
}
