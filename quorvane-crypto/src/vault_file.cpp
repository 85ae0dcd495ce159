// The vault file format: reading, writing and the keyless entry operations.
#include "quorvane/crypto/vault_file.hpp"

#include "quorvane/utf8.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>

namespace qv::crypto {
namespace {

constexpr std::size_t kMagicSize = kVaultMagic.size();
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kKdfIdOffset = 9;
constexpr std::size_t kCostOffset = 10;
constexpr std::size_t kSaltLengthOffset = 22;
constexpr std::size_t kSaltOffset = 23;
constexpr std::size_t kPublicKeySize = std::tuple_size_v<PublicKey>;

std::uint32_t load_u32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// A read position over the input; every read is checked against what remains.
class Reader {
public:
    Reader(ByteView bytes, std::size_t pos) : m_bytes(bytes), m_pos(pos) {}

    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    bool at_end() const { return m_pos == m_bytes.size(); }

    bool read_u8(std::uint8_t& out) {
        if (remaining() < 1) {
            return false;
        }
        out = m_bytes[m_pos++];
        return true;
    }
    bool read_u16(std::uint16_t& out) {
        if (remaining() < 2) {
            return false;
        }
        out = static_cast<std::uint16_t>((m_bytes[m_pos] << 8) | m_bytes[m_pos + 1]);
        m_pos += 2;
        return true;
    }
    bool read_u32(std::uint32_t& out) {
        if (remaining() < 4) {
            return false;
        }
        out = load_u32(m_bytes.data() + m_pos);
        m_pos += 4;
        return true;
    }
    // A view of the next n bytes, or nothing when fewer remain.
    bool take(std::size_t n, ByteView& out) {
        if (remaining() < n) {
            return false;
        }
        out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return true;
    }
    // A 4-byte length and a view of that many bytes.
    bool read_len_prefixed(ByteView& out) {
        std::uint32_t length = 0;
        return read_u32(length) && take(length, out);
    }

private:
    ByteView m_bytes;
    std::size_t m_pos;
};

// Hands the bytes on to a sink in pieces of about kChunk bytes, so a large
// vault never needs one buffer of its whole size; byte strings of a chunk or
// more go to the sink as they are. Once the sink refuses, nothing more is
// written.
class Writer {
public:
    static constexpr std::size_t kChunk = 256 * 1024;

    explicit Writer(const VaultFile::ByteSink& sink) : m_sink(sink) { m_buffer.reserve(kChunk); }

    void u8(std::uint8_t v) {
        m_buffer.push_back(v);
        if (m_buffer.size() >= kChunk) {
            flush();
        }
    }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v >> 32));
        u32(static_cast<std::uint32_t>(v));
    }
    void raw(ByteView bytes) {
        if (bytes.size() >= kChunk) {
            flush();
            pass(bytes);
            return;
        }
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        if (m_buffer.size() >= kChunk) {
            flush();
        }
    }
    void len_prefixed(ByteView bytes) {
        u32(static_cast<std::uint32_t>(bytes.size()));
        raw(bytes);
    }
    // Bytes that stay valid until the writing ends: from a quarter of a
    // chunk on they go to the sink as they lie, without a copy.
    void stable(ByteView bytes) {
        if (bytes.size() >= kChunk / 4) {
            flush();
            pass(bytes);
            return;
        }
        raw(bytes);
    }
    // Hands on what is buffered; false when the sink refused anything.
    bool finish() {
        flush();
        return m_ok;
    }

private:
    void flush() {
        pass(m_buffer);
        m_buffer.clear();
    }
    void pass(ByteView bytes) {
        if (m_ok && !bytes.empty()) {
            m_ok = m_sink(bytes);
        }
    }

    const VaultFile::ByteSink& m_sink;
    Bytes m_buffer;
    bool m_ok = true;
};

// Shared by every container of the process, so that a revision never names
// two different contents, not even in two copies of a vault.
std::atomic<std::uint64_t> g_last_revision{0};

