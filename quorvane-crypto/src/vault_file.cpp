// The vault file format: reading, writing and the keyless entry operations.
#include "quorvane/crypto/vault_file.hpp"

#include <algorithm>
#include <atomic>

namespace qv::crypto {
namespace {

constexpr std::size_t kMagicSize = VAULT_MAGIC.size();
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kKdfIdOffset = 9;
constexpr std::size_t kCostOffset = 10;
constexpr std::size_t kSaltLengthOffset = 22;
constexpr std::size_t kSaltOffset = 23;
constexpr std::size_t kPublicKeySize = std::tuple_size_v<PublicKey>;
// Room taken for the entry list before any entry has been read: the count in
// the file is not trusted for memory.
constexpr std::size_t kMaxReservedEntries = 1024;
// A version-1 entry with an empty name and empty byte strings.
constexpr std::size_t kMinEntrySize = 2 + 4 + 4;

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
    bool read_u64(std::uint64_t& out) {
        if (remaining() < 8) {
            return false;
        }
        out = (std::uint64_t{load_u32(m_bytes.data() + m_pos)} << 32) |
              load_u32(m_bytes.data() + m_pos + 4);
        m_pos += 8;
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
    // A 4-byte length and that many bytes.
    bool read_len_prefixed(Bytes& out) {
        std::uint32_t length = 0;
        ByteView data;
        if (!read_u32(length) || !take(length, data)) {
            return false;
        }
        out.assign(data.begin(), data.end());
        return true;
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

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) {
                low = 0xA0;
            } else if (c == 0xED) {
                high = 0x9F;
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) {
                low = 0x90;
            } else if (c == 0xF4) {
                high = 0x8F;
            }
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (std::size_t i = 2; i < length; ++i) {
            if (!continuation(p[i])) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

// Shared by every container of the process, so that a revision never names
// two different contents, not even in two copies of a vault.
std::atomic<std::uint64_t> g_last_revision{0};

std::uint64_t next_revision() noexcept {
    return g_last_revision.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool writes_entry(std::uint8_t format_version, const VaultEntry& entry) {
    return format_version >= 2 || !entry.deleted;
}

}  // namespace

bool VaultFile::storable_name(std::string_view name) noexcept {
    return name.size() <= MAX_ENTRY_NAME_SIZE && valid_utf8(name);
}

Result<VaultFile, VaultError> VaultFile::parse(ByteView bytes) {
    const VaultError corrupt(VaultErrorKind::Corrupt);
    if (bytes.size() < kMagicSize) {
        return fail(corrupt);
    }
    if (!std::equal(VAULT_MAGIC.begin(), VAULT_MAGIC.end(), bytes.begin())) {
        return fail(VaultError(VaultErrorKind::BadMagic));
    }
    if (bytes.size() == kMagicSize) {
        return fail(corrupt);
    }
    const std::uint8_t version = bytes[kVersionOffset];
    if (version != 1 && version != 2) {
        return fail(VaultError(VaultErrorKind::UnsupportedVersion, version));
    }
    if (bytes.size() <= kKdfIdOffset) {
        return fail(corrupt);
    }
    if (bytes[kKdfIdOffset] != VAULT_KDF_ID) {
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

    VaultFile file;
    file.m_format_version = version;
    file.m_kdf_params = {load_u32(bytes.data() + kCostOffset),
                         load_u32(bytes.data() + kCostOffset + 4),
                         load_u32(bytes.data() + kCostOffset + 8)};
    const auto salt = bytes.subspan(kSaltOffset, salt_length);
    file.m_salt.assign(salt.begin(), salt.end());
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(kSaltOffset + salt_length),
                kPublicKeySize, file.m_identity_public.begin());

    Reader in(bytes, kSaltOffset + salt_length + kPublicKeySize);
    std::uint32_t count = 0;
    if (!in.read_len_prefixed(file.m_wrapped_identity) ||
        !in.read_len_prefixed(file.m_sealed_vault_key) || !in.read_u32(count)) {
        return fail(corrupt);
    }
    file.m_entries.reserve(std::min<std::size_t>(count, kMaxReservedEntries));
    file.m_revisions.reserve(std::min<std::size_t>(count, kMaxReservedEntries));
    // The index is sized once for the entries the rest of the input can hold
    // at most (each takes at least 10 bytes), so it is not rebuilt as it
    // grows, and a count with nothing behind it costs nothing.
    file.m_first.reserve(std::min<std::size_t>(count, in.remaining() / kMinEntrySize));
    for (std::uint32_t i = 0; i < count; ++i) {
        VaultEntry entry;
        std::uint16_t name_length = 0;
        ByteView name;
        if (!in.read_u16(name_length) || !in.take(name_length, name)) {
            return fail(corrupt);
        }
        entry.entry_name.assign(name.begin(), name.end());
        if (!valid_utf8(entry.entry_name) || !in.read_len_prefixed(entry.wrapped_key) ||
            !in.read_len_prefixed(entry.ciphertext)) {
            return fail(corrupt);
        }
        if (version >= 2) {
            std::uint8_t flags = 0;
            if (!in.read_u64(entry.stamp) || !in.read_u8(flags)) {
                return fail(corrupt);
            }
            entry.deleted = (flags & 0x01) != 0;
        }
        file.push_entry(std::move(entry));
    }
    if (!in.at_end()) {
        Bytes recovery;
        if (!in.read_len_prefixed(recovery) || !in.at_end()) {
            return fail(corrupt);
        }
        file.m_recovery_wrapped_identity = std::move(recovery);
    }
    return file;
}

Bytes VaultFile::to_bytes() const {
    const bool v2 = m_format_version >= 2;
    std::size_t size = kSaltOffset + m_salt.size() + kPublicKeySize + 4 +
                       m_wrapped_identity.size() + 4 + m_sealed_vault_key.size() + 4;
    for (const VaultEntry& e : m_entries) {
        if (writes_entry(m_format_version, e)) {
            size += 2 + e.entry_name.size() + 4 + e.wrapped_key.size() + 4 + e.ciphertext.size() +
                    (v2 ? 9 : 0);
        }
    }
    if (m_recovery_wrapped_identity) {
        size += 4 + m_recovery_wrapped_identity->size();
    }
    Bytes out;
    out.reserve(size);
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
    const auto count = static_cast<std::uint32_t>(
        std::count_if(m_entries.begin(), m_entries.end(),
                      [this](const VaultEntry& e) { return writes_entry(m_format_version, e); }));

    Writer out(sink);
    out.raw(VAULT_MAGIC);
    out.u8(v2 ? 2 : 1);
    out.u8(VAULT_KDF_ID);
    out.u32(m_kdf_params.m_cost);
    out.u32(m_kdf_params.t_cost);
    out.u32(m_kdf_params.p_cost);
    out.u8(static_cast<std::uint8_t>(m_salt.size()));
    out.raw(m_salt);
    out.raw(m_identity_public);
    out.len_prefixed(m_wrapped_identity);
    out.len_prefixed(m_sealed_vault_key);
    out.u32(count);
    for (const VaultEntry& e : m_entries) {
        if (!writes_entry(m_format_version, e)) {
            continue;
        }
        out.u16(static_cast<std::uint16_t>(e.entry_name.size()));
        out.raw(as_bytes(e.entry_name));
        out.len_prefixed(e.wrapped_key);
        out.len_prefixed(e.ciphertext);
        if (v2) {
            out.u64(e.stamp);
            out.u8(e.deleted ? 1 : 0);
        }
    }
    if (m_recovery_wrapped_identity) {
        out.len_prefixed(*m_recovery_wrapped_identity);
    }
    return out.finish();
}

std::vector<std::string_view> VaultFile::names() const {
    std::vector<std::string_view> names;
    names.reserve(m_entries.size());
    for (const VaultEntry& e : m_entries) {
        if (!e.deleted) {
            names.emplace_back(e.entry_name);
        }
    }
    return names;
}

std::size_t VaultFile::live_count() const noexcept {
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [](const VaultEntry& e) { return !e.deleted; }));
}

bool VaultFile::tombstone(std::string_view name, std::uint64_t stamp) {
    m_format_version = 2;
    if (const auto i = first_of(name)) {
        VaultEntry& entry = m_entries[*i];
        const bool was_live = !entry.deleted;
        entry.wrapped_key = Bytes();
        entry.ciphertext = Bytes();
        entry.stamp = stamp;
        entry.deleted = true;
        renew_revision(*i);
        return was_live;
    }
    // No entry can carry such a name, and a tombstone of it could not be
    // written: there is nothing to delete.
    if (!storable_name(name)) {
        return false;
    }
    push_entry(VaultEntry{std::string(name), {}, {}, stamp, true});
    return false;
}

bool VaultFile::remove(std::string_view name) {
    const auto first = first_of(name);
    if (!first) {
        return false;
    }
    m_first.erase(index_of(name, *first));
    // Compact in one pass from the first entry of the name, moving each
    // later name's first position along with its entry.
    std::size_t kept = *first;
    for (std::size_t i = *first; i < m_entries.size(); ++i) {
        if (m_entries[i].entry_name == name) {
            continue;
        }
        if (kept != i) {
            const auto moved = index_of(m_entries[i].entry_name, i);
            if (moved != m_first.end()) {
                moved->second = kept;
            }
            m_entries[kept] = std::move(m_entries[i]);
            m_revisions[kept] = m_revisions[i];
        }
        ++kept;
    }
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(kept), m_entries.end());
    m_revisions.resize(kept);
    return true;
}

std::unordered_multimap<std::size_t, std::size_t>::iterator VaultFile::index_of(
    std::string_view name, std::size_t at) {
    // A position is the first of at most one name, so matching the position
    // is enough; the entries at other positions may be mid-move.
    auto [it, end] = m_first.equal_range(name_hash(name));
    for (; it != end; ++it) {
        if (it->second == at) {
            return it;
        }
    }
    return m_first.end();
}

std::optional<std::size_t> VaultFile::first_of(std::string_view name) const {
    auto [it, end] = m_first.equal_range(name_hash(name));
    for (; it != end; ++it) {
        if (m_entries[it->second].entry_name == name) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> VaultFile::first_live_index(std::string_view name) const {
    const auto first = first_of(name);
    if (!first) {
        return std::nullopt;
    }
    for (std::size_t i = *first; i < m_entries.size(); ++i) {
        const VaultEntry& entry = m_entries[i];
        if (entry.entry_name == name && !entry.deleted) {
            return i;
        }
        if (!m_has_repeats) {
            break;
        }
    }
    return std::nullopt;
}

const VaultEntry* VaultFile::first_live_of(std::string_view name) const {
    const auto at = first_live_index(name);
    return at ? &m_entries[*at] : nullptr;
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
}

void VaultFile::push_entry(VaultEntry entry) {
    if (first_of(entry.entry_name)) {
        m_has_repeats = true;
    } else {
        m_first.emplace(name_hash(entry.entry_name), m_entries.size());
    }
    m_entries.push_back(std::move(entry));
    m_revisions.push_back(next_revision());
}

VaultFile::StoreOutcome VaultFile::store(std::string_view name, Bytes wrapped_key, Bytes ciphertext,
                                         std::optional<std::uint64_t> stamp) {
    if (const auto i = first_of(name)) {
        VaultEntry& entry = m_entries[*i];
        const bool was_live = !entry.deleted;
        entry.wrapped_key = std::move(wrapped_key);
        entry.ciphertext = std::move(ciphertext);
        entry.deleted = false;
        if (stamp) {
            entry.stamp = *stamp;
        }
        renew_revision(*i);
        return was_live ? StoreOutcome::ReplacedLive : StoreOutcome::ReplacedTombstone;
    }
    push_entry(VaultEntry{std::string(name), std::move(wrapped_key), std::move(ciphertext),
                          stamp.value_or(0), false});
    return StoreOutcome::Appended;
}

}  // namespace qv::crypto
