// Any bytes as a CSV import file, and as the cells of an export. Checks that
// the importer never crashes and only builds records its rules allow, and
// that whatever cells the writer is given read back as themselves.

#include "vault/transfer/csv.hpp"
#include "vault/transfer/importers.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_import(std::string_view text) {
    using qv::records::ItemKind;
    const auto imported = qv::vault::import_csv(text);
    require(imported.ok());
    for (const auto& record : *imported) {
        require(!record.title.empty());
        require(record.created_at == 0 && record.updated_at == 0 && record.schema == 1);
        require(!record.favorite && !record.archived && record.folder.empty());
        if (record.kind != ItemKind::login) {
            require(record.url.empty() && record.totp.empty());
        }
        if (record.kind == ItemKind::note || record.kind == ItemKind::identity) {
            require(record.username.empty() && record.password.empty());
        }
        if (record.kind == ItemKind::login || record.kind == ItemKind::note) {
            require(record.custom.empty());
        }
        for (const auto& field : record.custom) {
            require(!field.value.empty());
        }
    }
}

// The input split at NUL bytes into cells, written as records of ten cells
// after the export's header, then read back.
void check_round_trip(std::string_view text) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = text.find('\0', start);
        cells.emplace_back(text.substr(start, nul == std::string_view::npos ? nul : nul - start));
        if (nul == std::string_view::npos) {
            break;
        }
        start = nul + 1;
    }
    cells.resize((cells.size() + 9) / 10 * 10);

    std::string out;
    qv::vault::append_csv_record(
        out, {"folder", "favorite", "type", "name", "notes", "fields", "login_uri",
              "login_username", "login_password", "login_totp"});
    for (std::size_t i = 0; i < cells.size(); i += 10) {
        qv::vault::append_csv_record(
            out, {cells[i], cells[i + 1], cells[i + 2], cells[i + 3], cells[i + 4], cells[i + 5],
                  cells[i + 6], cells[i + 7], cells[i + 8], cells[i + 9]});
    }

    qv::vault::CsvReader reader(out);
    std::vector<std::string> row;
    require(reader.next(row) && row.size() == 10 && row[0] == "folder");
    for (std::size_t i = 0; i < cells.size(); i += 10) {
        require(reader.next(row));
        require(std::vector<std::string>(cells.begin() + static_cast<std::ptrdiff_t>(i),
                                         cells.begin() + static_cast<std::ptrdiff_t>(i + 10)) ==
                row);
    }
    require(!reader.next(row));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_import(text);
    check_round_trip(text);
    return 0;
}
