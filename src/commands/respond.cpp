/*
 * Turns the result of a command body into the text of its answer. A failure skips the writer and
 * is handed on as a failure; a success has its value moved into a writer that returns the JSON
 * text. The functions differ in the value type they accept and the writer they pick, and share one
 * helper for the order of these steps. No state is kept between calls.
 */
#include "commands/respond.hpp"

#include "records/json_writer.hpp"

#include <utility>

namespace qv::commands {

namespace {

// The writer may be a lambda or a plain function, as long as it accepts a T and its return
// converts to Outcome. The result is spent afterwards, since its failure or value is moved out.
template <class T, class Write>
Outcome respond_with(BodyResult<T>&& result, Write write) {
    // This test has to come before value(), because a failed result holds no value to write.
    if (!result) {
        return std::move(result).failure();
    }
    return write(std::move(result).value());
}

}  // namespace

// Handled apart from the helper because a void result has no value to pass to a writer.
Outcome respond_unit(BodyResult<void> result) {
    if (!result) {
        return std::move(result).failure();
    }
    return std::string("null");
}

Outcome respond_bool(BodyResult<bool> result) {
    return respond_with(std::move(result),
                        [](bool value) { return std::string(value ? "true" : "false"); });
}

// Written as bare digits at full 64-bit range: 18446744073709551615 keeps all 20 digits, though a
// reader that parses numbers as doubles is exact only up to 2^53.
Outcome respond_count(BodyResult<std::uint64_t> result) {
    return respond_with(std::move(result), [](std::uint64_t n) { return std::to_string(n); });
}

Outcome respond_string(BodyResult<std::string> result) {
    return respond_with(std::move(result), [](const std::string& text) {
        std::string out;
        records::append_json_string(out, text);
        return out;
    });
}

Outcome respond_item_count(BodyResult<records::ItemCount> result) {
    return respond_with(std::move(result), records::write_item_count);
}

Outcome respond_created_vault(BodyResult<records::CreatedVault> result) {
    return respond_with(std::move(result), records::write_created_vault);
}

Outcome respond_vault_status(BodyResult<records::VaultStatus> result) {
    return respond_with(std::move(result), records::write_vault_status);
}

Outcome respond_item_record(BodyResult<records::ItemRecord> result) {
    return respond_with(std::move(result), records::write_item_record_result);
}

Outcome respond_meta(BodyResult<records::Meta> result) {
    return respond_with(std::move(result), records::write_get_meta_result);
}

Outcome respond_audit_report(BodyResult<records::AuditReport> result) {
    return respond_with(std::move(result), records::write_audit_report);
}

Outcome respond_attachment(BodyResult<records::Attachment> result) {
    return respond_with(std::move(result), records::write_attachment_result);
}

Outcome respond_pairing_info(BodyResult<records::PairingInfo> result) {
    return respond_with(std::move(result), records::write_pairing_info);
}

// An empty list is still a success and goes to the writer like any other.
Outcome respond_item_summaries(BodyResult<std::vector<records::ItemSummary>> result) {
    return respond_with(std::move(result), records::item_summaries_to_json);
}

Outcome respond_item_records(BodyResult<std::vector<records::ItemRecord>> result) {
    return respond_with(std::move(result), records::item_records_to_json);
}

Outcome respond_duplicate_groups(BodyResult<std::vector<records::DuplicateGroup>> result) {
    return respond_with(std::move(result), records::duplicate_groups_to_json);
}

Outcome respond_profile_infos(BodyResult<std::vector<records::ProfileInfo>> result) {
    return respond_with(std::move(result), records::profile_infos_to_json);
}

Outcome respond_device_infos(BodyResult<std::vector<records::DeviceInfo>> result) {
    return respond_with(std::move(result), records::device_infos_to_json);
}

}  // namespace qv::commands
