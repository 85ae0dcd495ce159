// The vault file as data, read and written without any key: the header with
// the cost parameters and the wrapped keys, the ordered list of named
// entries, and the optional recovery wrap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane/crypto/bytes.hpp"
#include "quorvane/crypto/errors.hpp"
#include "quorvane/crypto/identity.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/result.hpp"

namespace qv::crypto {

inline constexpr std::array<std::uint8_t, 8> kVaultMagic = {'Q', 'R', 'V', 'N', 'E', 'V', 'L', 'T'};
// Argon2id followed by HKDF-SHA-256, the only derivation there is.
inline constexpr std::uint8_t kVaultKdfId = 1;
// Widest entry name the two-byte length field holds.
inline constexpr std::size_t kMaxEntryNameSize = 0xFFFF;

struct VaultEntry {
    std::string entry_name;   // UTF-8, under 65,536 bytes
    Bytes wrapped_key;        // empty in a tombstone made here
    Bytes ciphertext;         // empty in a tombstone made here
    std::uint64_t stamp = 0;  // UNIX milliseconds of the last stamped change; 0 = never
    bool deleted = false;     // a tombstone

    friend bool operator==(const VaultEntry&, const VaultEntry&) = default;
};

// One entry as the container holds it, without a copy: views that stay
// valid until the container changes.
struct EntryView {
    std::string_view entry_name;
    ByteView wrapped_key;
    ByteView ciphertext;
    std::uint64_t stamp = 0;
    bool deleted = false;
};

class Vault;

class VaultFile final {
public:
    // Any byte string gives a container or BadMagic, UnsupportedVersion,
    // UnsupportedKdf or Corrupt; never more memory than the input justifies.
    // A container holds each name once: where a file made elsewhere repeats
    // a name, only the newest of its entries (by the order the merge decides
    // by) is kept, at the place of the first, as merging that file into an
    // empty copy would leave it. Every operation and the merge can then act
    // on the one entry of a name, and a deletion or an edit of a repeated
    // name never leaves an older copy readable behind it.
    static Result<VaultFile, VaultError> parse(ByteView bytes);
    // The same, keeping the bytes themselves: the entries stay where they lie
    // in them, and the container costs little more than the file.
    static Result<VaultFile, VaultError> parse(Bytes&& bytes);
    // Cannot fail: every way into a container keeps its values within the
    // widths of the format (see storable_name).
    Bytes to_bytes() const;

    // Takes the next piece of the file; false stops the writing.
    using ByteSink = std::function<bool(ByteView)>;
    // Hands the bytes of to_bytes to the sink in order, in pieces of a
    // bounded size, so a large vault goes to disk without a buffer of its
    // whole size. False when the sink refused a piece (nothing is handed on
    // after that).
    bool write_to(const ByteSink& sink) const;
    // How many bytes to_bytes gives, without writing them.
    std::uint64_t byte_size() const noexcept;

    std::uint8_t format_version() const noexcept { return m_format_version; }
    const KdfParams& kdf_params() const noexcept { return m_kdf_params; }
    const Bytes& salt() const noexcept { return m_salt; }
    // The same 32 bytes in every copy of one vault.
    const PublicKey& identity_public() const noexcept { return m_identity_public; }
    const Bytes& wrapped_identity() const noexcept { return m_wrapped_identity; }
    const Bytes& sealed_vault_key() const noexcept { return m_sealed_vault_key; }
    const std::optional<Bytes>& recovery_wrapped_identity() const noexcept {
        return m_recovery_wrapped_identity;
    }
    // A copy of every entry in stored order, tombstones included.
    std::vector<VaultEntry> entries() const;
    // The same one at a time, without a copy.
    std::size_t entry_count() const noexcept { return m_slots.size(); }
    EntryView entry(std::size_t at) const noexcept;

    // The names of the live entries in stored order, each once; the views
    // stay valid until the container changes.
    std::vector<std::string_view> names() const;
    std::size_t live_count() const noexcept;

