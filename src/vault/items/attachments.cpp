/*
 * Stores, returns, exports and removes the files attached to items. An attachment is a vault entry
 * of its own, holding the bytes, plus a line in its item's record that names it, so adding and
 * removing touch both. Those two run inside change_vault, while reading and exporting run inside
 * with_vault on a const vault. Decrypted bytes are wiped on each way out once they have been used.
 */
#include "vault/items/attachments.hpp"

#include "platform/files.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/unicode.hpp"

#include <quorvane/crypto/secret.hpp>

#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <utility>

namespace qv::vault {

namespace {

// Used when the category is empty or nothing but spaces.
constexpr std::string_view kDefaultCategory = "Documents";

// The name the file is listed under: its last path component, or "file"
// when there is none or it is not UTF-8 text.
std::string attachment_name(const std::string& src) {
    std::string name = std::filesystem::path(src).filename().string();
    // A path that ends in a slash has an empty last component, so "/home/docs/" is listed as
    // "file".
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
        return "file";
    }
    return name;
}

std::string_view mime_for(std::string_view name) {
    // The count must match the rows. A larger count would add a pair with an empty extension, and
    // a name ending in a dot would then match it and get an empty type.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes{{
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"svg", "image/svg+xml"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"csv", "text/csv"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"zip", "application/zip"},
    }};
    const std::size_t dot = name.rfind('.');
    // Only the part after the last dot counts, in any case: "Scan.v2.PDF" gives "pdf". A name
    // without a dot is looked up whole, so a file called just "pdf" gets the PDF type as well.
    const std::string extension =
        to_lower_full(dot == std::string_view::npos ? name : name.substr(dot + 1));
    for (const auto& [known, mime] : kTypes) {
        if (known == extension) {
            return mime;
        }
    }
    return "application/octet-stream";
}

std::string base64(const crypto::Bytes& bytes) {
    if (bytes.empty()) {
        return {};
    }
    // Every three bytes, or part of three, become four characters, and EVP_EncodeBlock adds a NUL
    // after them. Five bytes need 4 * 2 + 1 = 9; it returns 8, and the resize below cuts the NUL
    // off.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// The bytes of an attachment entry the caller names; ids without the
// attachment prefix name an item or the metadata, never a file.
Result<crypto::Bytes, Error> attachment_bytes(const crypto::Vault& vault, std::string_view att_id) {
    if (!is_attachment_name(att_id)) {
        return fail(ErrorKind::AttachmentNotFound);
    }
    auto bytes = vault.get(att_id);
    // Every failure of the lookup gets this one answer, so callers cannot tell a missing entry
    // from one that does not open.
    if (!bytes) {
        return fail(ErrorKind::AttachmentNotFound);
    }
    return std::move(bytes).value();
}

}  // namespace

