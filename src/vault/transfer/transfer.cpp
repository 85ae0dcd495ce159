#include "vault/transfer/transfer.hpp"

#include "vault/base/storage.hpp"

#include "platform/files.hpp"
#include "records/json_writer.hpp"
#include "records/wipe.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"
#include "vault/base/unicode.hpp"
#include "vault/transfer/csv.hpp"
#include "vault/transfer/importers.hpp"

#include <quorvane/crypto/secret.hpp>

#include <new>
#include <span>

namespace qv::vault {

namespace {

using records::ItemRecord;

// Import files are read whole into memory; this keeps a wrong pick (a disk
// image, a video) from taking all of it. The README states the bound.
constexpr std::uint64_t kMaxImportFileBytes = 100 * 1024 * 1024;

// An import file's bytes, wiped when dropped: they are a whole vault's worth
// of passwords in the clear.
class ImportFile final {
public:
    explicit ImportFile(platform::Bytes bytes) : m_bytes(std::move(bytes)) {}
    ImportFile(const ImportFile&) = delete;
    ImportFile& operator=(const ImportFile&) = delete;
    ImportFile(ImportFile&&) = default;
    ImportFile& operator=(ImportFile&&) = delete;
    ~ImportFile() { crypto::secure_wipe(m_bytes); }

    std::string_view text() const {
        return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
    }

private:
    platform::Bytes m_bytes;
};

// Only a regular file is read, so that a FIFO or a device picked by mistake
// cannot hang the program; the reason for any failure stays unsaid.
Result<ImportFile, Error> read_import_file(const std::string& src) {
    auto bytes = platform::read_regular_file(src, kMaxImportFileBytes);
    if (!bytes) {
        return fail(ErrorKind::FileUnreadable);
    }
    ImportFile file(std::move(bytes).value());
    if (!is_valid_utf8(file.text())) {
        return fail(ErrorKind::FileUnreadable);
    }
    return file;
}

Result<std::vector<ItemRecord>, Error> read_and_parse(const std::string& src,
                                                      const std::string& format) {
    auto file = read_import_file(src);
    if (!file) {
        return file.failure();
    }
    try {
        return parse_import(file->text(), format);
    } catch (const std::bad_alloc&) {
        // A file within the bound can still describe more items than
        // memory holds.
        return fail(ErrorKind::ImportTooLarge);
    }
}

// Every import stores its records as new items, stamped with the time of the
// import like every other change a user makes (so a stale copy from the phone
// cannot win the merge against them).
Result<std::uint64_t, Error> store_new_items(crypto::Vault& vault,
                                             const std::vector<ItemRecord>& records,
                                             std::uint64_t stamp) {
    for (const ItemRecord& record : records) {
        const auto id = random_uuid();
        if (!id || !store_item(vault, *id, record, stamp)) {
            return fail(ErrorKind::ImportStoreFailed);
        }
    }
    return static_cast<std::uint64_t>(records.size());
}

// The export's text of every live item in entry order, built whole before
// anything is written. An item that does not read is left out rather than
// failing the export: the user keeps a way to take every other item along,
// and the listing shows the one that is missing.
Result<std::string, Error> plaintext_export(const crypto::Vault& vault, bool json) {
    std::string out;
    Result<void, Error> walked;
    if (json) {
        records::JsonWriter pretty(out, records::JsonWriter::Style::pretty);
        pretty.begin_array();
        walked =
            for_each_live_item(vault, OnUnreadable::Skip, [&](std::string_view, ItemRecord&& item) {
                records::write_item_record_pretty(item, pretty);
            });
        pretty.end_array();
    } else {
        append_csv_record(out, {"folder", "favorite", "type", "name", "notes", "fields",
                                "login_uri", "login_username", "login_password", "login_totp"});
        std::string fields;
        walked =
            for_each_live_item(vault, OnUnreadable::Skip, [&](std::string_view, ItemRecord&& item) {
                fields.clear();
                for (std::size_t i = 0; i < item.custom.size(); ++i) {
                    if (i > 0) {
                        fields.push_back('\n');
                    }
                    fields.append(item.custom[i].label).append(": ").append(item.custom[i].value);
                }
                append_csv_record(out, {"", item.favorite ? "1" : "",
                                        records::item_kind_name(item.kind), item.title, item.notes,
                                        fields, item.url, item.username, item.password, item.totp});
            });
        crypto::secure_wipe(fields);
    }
    if (!walked) {
        crypto::secure_wipe(out);
        return std::move(walked).failure();
    }
    return out;
}

}  // namespace

Result<void, Error> export_encrypted(const Env& env, Session& session, const std::string& dest) {
    return with_vault(session, [&](const crypto::Vault& vault) -> Result<void, Error> {
        const auto target = destination_path(env, dest);
        if (!target) {
            return target.failure();
        }
        // The entries are already encrypted; the backup holds secrets all the
        // same, so it is private like the vault file. No folder is made.
        return write_vault_file(*target, vault);
    });
}

Result<void, Error> export_plaintext(const Env& env, Session& session, const std::string& dest,
                                     const std::string& format) {
    return with_vault(session, [&](const crypto::Vault& vault) -> Result<void, Error> {
        const auto target = destination_path(env, dest);
        if (!target) {
            return target.failure();
        }
        auto text = plaintext_export(vault, format == "json");
        if (!text) {
            return text.failure();
        }
        // Every password in the clear: only this user may read the file, and
        // it appears whole or not at all.
        auto written = platform::write_file_atomic(*target, *text, platform::kPrivateFileMode);
        crypto::secure_wipe(*text);
        return system_step(std::move(written));
    });
}

Result<std::vector<ItemRecord>, Error> preview_import(const std::string& src,
                                                      const std::string& format) {
    return read_and_parse(src, format);
}

Result<std::uint64_t, Error> import_items(const Env& env, Session& session, ActivePath& active,
                                          const std::string& src, const std::string& format) {
    // Locked is answered before the file is looked at.
    if (auto path = active_vault_path(active); !path) {
        return path.failure();
    }
    auto records = read_and_parse(src, format);
    if (!records) {
        return records.failure();
    }
    auto stored = change_vault(env, session, active,
                               [&](crypto::Vault& vault) -> Result<std::uint64_t, Error> {
                                   const std::uint64_t stamp = env.unix_now_ms();
                                   const std::uint64_t now = stamp / 1000;
                                   for (ItemRecord& record : *records) {
                                       record.created_at = now;
                                       record.updated_at = now;
                                   }
                                   return store_new_items(vault, *records, stamp);
                               });
    records::wipe(*records);
    return stored;
}

Result<std::uint64_t, Error> commit_import(const Env& env, Session& session, ActivePath& active,
                                           std::vector<ItemRecord> items) {
    auto stored = change_vault(env, session, active,
                               [&](crypto::Vault& vault) -> Result<std::uint64_t, Error> {
                                   const std::uint64_t stamp = env.unix_now_ms();
                                   const std::uint64_t now = stamp / 1000;
                                   for (ItemRecord& record : items) {
                                       if (record.created_at == 0) {
                                           record.created_at = now;
                                       }
                                       record.updated_at = now;
                                   }
                                   return store_new_items(vault, items, stamp);
                               });
    records::wipe(items);
    return stored;
}

}  // namespace qv::vault
