// Any bytes into the vault file reader. Beyond not crashing: what reads
// holds each name once and, unless the file repeated a name, writes back as
// the same bytes (flag bytes keep only bit 0); what the writer makes must
// read again, and a merge repeated changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "quorvane/crypto/vault_file.hpp"

using qv::crypto::Bytes;
using qv::crypto::ByteView;
using qv::crypto::VaultFile;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

std::size_t entries_offset(const VaultFile& file) {
    return 23 + file.salt().size() + 32 + 4 + file.wrapped_identity().size() + 4 +
           file.sealed_vault_key().size() + 4;
}

// The entry count the file itself gives.
std::uint32_t stored_count(const VaultFile& file, ByteView input) {
    const std::uint8_t* p = input.data() + entries_offset(file) - 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The offsets of the version-2 flag bytes, from the lengths the file holds.
std::vector<std::size_t> flag_offsets(const VaultFile& file) {
    std::vector<std::size_t> out;
    if (file.format_version() < 2) {
        return out;
    }
    std::size_t pos = entries_offset(file);
    for (const auto& e : file.entries()) {
        pos += 2 + e.entry_name.size() + 4 + e.wrapped_key.size() + 4 + e.ciphertext.size() + 8;
        out.push_back(pos);
        pos += 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    auto parsed = VaultFile::parse(input);
    if (!parsed) {
        return 0;
    }
    VaultFile& file = *parsed;

    std::set<std::string> seen;
    for (std::size_t i = 0; i < file.entry_count(); ++i) {
        check(seen.emplace(file.entry(i).entry_name).second, "each name once");
    }
    const Bytes written = file.to_bytes();
    if (file.entry_count() == stored_count(file, input)) {
        check(written.size() == size, "rewrite keeps the size");
        Bytes expected(input.begin(), input.end());
        for (std::size_t at : flag_offsets(file)) {
            expected[at] &= 1;
        }
        check(written == expected, "rewrite gives the same bytes");
    } else {
        check(file.entry_count() < stored_count(file, input), "repeats only ever go");
        auto once = VaultFile::parse(written);
        check(once.ok() && once->to_bytes() == written, "the kept entries write back the same");
    }
    check(file.names().size() == file.live_count(), "names and live count agree");
    // Kept in its own bytes, the container reads the same.
    auto adopted = VaultFile::parse(Bytes(input.begin(), input.end()));
    check(adopted.ok() && adopted->to_bytes() == written, "kept bytes read the same");
    for (const std::string_view name : file.names()) {
        check(file.revision_of(name).has_value(), "every live name has a revision");
    }

    VaultFile merged = file;
    const auto first = merged.merge_bytes(input);
    check(first.ok(), "own bytes merge");
    check(merged.merge(file) == 0, "a repeated merge changes nothing");

    // Keyless changes keep the file readable, and taken back they leave it
    // as it was.
    if (!file.entries().empty()) {
        const std::string first_name = file.entries().front().entry_name;
        const std::string last_name = file.entries().back().entry_name;
        const auto keyless_changes = [&] {
            file.tombstone(last_name, 42);
            file.remove(first_name);
            check(!file.remove(first_name), "remove takes every entry of the name");
        };
        file.begin_changes();
        keyless_changes();
        file.merge(merged);
        file.undo_changes();
        check(file.to_bytes() == written, "undone changes leave the bytes as they were");
        keyless_changes();
    }
    const Bytes changed = file.to_bytes();
    auto reread = VaultFile::parse(changed);
    check(reread.ok(), "the writer's bytes read again");
    check(reread->to_bytes() == changed, "and write back the same");
    return 0;
}