std::uint64_t next_revision() noexcept {
    return g_last_revision.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool writes_entry(std::uint8_t format_version, const EntryView& entry) {
    return format_version >= 2 || !entry.deleted;
}

std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint64_t load_u64(const std::uint8_t* p) {
    return (std::uint64_t{load_u32(p)} << 32) | load_u32(p + 4);
}

EntryView view_of(const VaultEntry& e) {
    return EntryView{e.entry_name, e.wrapped_key, e.ciphertext, e.stamp, e.deleted};
}

std::size_t name_hash(std::string_view name) noexcept {
    return std::hash<std::string_view>{}(name);
}

}  // namespace

bool VaultFile::storable_name(std::string_view name) noexcept {
    return name.size() <= kMaxEntryNameSize && utf8::is_valid(name);
}

Result<VaultFile::Header, VaultError> VaultFile::inspect(ByteView bytes) {
    auto header = inspect_head(bytes);
    if (!header) {
        return header;
    }
    if (auto rest = inspect_entries(bytes, *header); !rest) {
        return rest.failure();
    }
    return header;
}

Result<VaultFile::Header, VaultError> VaultFile::inspect_head(ByteView bytes) {
    const VaultError corrupt(VaultErrorKind::Corrupt);
    if (bytes.size() < kMagicSize) {
        return fail(corrupt);
    }
    if (!std::equal(kVaultMagic.begin(), kVaultMagic.end(), bytes.begin())) {
        return fail(VaultError(VaultErrorKind::BadMagic));
    }
    if (bytes.size() == kMagicSize) {
        return fail(corrupt);
    }
    Header header;
    header.version = bytes[kVersionOffset];
    if (header.version != 1 && header.version != 2) {
        return fail(VaultError(VaultErrorKind::UnsupportedVersion, header.version));
    }
    if (bytes.size() <= kKdfIdOffset) {
        return fail(corrupt);
    }
    if (bytes[kKdfIdOffset] != kVaultKdfId) {
        return fail(VaultError(VaultErrorKind::UnsupportedKdf, bytes[kKdfIdOffset]));
    }
    if (bytes.size() <= kSaltLengthOffset) {
        return fail(corrupt);
    }
    const std::size_t salt_length = bytes[kSaltLengthOffset];
    if (bytes.size() < kSaltOffset + salt_length + kPublicKeySize) {
        // Salt and public key are fixed in place; either not fitting is the
        // same error.
        return fail(corrupt);
    }
    header.kdf_params = {load_u32(bytes.data() + kCostOffset),
                         load_u32(bytes.data() + kCostOffset + 4),
                         load_u32(bytes.data() + kCostOffset + 8)};
    header.salt = bytes.subspan(kSaltOffset, salt_length);
    header.identity_public = bytes.subspan(kSaltOffset + salt_length, kPublicKeySize);

    Reader in(bytes, kSaltOffset + salt_length + kPublicKeySize);
    if (!in.read_len_prefixed(header.wrapped_identity) ||
        !in.read_len_prefixed(header.sealed_vault_key) || !in.read_u32(header.count)) {
        return fail(corrupt);
    }
    header.entries_at = bytes.size() - in.remaining();
    return header;
}

Result<void, VaultError> VaultFile::inspect_entries(ByteView bytes, Header& header) {
    const VaultError corrupt(VaultErrorKind::Corrupt);
    Reader in(bytes, header.entries_at);
    for (std::uint32_t i = 0; i < header.count; ++i) {
        std::uint16_t name_length = 0;
        ByteView name;
        ByteView blob;
        if (!in.read_u16(name_length) || !in.take(name_length, name) ||
            !utf8::is_valid(
                std::string_view(reinterpret_cast<const char*>(name.data()), name.size())) ||
            !in.read_len_prefixed(blob) || !in.read_len_prefixed(blob)) {
            return fail(corrupt);
        }
        if (header.version >= 2 && !in.take(9, blob)) {
            return fail(corrupt);
        }
    }
    if (!in.at_end()) {
        ByteView recovery;
        if (!in.read_len_prefixed(recovery) || !in.at_end()) {
            return fail(corrupt);
        }
        header.recovery_wrapped_identity = recovery;
    }
    return {};
}