    // A number that stands for what the live entry of the name holds: every
    // change of that entry, by any operation, gives it a new number, and no
    // two contents in this process ever share one, so a caller that
    // remembers something it derived from an entry can tell whether it still
    // holds. None when no live entry has the name.
    std::optional<std::uint64_t> revision_of(std::string_view name) const;
    // The names of names() each with its revision_of, in one pass.
    struct NamedRevision {
        std::string_view name;
        std::uint64_t revision;
    };
    std::vector<NamedRevision> live_revisions() const;
    // The number of every entry in stored order, tombstones included, drawn
    // like those of revision_of: an entry whose number is the same as before
    // is the same entry, name, contents and deletion alike. A caller that
    // remembers what it read of each entry finds the few that changed here
    // without a look at the others.
    const std::vector<std::uint64_t>& entry_revisions() const noexcept { return m_revisions; }
    // The same for all of the entries at once: any change of any entry, of
    // their order or of their number gives a new number, drawn like those of
    // revision_of. 0 for a container that never held an entry.
    std::uint64_t entries_revision() const noexcept { return m_entries_revision; }

    // Marks the entry of the name deleted at the stamp (or appends a
    // tombstone); true when that entry was live. Switches to version 2. The
    // stamp is raised by stamp_after.
    bool tombstone(std::string_view name, std::uint64_t stamp);
    // Removes the entry of the name for good; true when there was one.
    bool remove(std::string_view name);

    // Folds the incoming entries in, last writer wins per name; returns how
    // many names were appended or had their entry replaced. Switches to
    // version 2.
    std::size_t merge(const VaultFile& incoming);
    // As merge, from file bytes; a parse error leaves this container as it was.
    Result<std::size_t, VaultError> merge_bytes(ByteView bytes);
    // Takes the header of another copy of this vault (cost, salt, wrapped
    // identity, sealed vault key, recovery wrap): its password or recovery
    // key changed there. The entries and the identity stay as they are; the
    // caller checks that identity_public is the same.
    void take_header(const VaultFile& other);

    // The stamp a local write of an entry that holds `held` gets when it asks
    // for `wanted` (the time now): at least `wanted` and above `held`. A
    // merge keeps the greater stamp, so a write stamped below the version
    // it replaces (that version came from a copy whose clock runs ahead, or
    // was written in the same millisecond) would lose to it in every later
    // merge. Every stamped write and every deletion goes through this.
    static std::uint64_t stamp_after(std::uint64_t held, std::uint64_t wanted) noexcept;

    // A name the file format can carry: under 65,536 bytes of valid UTF-8.
    static bool storable_name(std::string_view name) noexcept;

    // Changes that can be taken back. begin_changes remembers the container
    // as it stands; from then on every operation keeps what it replaces (an
    // entry's old contents, a removed entry stays aside), so that
    // undo_changes puts the container back exactly as it was, revisions
    // included, and keep_changes lets go of what was kept. Nothing of the
    // whole is copied: the cost follows what the changes touch. A second
    // begin_changes while one is open keeps the first.
    void begin_changes();
    void keep_changes();
    void undo_changes() noexcept;

private:
    friend class Vault;
    friend class EntryReader;

    enum class StoreOutcome { Appended, ReplacedLive, ReplacedTombstone };

    // What a whole file holds before its entries: checked by inspect along
    // with every entry, so that a vault can be opened (the key derived and
    // the identity unwrapped) before any room is taken for its entries.
    struct Header {
        std::uint8_t version = 0;
        KdfParams kdf_params;
        ByteView salt;
        ByteView identity_public;
        ByteView wrapped_identity;
        ByteView sealed_vault_key;
        std::size_t entries_at = 0;  // offset of the first entry
        std::uint32_t count = 0;
        std::optional<ByteView> recovery_wrapped_identity;
    };

    VaultFile() = default;

    // Every check of parse, in its order, with nothing stored.
    static Result<Header, VaultError> inspect(ByteView bytes);
    // The same in two steps: the fields before the entries (the count not
    // yet checked against the bytes), then the entries and what follows
    // them (the recovery wrap).
    static Result<Header, VaultError> inspect_head(ByteView bytes);
    static Result<void, VaultError> inspect_entries(ByteView bytes, Header& header);
    // The container of bytes that inspect accepted.
    static VaultFile build(std::shared_ptr<const Bytes> source, const Header& header);

    // Whether `candidate` wins over `held`, two versions of one name, by the
    // total order of the merge: the greater stamp, then a tombstone over a
    // live entry, then the greater ciphertext, then the greater wrapped key.
    static bool supersedes(const EntryView& candidate, const EntryView& held) noexcept;

