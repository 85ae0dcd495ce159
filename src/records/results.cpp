#include "records/results.hpp"

#include "records/detail/schema.hpp"

namespace qv::records {

void write_item_summary(const ItemSummary& summary, std::string& out) {
    detail::write_compact(summary, out);
}

void write_audit_issue(const AuditIssue& issue, std::string& out) {
    detail::write_compact(issue, out);
}

void write_duplicate_group(const DuplicateGroup& group, std::string& out) {
    detail::write_compact(group, out);
}

void write_duplicate_entry(const DuplicateEntry& entry, std::string& out) {
    detail::write_compact(entry, out);
}

void write_profile_info(const ProfileInfo& info, std::string& out) {
    detail::write_compact(info, out);
}

void write_device_info(const DeviceInfo& info, std::string& out) {
    detail::write_compact(info, out);
}

void append_audit_report(const AuditReport& report, std::string& out) {
    detail::write_compact(report, out);
}

void append_duplicate_groups(const std::vector<DuplicateGroup>& groups, std::string& out) {
    detail::write_compact(groups, out);
}

std::string write_audit_report(const AuditReport& report) {
    return detail::to_compact(report);
}

std::string write_pairing_info(const PairingInfo& info) {
    return detail::to_compact(info);
}

std::string write_vault_status(const VaultStatus& status) {
    return detail::to_compact(status);
}

std::string write_item_count(const ItemCount& count) {
    return detail::to_compact(count);
}

std::string write_created_vault(const CreatedVault& created) {
    return detail::to_compact(created);
}

std::string item_summaries_to_json(const std::vector<ItemSummary>& summaries) {
    return detail::to_compact(summaries);
}

std::string duplicate_groups_to_json(const std::vector<DuplicateGroup>& groups) {
    return detail::to_compact(groups);
}

std::string profile_infos_to_json(const std::vector<ProfileInfo>& infos) {
    return detail::to_compact(infos);
}

std::string device_infos_to_json(const std::vector<DeviceInfo>& infos) {
    return detail::to_compact(infos);
}

}  // namespace qv::records