VaultFile VaultFile::build(std::shared_ptr<const Bytes> source, const Header& header) {
    VaultFile file;
    file.m_format_version = header.version;
    file.m_source_version = header.version;
    file.m_kdf_params = header.kdf_params;
    file.m_salt.assign(header.salt.begin(), header.salt.end());
    std::copy(header.identity_public.begin(), header.identity_public.end(),
              file.m_identity_public.begin());
    file.m_wrapped_identity.assign(header.wrapped_identity.begin(), header.wrapped_identity.end());
    file.m_sealed_vault_key.assign(header.sealed_vault_key.begin(), header.sealed_vault_key.end());
    if (header.recovery_wrapped_identity) {
        file.m_recovery_wrapped_identity.emplace(header.recovery_wrapped_identity->begin(),
                                                 header.recovery_wrapped_identity->end());
    }
    file.m_source = std::move(source);
    // inspect walked every entry, so the count is what the bytes hold and
    // may size the lists.
    file.m_slots.reserve(header.count);
    file.m_revisions.reserve(header.count);
    file.index_grow_for(header.count);
    const std::uint8_t* const base = file.m_source->data();
    std::size_t at = header.entries_at;
    std::size_t live = 0;
    for (std::uint32_t i = 0; i < header.count; ++i) {
        const std::size_t k = load_u16(base + at);
        const std::size_t l = load_u32(base + at + 2 + k);
        const std::size_t m = load_u32(base + at + 6 + k + l);
        const std::size_t entry_at = at;
        if (header.version >= 2) {
            const std::uint8_t flags = base[at + 18 + k + l + m];
            file.m_source_as_written = file.m_source_as_written && flags <= 0x01;
            at += 19 + k + l + m;
        } else {
            at += 10 + k + l + m;
        }
        const EntryView read = file.source_entry(entry_at);
        const auto held = file.find_in_index(read.entry_name, name_hash(read.entry_name));
        if (!held) {
            file.push_slot(entry_at);
            live += read.deleted ? 0 : 1;
            continue;
        }
        // A repeat, which only a file made elsewhere holds: the newer of the
        // two stays where the name first stood. Both lie in the source.
        const EntryView kept = file.entry(*held);
        if (supersedes(read, kept)) {
            live = live - (kept.deleted ? 0 : 1) + (read.deleted ? 0 : 1);
            file.m_slots[*held] = entry_at;
        }
    }
    file.m_live_counted = {file.m_entries_revision, live};
    return file;
}

Result<VaultFile, VaultError> VaultFile::parse(ByteView bytes) {
    return parse(Bytes(bytes.begin(), bytes.end()));
}

Result<VaultFile, VaultError> VaultFile::parse(Bytes&& bytes) {
    const auto header = inspect(bytes);
    if (!header) {
        return header.failure();
    }
    // The header's views stay valid: moving a vector keeps its storage.
    auto source = std::make_shared<const Bytes>(std::move(bytes));
    return build(std::move(source), *header);
}

EntryView VaultFile::entry(std::size_t at) const noexcept {
    const std::uint64_t slot = m_slots[at];
    if ((slot & kOwned) != 0) {
        return view_of(m_owned[static_cast<std::size_t>(slot & ~kOwned)]);
    }
    return source_entry(static_cast<std::size_t>(slot));
}

