// The importers: the text of an import file in, the items it describes (or
// the kind of failure that keeps it from being read) out. They read no file, keep no state and
// look at no clock; storing the records is the import commands' work.
#pragma once

#include "records/item_record.hpp"
#include "vault/base/errors.hpp"

#include <quorvane/result.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::vault {

using ImportResult = Result<std::vector<records::ItemRecord>, Error>;

// An import of more items than this fails as ImportTooLarge, as
// a file over the size bound does: a file of tiny rows must not turn into
// gigabytes of records.
inline constexpr std::size_t kMaxImportItems = 1'000'000;

// Picks the importer by the format value ("csv", "bitwarden_json" or "json",
// compared exactly) or, for any other value, by the first character after
// the white space at the start: "[" the own export, "{" the foreign export
// and failing that the own one, anything else (or nothing) CSV. A
// byte-order mark at the very start is skipped for that look, and each
// importer skips it too.
ImportResult parse_import(std::string_view text, std::string_view format);

// A CSV file whose header row names the columns; one item per further row,
// its kind from a type column or from which cells are filled. Any text
// gives a list, unless it has more than kMaxImportItems rows.
ImportResult import_csv(std::string_view text, std::size_t max_items = kMaxImportItems);

// The foreign JSON export: an object whose "items" array holds one object
// per item. Only logins keep their login data; every other element becomes
// a note.
ImportResult import_bitwarden_json(std::string_view text, std::size_t max_items = kMaxImportItems);

// The program's own JSON export: an array of item records, taken as they
// are.
ImportResult import_own_json(std::string_view text, std::size_t max_items = kMaxImportItems);

}  // namespace qv::vault
