// The field lists of every record and result shape, in declaration order:
// the key order of both written forms and the element order of the array
// form. Private to the records library.
#pragma once

#include "records/detail/codec.hpp"
#include "records/device.hpp"
#include "records/item_record.hpp"
#include "records/meta.hpp"
#include "records/profile.hpp"
#include "records/results.hpp"

namespace qv::records::detail {

// ---------------------------------------------------------------- item kind

bool read_item_kind(ReadContext& context, ItemKind& out, std::string_view name);

// The kind is also accepted as an object of one member, the variant's name
// with null: {"card":null}.
class KindFrame final : public Frame {
public:
    // The frame fills the kind in place through this bare pointer, so the target has to stay where
    // it is until the frame has ended.
    explicit KindFrame(ItemKind* out) : m_out(out) {}
    bool key(DocumentReader& reader, std::string_view key) override;
    bool value(DocumentReader& reader, const Scalar& scalar) override;
    bool start(DocumentReader& reader, bool object) override;
    bool end(DocumentReader& reader) override;

private:
    // The one accepted path is key, null, end, each step moving the state on by one. {"card":null}
    // goes from want_key to want_null to want_end and closes. {} ends while still in want_key and
    // fails; the second member of {"card":null,"note":null} fails at its key, because the state is
    // want_end by then.
    enum class State { want_key, want_null, want_end };
    ItemKind* m_out;
    State m_state = State::want_key;
};

// A string is settled at once in scalar(), while the object form needs a KindFrame to follow its
// member. The specialization has to be declared before any code that would instantiate
// Codec<ItemKind>, such as the reading or writing of an ItemRecord.
template <>
struct Codec<ItemKind> {
    // Goes into the type errors of both scalar() and from_value(), so that the two word a mismatch
    // alike.
    static constexpr std::string_view expected = "string or map";
    static bool scalar(ReadContext& context, ItemKind& out, const Scalar& s) {
        if (s.kind == Scalar::Kind::string) {
            return read_item_kind(context, out, s.text);
        }
        // Any scalar but a string gets here. With the path at Path::document the message is a bare
        // "expected value"; otherwise it names what was found and what was wanted.
        if (context.path() == Path::document) {
            return context.fail("expected value");
        }
        return context.invalid_type(context.found(s), expected);
    }
    static bool start(DocumentReader& reader, ItemKind& out, bool object) {
        // An array gets the bare message here, whereas from_value() reports it as a type error
        // against `expected`.
        if (!object) {
            return reader.fail("expected value");
        }
        // Returning true does not mean the kind is known yet: the pushed frame receives the member
        // and only then writes to `out`.
        reader.push(std::make_unique<KindFrame>(&out));
        return true;
    }
    static bool from_value(ReadContext& context, ItemKind& out, const nlohmann::json& value);
    // Writes the string form whichever form was read, so {"card":null} comes back out as "card".
    static void write(JsonWriter& writer, ItemKind kind) { writer.text(item_kind_name(kind)); }
};

// ---------------------------------------------------------------- records

template <>
struct Schema<CustomField> {
    static constexpr std::string_view name = "CustomField";
    // The quoted name is the key in the JSON and the member pointer says where its value lives. A
    // C++ member can be renamed without touching the written form as long as the string stays the
    // same.
    static constexpr auto fields = std::tuple{
        required("label", &CustomField::label),
        required("value", &CustomField::value),
        defaulted("secret", &CustomField::secret),
    };
};

// Only category is not required. In the array form it is element 4, right after size.
template <>
struct Schema<Attachment> {
    static constexpr std::string_view name = "Attachment";
    static constexpr auto fields = std::tuple{
        required("id", &Attachment::id),
        required("name", &Attachment::name),
        required("mime", &Attachment::mime),
        required("size", &Attachment::size),
        defaulted("category", &Attachment::category),
    };
};

// Only kind and title are required of an item. Positions count in the array form: schema is
// element 0, kind 1, title 2 and updated_at 15. A field inserted in the middle would shift those
// after it, and arrays written in the old order would no longer line up.
template <>
struct Schema<ItemRecord> {
    static constexpr std::string_view name = "ItemRecord";
    static constexpr auto fields = std::tuple{
        defaulted("schema", &ItemRecord::schema),
        required("kind", &ItemRecord::kind),
        required("title", &ItemRecord::title),
        defaulted("username", &ItemRecord::username),
        defaulted("password", &ItemRecord::password),
        defaulted("url", &ItemRecord::url),
        defaulted("notes", &ItemRecord::notes),
        defaulted("totp", &ItemRecord::totp),
        defaulted("custom", &ItemRecord::custom),
        defaulted("attachments", &ItemRecord::attachments),
        defaulted("tags", &ItemRecord::tags),
        defaulted("favorite", &ItemRecord::favorite),
        defaulted("archived", &ItemRecord::archived),
        defaulted("folder", &ItemRecord::folder),
        defaulted("created_at", &ItemRecord::created_at),
        defaulted("updated_at", &ItemRecord::updated_at),
    };
};

template <>
struct Schema<FolderEntry> {
    static constexpr std::string_view name = "FolderEntry";
    static constexpr auto fields = std::tuple{
        required("id", &FolderEntry::id),
        required("name", &FolderEntry::name),
    };
};

// Neither field is required, unlike those of FolderEntry, where both are.
template <>
struct Schema<Meta> {
    static constexpr std::string_view name = "Meta";
    static constexpr auto fields = std::tuple{
        defaulted("members", &Meta::members),
        defaulted("folders", &Meta::folders),
    };
};

template <>
struct Schema<Profile> {
    static constexpr std::string_view name = "Profile";
    static constexpr auto fields = std::tuple{
        required("id", &Profile::id),
        required("name", &Profile::name),
        required("role", &Profile::role),
    };
};

// The one defaulted field, rendezvous_hex, sits in the middle. In the array form it is element 3,
// so status stays element 4 even for a device whose rendezvous_hex is empty.
template <>
struct Schema<Device> {
    static constexpr std::string_view name = "Device";
    static constexpr auto fields = std::tuple{
        required("id", &Device::id),
        required("name", &Device::name),
        required("token_hex", &Device::token_hex),
        defaulted("rendezvous_hex", &Device::rendezvous_hex),
        required("status", &Device::status),
        required("paired_at", &Device::paired_at),
        required("last_seen", &Device::last_seen),
    };
};

// ---------------------------------------------------------------- result shapes
// Written only; `defaulted` merely lists them.

template <>
struct Schema<ItemSummary> {
    static constexpr std::string_view name = "ItemSummary";
    // Leaves out password, notes, totp, custom, attachments and tags, which the full item has, and
    // adds the id, which the item lacks. A name added here becomes part of each summary written.
    static constexpr auto fields = std::tuple{
        defaulted("id", &ItemSummary::id),
        defaulted("kind", &ItemSummary::kind),
        defaulted("title", &ItemSummary::title),
        defaulted("username", &ItemSummary::username),
        defaulted("url", &ItemSummary::url),
        defaulted("favorite", &ItemSummary::favorite),
        defaulted("archived", &ItemSummary::archived),
        defaulted("folder", &ItemSummary::folder),
        defaulted("updated_at", &ItemSummary::updated_at),
    };
};

template <>
struct Schema<AuditIssue> {
    static constexpr std::string_view name = "AuditIssue";
    static constexpr auto fields = std::tuple{
        defaulted("id", &AuditIssue::id),
        defaulted("title", &AuditIssue::title),
        defaulted("weak", &AuditIssue::weak),
        defaulted("reused", &AuditIssue::reused),
    };
};

// Two fields share a line here, but the key order still runs left to right: total, weak, reused,
// strong, issues.
template <>
struct Schema<AuditReport> {
    static constexpr std::string_view name = "AuditReport";
    static constexpr auto fields = std::tuple{
        defaulted("total", &AuditReport::total),   defaulted("weak", &AuditReport::weak),
        defaulted("reused", &AuditReport::reused), defaulted("strong", &AuditReport::strong),
        defaulted("issues", &AuditReport::issues),
    };
};

// Lists password_len where the item itself has password, so the password text is not among the
// written keys.
template <>
struct Schema<DuplicateEntry> {
    static constexpr std::string_view name = "DuplicateEntry";
    static constexpr auto fields = std::tuple{
        defaulted("id", &DuplicateEntry::id),
        defaulted("title", &DuplicateEntry::title),
        defaulted("username", &DuplicateEntry::username),
        defaulted("url", &DuplicateEntry::url),
        defaulted("updated_at", &DuplicateEntry::updated_at),
        defaulted("password_len", &DuplicateEntry::password_len),
    };
};

// With passwords_differ last, it follows the whole of items in the output.
template <>
struct Schema<DuplicateGroup> {
    static constexpr std::string_view name = "DuplicateGroup";
    static constexpr auto fields = std::tuple{
        defaulted("key", &DuplicateGroup::key),
        defaulted("domain", &DuplicateGroup::domain),
        defaulted("items", &DuplicateGroup::items),
        defaulted("passwords_differ", &DuplicateGroup::passwords_differ),
    };
};

// Starts with the same three keys as Profile, in the same order, then adds has_vault.
template <>
struct Schema<ProfileInfo> {
    static constexpr std::string_view name = "ProfileInfo";
    static constexpr auto fields = std::tuple{
        defaulted("id", &ProfileInfo::id),
        defaulted("name", &ProfileInfo::name),
        defaulted("role", &ProfileInfo::role),
        defaulted("has_vault", &ProfileInfo::has_vault),
    };
};

// Has the keys of Device without token_hex and rendezvous_hex; the other five keep their order.
template <>
struct Schema<DeviceInfo> {
    static constexpr std::string_view name = "DeviceInfo";
    static constexpr auto fields = std::tuple{
        defaulted("id", &DeviceInfo::id),
        defaulted("name", &DeviceInfo::name),
        defaulted("status", &DeviceInfo::status),
        defaulted("paired_at", &DeviceInfo::paired_at),
        defaulted("last_seen", &DeviceInfo::last_seen),
    };
};

template <>
struct Schema<PairingInfo> {
    static constexpr std::string_view name = "PairingInfo";
    static constexpr auto fields = std::tuple{
        defaulted("code", &PairingInfo::code),
        defaulted("ip", &PairingInfo::ip),
        defaulted("port", &PairingInfo::port),
        defaulted("device_id", &PairingInfo::device_id),
    };
};

// A single field still goes into a tuple, so this list has the same shape as the longer ones.
template <>
struct Schema<VaultStatus> {
    static constexpr std::string_view name = "VaultStatus";
    static constexpr auto fields = std::tuple{defaulted("exists", &VaultStatus::exists)};
};

template <>
struct Schema<ItemCount> {
    static constexpr std::string_view name = "ItemCount";
    static constexpr auto fields = std::tuple{defaulted("item_count", &ItemCount::item_count)};
};

// The recovery_key value is part of the written text, so whatever keeps or logs that text holds
// the key too.
template <>
struct Schema<CreatedVault> {
    static constexpr std::string_view name = "CreatedVault";
    static constexpr auto fields = std::tuple{
        defaulted("item_count", &CreatedVault::item_count),
        defaulted("recovery_key", &CreatedVault::recovery_key),
    };
};

}  // namespace qv::records::detail