EntryView VaultFile::source_entry(std::size_t offset) const noexcept {
    const std::uint8_t* const p = m_source->data() + offset;
    const std::size_t k = load_u16(p);
    const std::size_t l = load_u32(p + 2 + k);
    const std::size_t m = load_u32(p + 6 + k + l);
    EntryView view;
    view.entry_name = std::string_view(reinterpret_cast<const char*>(p + 2), k);
    view.wrapped_key = ByteView(p + 6 + k, l);
    view.ciphertext = ByteView(p + 10 + k + l, m);
    if (m_source_version >= 2) {
        view.stamp = load_u64(p + 10 + k + l + m);
        view.deleted = (p[18 + k + l + m] & 0x01) != 0;
    }
    return view;
}

std::string_view VaultFile::name_at(std::size_t at) const noexcept {
    const std::uint64_t slot = m_slots[at];
    if ((slot & kOwned) != 0) {
        return m_owned[static_cast<std::size_t>(slot & ~kOwned)].entry_name;
    }
    const std::uint8_t* const p = m_source->data() + slot;
    return std::string_view(reinterpret_cast<const char*>(p + 2), load_u16(p));
}

std::vector<VaultEntry> VaultFile::entries() const {
    std::vector<VaultEntry> out;
    out.reserve(m_slots.size());
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const EntryView e = entry(i);
        out.push_back(
            VaultEntry{std::string(e.entry_name), Bytes(e.wrapped_key.begin(), e.wrapped_key.end()),
                       Bytes(e.ciphertext.begin(), e.ciphertext.end()), e.stamp, e.deleted});
    }
    return out;
}

std::uint64_t VaultFile::byte_size() const noexcept {
    const bool v2 = m_format_version >= 2;
    std::uint64_t size = kSaltOffset + m_salt.size() + kPublicKeySize + 4 +
                         m_wrapped_identity.size() + 4 + m_sealed_vault_key.size() + 4;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const EntryView e = entry(i);
        if (writes_entry(m_format_version, e)) {
            size += 2 + e.entry_name.size() + 4 + e.wrapped_key.size() + 4 + e.ciphertext.size() +
                    (v2 ? 9 : 0);
        }
    }
    if (m_recovery_wrapped_identity) {
        size += 4 + m_recovery_wrapped_identity->size();
    }
    return size;
}

Bytes VaultFile::to_bytes() const {
    Bytes out;
    out.reserve(static_cast<std::size_t>(byte_size()));
    write_to([&out](ByteView piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
    return out;
}

bool VaultFile::write_to(const ByteSink& sink) const {
    // No width is checked here because nothing too wide can get in: the salt
    // is 16 bytes or read through a one-byte length, every byte string was
    // either read through a four-byte length or made here (put refuses a
    // plaintext too long for one), every name passed storable_name (put and
    // tombstone check it, the reader's two-byte length and UTF-8 check imply
    // it, merge copies only from containers that hold the same), and an
    // entry count of 2^32 would need hundreds of gigabytes of entries.
    const bool v2 = m_format_version >= 2;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        count += writes_entry(m_format_version, entry(i)) ? 1 : 0;
    }

    Writer out(sink);
    out.raw(kVaultMagic);
    out.u8(v2 ? 2 : 1);
    out.u8(kVaultKdfId);
    out.u32(m_kdf_params.m_cost);
    out.u32(m_kdf_params.t_cost);
    out.u32(m_kdf_params.p_cost);
    out.u8(static_cast<std::uint8_t>(m_salt.size()));
    out.raw(m_salt);
    out.raw(m_identity_public);
    out.len_prefixed(m_wrapped_identity);
    out.len_prefixed(m_sealed_vault_key);
    out.u32(count);
    // Entries still as they were read lie in the file's bytes exactly as they
    // are written when the layout is the same (and no flag byte carries bits
    // that writing clears): neighbours there go to the
    // sink as one view of those bytes, not copied field by field. A run ends
    // before it would pass a chunk; an entry of a chunk or more is written
    // field by field, so its large blob still goes on by itself.
    const bool same_layout = m_source && m_source_as_written && m_source_version == (v2 ? 2 : 1);
    std::size_t run_at = 0;
    std::size_t run_size = 0;
    const auto end_run = [&] {
        if (run_size != 0) {
            out.stable(ByteView(m_source->data() + run_at, run_size));
            run_size = 0;
        }
    };
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const EntryView e = entry(i);
        if (!writes_entry(m_format_version, e)) {
            continue;
        }
        const std::uint64_t slot = m_slots[i];
        if (same_layout && (slot & kOwned) == 0) {
            const std::size_t at = static_cast<std::size_t>(slot);
            const std::size_t size = 10 + e.entry_name.size() + e.wrapped_key.size() +
                                     e.ciphertext.size() + (v2 ? 9 : 0);
            if (size < Writer::kChunk) {
                if (run_size != 0 &&
                    (run_at + run_size != at || run_size + size > Writer::kChunk)) {
                    end_run();
                }
                if (run_size == 0) {
                    run_at = at;
                }
                run_size += size;
                continue;
            }
        }
        end_run();
        out.u16(static_cast<std::uint16_t>(e.entry_name.size()));
        out.raw(as_bytes(e.entry_name));
        out.len_prefixed(e.wrapped_key);
        out.len_prefixed(e.ciphertext);
        if (v2) {
            out.u64(e.stamp);
            out.u8(e.deleted ? 1 : 0);
        }
    }
    end_run();
    if (m_recovery_wrapped_identity) {
        out.len_prefixed(*m_recovery_wrapped_identity);
    }
    return out.finish();
}