Result<records::Attachment, Error> add_attachment(const Env& env, Session& session,
                                                  ActivePath& active, const std::string& item_id,
                                                  const std::string& src,
                                                  const std::string& category) {
    // A locked vault is answered before the file is looked at.
    if (auto path = active_vault_path(active); !path) {
        return path.failure();
    }
    // Read before Session is taken, so the bridge and the phone sync do
    // not wait on the disk. Only a regular file is read, and never more than
    // the limit: a FIFO or a device cannot hang the program or fill memory.
    auto read = platform::read_regular_file(src, kMaxAttachmentBytes);
    // Only the size limit has an answer of its own; a missing file, a folder or a read error all
    // come back as FileUnreadable.
    if (!read) {
        return fail(read.error().kind == platform::ReadFailure::Kind::TooLarge
                        ? ErrorKind::AttachmentTooLarge
                        : ErrorKind::FileUnreadable);
    }
    crypto::Bytes bytes = std::move(read).value();
    // Covers every return below, including those after change_vault fails.
    crypto::WipeOnExit wipe_bytes(bytes);

    records::Attachment attachment;
    attachment.name = attachment_name(src);
    attachment.mime = std::string(mime_for(attachment.name));
    attachment.size = bytes.size();
    const std::string_view trimmed = trim_unicode_space(category);
    attachment.category = std::string(trimmed.empty() ? kDefaultCategory : trimmed);

    // No lock has been held since the check at the top, so the vault may have been locked or
    // replaced while the file was read. That is why the item is looked up in here and not earlier.
    return change_vault(env, session, active,
                        [&](crypto::Vault& vault) -> Result<records::Attachment, Error> {
                            // The item is found before anything is stored, so an unknown id
                            // leaves no entry behind that no item lists.
                            auto record = find_item(vault, item_id);
                            // Set up before the check, so the decrypted record is wiped on the
                            // failing returns as well as on success.
                            const records::WipeOnExit wiped(record);
                            if (!record) {
                                return fail(item_failure(record.error()));
                            }
                            const auto uuid = random_uuid();
                            if (!uuid) {
                                return fail(ErrorKind::AttachmentStoreFailed);
                            }
                            attachment.id = std::string(kAttachmentPrefix) + *uuid;
                            // One millisecond stamp serves both the file's entry and the item's,
                            // so the two carry the same time. The record's own updated_at comes
                            // from unix_now instead.
                            const std::uint64_t stamp = env.unix_now_ms();
                            // The bytes go in before the record lists them, so a failure here
                            // returns with the item's record unchanged.
                            if (!vault.put(attachment.id, bytes, stamp)) {
                                return fail(ErrorKind::AttachmentStoreFailed);
                            }
                            record->attachments.push_back(attachment);
                            record->updated_at = env.unix_now();
                            if (!store_item(vault, item_id, *record, stamp)) {
                                return fail(ErrorKind::ItemUpdateFailed);
                            }
                            return attachment;
                        });
}

Result<std::string, Error> get_attachment(Session& session, const std::string& att_id) {
    return with_vault(session, [&](const crypto::Vault& vault) -> Result<std::string, Error> {
        auto bytes = attachment_bytes(vault, att_id);
        if (!bytes) {
            return bytes.failure();
        }
        std::string text = base64(*bytes);
        // The text is complete by now, so the raw bytes can go before it is returned.
        crypto::secure_wipe(*bytes);
        return text;
    });
}

Result<void, Error> save_attachment(const Env& env, Session& session, const std::string& att_id,
                                    const std::string& dest) {
    return with_vault(session, [&](const crypto::Vault& vault) -> Result<void, Error> {
        auto bytes = attachment_bytes(vault, att_id);
        if (!bytes) {
            return bytes.failure();
        }
        // Worked out after the attachment is found, so an unknown id is reported before a bad
        // destination.
        const auto target = destination_path(env, dest);
        if (!target) {
            crypto::secure_wipe(*bytes);
            return target.failure();
        }
        // The file holds the vault's plaintext: only its owner may read it.
        auto written = platform::write_file_atomic(*target, *bytes, platform::kPrivateFileMode);
        // Wiped before the outcome is looked at, so a failed write leaves no plaintext in this
        // buffer either.
        crypto::secure_wipe(*bytes);
        return system_step(std::move(written));
    });
}

Result<void, Error> remove_attachment(const Env& env, Session& session, ActivePath& active,
                                      const std::string& item_id, const std::string& att_id) {
    return change_vault(env, session, active, [&](crypto::Vault& vault) -> Result<void, Error> {
        // Turns away the metadata entry and attachment entries before anything in the vault is
        // changed.
        if (!is_item_name(item_id)) {
            return fail(ErrorKind::ItemNotFound);
        }
        release_attachments(vault, item_id, {att_id});
        auto record = read_item(vault, item_id);
        const records::WipeOnExit wiped(record);
        if (!record) {
            return fail(item_failure(record.error()));
        }
        // Drops every line with this id. Finding none is not an error: the record is still stored,
        // with a new updated_at.
        std::erase_if(record->attachments, [&att_id](const records::Attachment& attachment) {
            return attachment.id == att_id;
        });
        record->updated_at = env.unix_now();
        if (!store_item(vault, item_id, *record, env.unix_now_ms())) {
            return fail(ErrorKind::ItemUpdateFailed);
        }
        return {};
    });
}

}  // namespace qv::vault
