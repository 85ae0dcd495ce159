// Any bytes as the plaintext of an item entry. Checks that the readers never
// crash, that whatever they accept is JSON a strict parser accepts too, and
// that an accepted record written back reads as itself.

#include "records/device.hpp"
#include "records/item_record.hpp"
#include "records/meta.hpp"
#include "records/profile.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

void expect_strict_json(std::string_view text) {
    if (!text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos &&
        !nlohmann::json::accept(text)) {
        std::abort();
    }
}

template <class Read>
void check(const Read& read, std::string_view text) {
    if (read.ok()) {
        expect_strict_json(text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto item = qv::records::parse_item_record(input);
    check(item, text);
    if (item.ok()) {
        const auto again = qv::records::parse_item_record(qv::records::item_record_to_json(*item));
        if (!again.ok() || !(*again == *item)) {
            std::abort();
        }
    }

    check(qv::records::parse_item_record_list(text), text);
    check(qv::records::parse_meta(input), text);
    check(qv::records::parse_profile_list(text), text);
    check(qv::records::parse_device_list(text), text);

    // The same text as a command argument, when it is JSON at all.
    const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) {
        (void)qv::records::item_record_from_value(value);
        (void)qv::records::meta_from_value(value);
    }
    return 0;
}