std::vector<std::string_view> VaultFile::names() const {
    std::vector<std::string_view> names;
    names.reserve(m_slots.size());
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const EntryView e = entry(i);
        if (!e.deleted) {
            names.emplace_back(e.entry_name);
        }
    }
    return names;
}

std::vector<VaultFile::NamedRevision> VaultFile::live_revisions() const {
    std::vector<NamedRevision> live;
    live.reserve(m_slots.size());
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const EntryView e = entry(i);
        if (e.deleted) {
            continue;
        }
        live.push_back(NamedRevision{e.entry_name, m_revisions[i]});
    }
    return live;
}

std::size_t VaultFile::live_count() const noexcept {
    if (m_live_counted && m_live_counted->first == m_entries_revision) {
        return m_live_counted->second;
    }
    std::size_t live = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        live += entry(i).deleted ? 0 : 1;
    }
    return live;
}

std::uint64_t VaultFile::stamp_after(std::uint64_t held, std::uint64_t wanted) noexcept {
    // At the top of the range nothing is above: the stamp stays, and the
    // tie-breaks of the merge decide (a deletion still wins there).
    const std::uint64_t next = held == std::numeric_limits<std::uint64_t>::max() ? held : held + 1;
    return std::max(wanted, next);
}

bool VaultFile::tombstone(std::string_view name, std::uint64_t stamp) {
    m_format_version = 2;
    if (const auto i = first_of(name)) {
        const EntryView before = entry(*i);
        const bool was_live = !before.deleted;
        replace(*i, VaultEntry{std::string(name), {}, {}, stamp_after(before.stamp, stamp), true});
        return was_live;
    }
    // No entry can carry such a name, and a tombstone of it could not be
    // written: there is nothing to delete.
    if (!storable_name(name)) {
        return false;
    }
    push_owned(VaultEntry{std::string(name), {}, {}, stamp, true});
    return false;
}

bool VaultFile::remove(std::string_view name) {
    const auto first = first_of(name);
    if (!first) {
        return false;
    }
    if (m_undo && !m_undo->before_removal) {
        m_undo->before_removal.emplace(m_slots, m_revisions);
    }
    // The name may be a view into this container: keep a copy while the
    // entries move.
    const std::string gone(name);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (name_at(i) == gone) {
            continue;
        }
        m_slots[kept] = m_slots[i];
        m_revisions[kept] = m_revisions[i];
        ++kept;
    }
    m_slots.resize(kept);
    m_revisions.resize(kept);
    // With changes open the removed entries stay aside for undo_changes.
    if (!m_undo) {
        compact_owned();
    }
    m_entries_revision = next_revision();
    index_rebuild();
    return true;
}