    // The entry of the name, or none.
    std::optional<std::size_t> first_of(std::string_view name) const;
    // The entry of the name when it is live, or none.
    std::optional<std::size_t> first_live_index(std::string_view name) const;
    std::optional<EntryView> first_live_of(std::string_view name) const;
    std::string_view name_at(std::size_t at) const noexcept;
    // The entry that lies at the offset of the source bytes.
    EntryView source_entry(std::size_t offset) const noexcept;
    // Appends an entry of a name not there yet.
    void push_slot(std::uint64_t slot);
    void push_owned(VaultEntry entry);
    // The entry at the position takes new contents of its own.
    void replace(std::size_t at, VaultEntry entry);
    // The write of an entry by the unlocked vault: the entry of the name
    // takes the new blobs and comes back to life (and, when a stamp is given,
    // stamp_after of its own and that one); otherwise a live entry is
    // appended with the stamp or 0.
    StoreOutcome store(std::string_view name, Bytes wrapped_key, Bytes ciphertext,
                       std::optional<std::uint64_t> stamp);
    std::size_t merge_entries(const VaultFile& incoming);
    // The entry at the position takes new contents: it gets a new revision.
    void renew_revision(std::size_t at) noexcept;
    // The name index: the position of each name's entry.
    void index_insert(std::size_t at, std::size_t hash);
    void place_in_index(std::size_t at, std::size_t hash);
    std::optional<std::size_t> find_in_index(std::string_view name, std::size_t hash) const;
    void index_rebuild();
    void index_grow_for(std::size_t names);

    std::uint8_t m_format_version = 1;
    KdfParams m_kdf_params;
    Bytes m_salt;
    PublicKey m_identity_public{};
    Bytes m_wrapped_identity;
    Bytes m_sealed_vault_key;
    std::optional<Bytes> m_recovery_wrapped_identity;

    // The file the container was read from, shared by its copies; entries
    // read from it are not copied out. Its version says whether they carry a
    // stamp and a flag byte.
    std::shared_ptr<const Bytes> m_source;
    std::uint8_t m_source_version = 1;
    // Whether every flag byte there is one the writer would write.
    bool m_source_as_written = true;
    // One per entry in stored order: the offset of an entry in m_source, or,
    // with kOwned set, the position in m_owned of an entry made or changed
    // since.
    static constexpr std::uint64_t kOwned = std::uint64_t{1} << 63;
    std::vector<std::uint64_t> m_slots;
    std::vector<VaultEntry> m_owned;
    // Beside each entry, the number revision_of gives for it.
    std::vector<std::uint64_t> m_revisions;
    std::uint64_t m_entries_revision = 0;
    // live_count as reading the file found it, for as long as
    // m_entries_revision is the one it was found at.
    std::optional<std::pair<std::uint64_t, std::size_t>> m_live_counted;

    // Open addressing over the slots: each used cell holds the position of
    // the entry of one name (low 32 bits) and the top bits of its
    // hash; a lookup compares the names in the slots themselves, only where
    // the hash bits match, so the index holds no copy of them and costs
    // eight bytes a cell.
    static constexpr std::uint64_t kNoEntry = ~std::uint64_t{0};
    static constexpr std::uint64_t kTagBits = ~std::uint64_t{0} << 32;
    static constexpr std::uint64_t index_tag(std::size_t hash) noexcept {
        // The top bits, which pick no cell; never all ones, so that no used
        // cell reads as empty.
        return static_cast<std::uint64_t>(hash) & (kTagBits << 1);
    }
    std::vector<std::uint64_t> m_index;
    std::size_t m_index_used = 0;

    // What undo_changes needs, while changes are open.
    struct Undo {
        std::uint8_t format_version = 1;
        KdfParams kdf_params;
        Bytes salt;
        PublicKey identity_public{};
        Bytes wrapped_identity;
        Bytes sealed_vault_key;
        std::optional<Bytes> recovery_wrapped_identity;
        std::uint64_t entries_revision = 0;
        std::size_t slot_count = 0;
        std::size_t owned_count = 0;
        // Slots below slot_count given new contents: position, slot and
        // revision before, in the order of the changes.
        struct Replaced {
            std::size_t at;
            std::uint64_t slot;
            std::uint64_t revision;
        };
        std::vector<Replaced> replaced;
        // Owned entries below owned_count overwritten, with what they held.
        std::vector<std::pair<std::size_t, VaultEntry>> displaced;
        // The slots and revisions as the first removal found them; removed
        // owned entries stay in m_owned, unnamed, until keep_changes.
        std::optional<std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>>
            before_removal;
    };
    std::optional<Undo> m_undo;
    // Moves the owned entries that some slot still names to the front,
    // dropping the rest.
    void compact_owned();
};

}  // namespace qv::crypto
