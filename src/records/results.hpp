// The shapes in which commands answer the front end. They only travel
// outward: each has a compact writer and no reader.
#pragma once

#include "records/item_record.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qv::records {

// One live item of the `list_items` answer; no secrets.
struct ItemSummary {
    std::string id;
    ItemKind kind = ItemKind::login;
    std::string title;
    std::string username;
    std::string url;
    bool favorite = false;
    bool archived = false;
    std::string folder;
    std::uint64_t updated_at = 0;
};

struct AuditIssue {
    std::string id;
    std::string title;
    bool weak = false;
    bool reused = false;
};

struct AuditReport {
    std::uint64_t total = 0;
    std::uint64_t weak = 0;
    std::uint64_t reused = 0;
    std::uint64_t strong = 0;
    std::vector<AuditIssue> issues;
};

// One login of a duplicate group: the password's length, never the password.
struct DuplicateEntry {
    std::string id;
    std::string title;
    std::string username;
    std::string url;
    std::uint64_t updated_at = 0;
    std::uint64_t password_len = 0;
};

struct DuplicateGroup {
    std::string key;
    std::string domain;
    std::vector<DuplicateEntry> items;
    bool passwords_differ = false;
};

struct ProfileInfo {
    std::string id;
    std::string name;
    std::string role;
    bool has_vault = false;
};

// A paired phone as the front end sees it: no token, no rendezvous id.
struct DeviceInfo {
    std::string id;
    std::string name;
    std::string status;
    std::uint64_t paired_at = 0;
    std::uint64_t last_seen = 0;
};

struct PairingInfo {
    std::string code;
    std::string ip;
    std::uint16_t port = 0;
    std::string device_id;
};

struct VaultStatus {
    bool exists = false;
};

struct ItemCount {
    std::uint64_t item_count = 0;
};

struct CreatedVault {
    std::uint64_t item_count = 0;
    std::string recovery_key;
};

// Element writers: append one compact object to `out`.
void write_item_summary(const ItemSummary& summary, std::string& out);
void write_audit_issue(const AuditIssue& issue, std::string& out);
void write_duplicate_group(const DuplicateGroup& group, std::string& out);
void write_duplicate_entry(const DuplicateEntry& entry, std::string& out);
void write_profile_info(const ProfileInfo& info, std::string& out);
void write_device_info(const DeviceInfo& info, std::string& out);

// The answer of list_items: a compact array, "[]" when empty (commands
// write every other answer through values.hpp).
std::string item_summaries_to_json(const std::vector<ItemSummary>& summaries);

}  // namespace qv::records