void VaultFile::compact_owned() {
    std::vector<VaultEntry> owned;
    for (std::uint64_t& slot : m_slots) {
        if ((slot & kOwned) != 0) {
            owned.push_back(std::move(m_owned[static_cast<std::size_t>(slot & ~kOwned)]));
            slot = kOwned | (owned.size() - 1);
        }
    }
    m_owned = std::move(owned);
}

void VaultFile::begin_changes() {
    if (m_undo) {
        return;
    }
    Undo undo;
    undo.format_version = m_format_version;
    undo.kdf_params = m_kdf_params;
    undo.salt = m_salt;
    undo.identity_public = m_identity_public;
    undo.wrapped_identity = m_wrapped_identity;
    undo.sealed_vault_key = m_sealed_vault_key;
    undo.recovery_wrapped_identity = m_recovery_wrapped_identity;
    undo.entries_revision = m_entries_revision;
    undo.slot_count = m_slots.size();
    undo.owned_count = m_owned.size();
    m_undo.emplace(std::move(undo));
}

void VaultFile::keep_changes() {
    if (!m_undo) {
        return;
    }
    const bool removed = m_undo->before_removal.has_value();
    m_undo.reset();
    if (removed) {
        compact_owned();
    }
}

void VaultFile::undo_changes() noexcept {
    if (!m_undo) {
        return;
    }
    Undo& undo = *m_undo;
    // The earliest contents of a position are put back last.
    for (auto it = undo.displaced.rbegin(); it != undo.displaced.rend(); ++it) {
        m_owned[it->first] = std::move(it->second);
    }
    m_owned.resize(undo.owned_count);
    if (undo.before_removal) {
        m_slots = std::move(undo.before_removal->first);
        m_revisions = std::move(undo.before_removal->second);
    }
    for (auto it = undo.replaced.rbegin(); it != undo.replaced.rend(); ++it) {
        m_slots[it->at] = it->slot;
        m_revisions[it->at] = it->revision;
    }
    m_slots.resize(undo.slot_count);
    m_revisions.resize(undo.slot_count);
    m_format_version = undo.format_version;
    m_kdf_params = undo.kdf_params;
    m_salt = std::move(undo.salt);
    m_identity_public = undo.identity_public;
    m_wrapped_identity = std::move(undo.wrapped_identity);
    m_sealed_vault_key = std::move(undo.sealed_vault_key);
    m_recovery_wrapped_identity = std::move(undo.recovery_wrapped_identity);
    m_entries_revision = undo.entries_revision;
    m_undo.reset();
    index_rebuild();
}

void VaultFile::index_grow_for(std::size_t names) {
    // At most half full, so that a probe ends soon.
    std::size_t cells = 16;
    while (cells < 2 * names) {
        cells *= 2;
    }
    if (cells > m_index.size()) {
        m_index.assign(cells, kNoEntry);
        m_index_used = 0;
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            const std::string_view name = name_at(i);
            const std::size_t hash = name_hash(name);
            if (!find_in_index(name, hash)) {
                place_in_index(i, hash);
            }
        }
    }
}

void VaultFile::index_insert(std::size_t at, std::size_t hash) {
    if (2 * (m_index_used + 1) > m_index.size()) {
        // The new table is filled from the slots, this one's included.
        index_grow_for(m_index_used + 1);
        return;
    }
    place_in_index(at, hash);
}

void VaultFile::place_in_index(std::size_t at, std::size_t hash) {
    const std::size_t mask = m_index.size() - 1;
    std::size_t cell = hash & mask;
    while (m_index[cell] != kNoEntry) {
        cell = (cell + 1) & mask;
    }
    m_index[cell] = index_tag(hash) | at;
    ++m_index_used;
}

void VaultFile::index_rebuild() {
    std::fill(m_index.begin(), m_index.end(), kNoEntry);
    m_index_used = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        // A table grown on the way is filled from every slot at once.
        const std::string_view name = name_at(i);
        const std::size_t hash = name_hash(name);
        if (!find_in_index(name, hash)) {
            index_insert(i, hash);
        }
    }
}

