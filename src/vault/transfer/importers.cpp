#include "vault/transfer/importers.hpp"

#include "vault/base/errors.hpp"
#include "vault/base/unicode.hpp"
#include "vault/transfer/csv.hpp"

namespace qv::vault {

ImportResult parse_import(std::string_view text, std::string_view format) {
    if (format == "csv") {
        return import_csv(text);
    }
    if (format == "bitwarden_json") {
        return import_bitwarden_json(text);
    }
    if (format == "json") {
        return import_own_json(text);
    }

    // Without the mark a JSON export that an editor saved with one would be
    // read as CSV, one note per line.
    const std::string_view start = trim_unicode_space(skip_byte_order_mark(text));
    if (start.empty()) {
        return import_csv(text);
    }
    if (start.front() == '[') {
        return import_own_json(text);
    }
    if (start.front() == '{') {
        auto foreign = import_bitwarden_json(text);
        // A foreign export past the bounds is refused as such; read as the
        // own export it would only fail with another text.
        if (foreign || foreign.error().kind == ErrorKind::ImportTooLarge) {
            return foreign;
        }
        return import_own_json(text);
    }
    return import_csv(text);
}

}  // namespace qv::vault
