// Any bytes as a JSON import file. Checks that the importers and the choice
// between them never crash, that the foreign importer refuses exactly what
// a strict JSON parser refuses, and that it builds only logins and notes.

#include "vault/transfer/importers.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto foreign = qv::vault::import_bitwarden_json(text);
    const bool is_json = text.find('\0') == std::string_view::npos && nlohmann::json::accept(text);
    require(foreign.ok() ? is_json
                         : (foreign.error().kind == qv::vault::ErrorKind::InvalidJson) != is_json);
    if (foreign.ok()) {
        for (const auto& record : *foreign) {
            using qv::records::ItemKind;
            require(record.kind == ItemKind::login || record.kind == ItemKind::note);
            require(record.kind == ItemKind::login ||
                    (record.username.empty() && record.password.empty() && record.url.empty() &&
                     record.totp.empty()));
            require(record.created_at == 0 && record.attachments.empty() && record.tags.empty());
        }
    }

    (void)qv::vault::import_own_json(text);
    for (const std::string_view format : {"auto", "csv", "json", "bitwarden_json"}) {
        (void)qv::vault::parse_import(text, format);
    }
    return 0;
}