std::optional<std::size_t> VaultFile::find_in_index(std::string_view name, std::size_t hash) const {
    if (m_index.empty()) {
        return std::nullopt;
    }
    const std::size_t mask = m_index.size() - 1;
    const std::uint64_t tag = index_tag(hash);
    for (std::size_t cell = hash & mask; m_index[cell] != kNoEntry; cell = (cell + 1) & mask) {
        // Only a cell whose tag matches is worth a look at the name itself,
        // which lies far off in the file's bytes.
        const std::uint64_t held = m_index[cell];
        if ((held & kTagBits) == tag) {
            const auto at = static_cast<std::size_t>(held & ~kTagBits);
            if (name_at(at) == name) {
                return at;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> VaultFile::first_of(std::string_view name) const {
    return find_in_index(name, name_hash(name));
}

std::optional<std::size_t> VaultFile::first_live_index(std::string_view name) const {
    const auto at = first_of(name);
    if (!at || entry(*at).deleted) {
        return std::nullopt;
    }
    return at;
}

std::optional<EntryView> VaultFile::first_live_of(std::string_view name) const {
    const auto at = first_live_index(name);
    if (!at) {
        return std::nullopt;
    }
    return entry(*at);
}

std::optional<std::uint64_t> VaultFile::revision_of(std::string_view name) const {
    const auto at = first_live_index(name);
    if (!at) {
        return std::nullopt;
    }
    return m_revisions[*at];
}

void VaultFile::renew_revision(std::size_t at) noexcept {
    m_revisions[at] = next_revision();
    m_entries_revision = m_revisions[at];
}

void VaultFile::push_slot(std::uint64_t slot) {
    m_slots.push_back(slot);
    m_revisions.push_back(next_revision());
    m_entries_revision = m_revisions.back();
    const std::size_t at = m_slots.size() - 1;
    index_insert(at, name_hash(name_at(at)));
}

void VaultFile::push_owned(VaultEntry entry) {
    m_owned.push_back(std::move(entry));
    push_slot(kOwned | (m_owned.size() - 1));
}

void VaultFile::replace(std::size_t at, VaultEntry entry) {
    const std::uint64_t slot = m_slots[at];
    // After a removal the positions moved, and before_removal holds them all.
    if (m_undo && !m_undo->before_removal && at < m_undo->slot_count) {
        m_undo->replaced.push_back(Undo::Replaced{at, slot, m_revisions[at]});
    }
    if ((slot & kOwned) != 0) {
        const auto owned = static_cast<std::size_t>(slot & ~kOwned);
        if (m_undo && owned < m_undo->owned_count) {
            m_undo->displaced.emplace_back(owned, std::move(m_owned[owned]));
        }
        m_owned[owned] = std::move(entry);
    } else {
        m_owned.push_back(std::move(entry));
        m_slots[at] = kOwned | (m_owned.size() - 1);
    }
    renew_revision(at);
}

VaultFile::StoreOutcome VaultFile::store(std::string_view name, Bytes wrapped_key, Bytes ciphertext,
                                         std::optional<std::uint64_t> stamp) {
    if (const auto i = first_of(name)) {
        const EntryView before = entry(*i);
        const bool was_live = !before.deleted;
        const std::uint64_t kept = stamp ? stamp_after(before.stamp, *stamp) : before.stamp;
        replace(*i, VaultEntry{std::string(name), std::move(wrapped_key), std::move(ciphertext),
                               kept, false});
        return was_live ? StoreOutcome::ReplacedLive : StoreOutcome::ReplacedTombstone;
    }
    push_owned(VaultEntry{std::string(name), std::move(wrapped_key), std::move(ciphertext),
                          stamp.value_or(0), false});
    return StoreOutcome::Appended;
}

}  // namespace qv::crypto
