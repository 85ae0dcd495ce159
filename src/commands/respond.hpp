// Turning a body's outcome into the answer of the call: on success the
// compact JSON text of the value, written by the records' writers (keys in
// declaration order, 64-bit numbers exact); on failure the body's text for
// the user, unchanged.
#pragma once

#include "records/item_record.hpp"
#include "records/meta.hpp"
#include "records/results.hpp"

#include <quorvane/result.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::commands {

// ok: the JSON answer text; error: the text for the user.
using Outcome = Result<std::string, std::string>;

template <class T>
using BodyResult = Result<T, std::string>;

Outcome respond_unit(BodyResult<void> result);
Outcome respond_bool(BodyResult<bool> result);
Outcome respond_count(BodyResult<std::uint64_t> result);
Outcome respond_string(BodyResult<std::string> result);
Outcome respond_item_count(BodyResult<records::ItemCount> result);
Outcome respond_created_vault(BodyResult<records::CreatedVault> result);
Outcome respond_vault_status(BodyResult<records::VaultStatus> result);
Outcome respond_item_record(BodyResult<records::ItemRecord> result);
Outcome respond_meta(BodyResult<records::Meta> result);
Outcome respond_audit_report(BodyResult<records::AuditReport> result);
Outcome respond_attachment(BodyResult<records::Attachment> result);
Outcome respond_pairing_info(BodyResult<records::PairingInfo> result);
Outcome respond_item_summaries(BodyResult<std::vector<records::ItemSummary>> result);
Outcome respond_item_records(BodyResult<std::vector<records::ItemRecord>> result);
Outcome respond_duplicate_groups(BodyResult<std::vector<records::DuplicateGroup>> result);
Outcome respond_profile_infos(BodyResult<std::vector<records::ProfileInfo>> result);
Outcome respond_device_infos(BodyResult<std::vector<records::DeviceInfo>> result);

}  // namespace qv::commands
