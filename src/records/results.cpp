/*
 * Turns finished answer structs into compact JSON. The single-record writers append to the
 * caller's string, so several calls can build one larger text, while the list function returns a
 * string of its own; the layout of both comes from the shared schema helpers.
 */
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

std::string item_summaries_to_json(const std::vector<ItemSummary>& summaries) {
    return detail::to_compact(summaries);
}

}  // namespace qv::records
