// Figures for the vault library: the password derivation, one entry's
// encryption, and reading, writing and merging large vaults. Fixtures are
// built once, outside the timed loops.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "quorvane/crypto/envelope.hpp"
#include "quorvane/crypto/kdf.hpp"
#include "quorvane/crypto/random.hpp"
#include "quorvane/crypto/vault.hpp"
#include "quorvane/crypto/vault_file.hpp"

namespace {

using namespace qv::crypto;

// Fixtures use the cheapest cost: only the derivation benchmark measures it.
constexpr KdfParams kFixtureKdf{8, 1, 1};

std::string entry_name(std::size_t i) {
    char name[37];
    std::snprintf(name, sizeof name, "%08zx-0000-4000-8000-%012zx", i, i * 2654435761u);
    return name;
}

Bytes record(std::size_t i) {
    const std::string json = "{\"schema\":1,\"kind\":\"login\",\"title\":\"Site " +
                             std::to_string(i) +
                             "\",\"username\":\"user@example.com\",\"password\":\"correct horse "
                             "battery staple\",\"url\":\"https://example.com/login\"}";
    return Bytes(json.begin(), json.end());
}

Vault new_vault() {
    return std::move(Vault::create(as_bytes("bench"), kFixtureKdf)).value();
}

// The file bytes of a vault with n stamped entries.
const Bytes& vault_bytes(std::size_t n) {
    static std::map<std::size_t, Bytes> cache;
    auto& bytes = cache[n];
    if (bytes.empty()) {
        Vault vault = new_vault();
        for (std::size_t i = 0; i < n; ++i) {
            (void)vault.put(entry_name(i), record(i), 1'000 + i);
        }
        bytes = vault.to_bytes();
    }
    return bytes;
}

// Two copies of one 100,000-entry vault changed apart: the other copy has
// newer versions of every third entry, tombstones for every seventh, and
// 1,000 entries of its own.
struct MergeFixture {
    VaultFile local;
    Bytes other;
};

const MergeFixture& merge_fixture() {
    static const MergeFixture fixture = [] {
        constexpr std::size_t kEntries = 100'000;
        const Bytes& base = vault_bytes(kEntries);
        Vault other = std::move(Vault::open_with_password(base, as_bytes("bench"))).value();
        for (std::size_t i = 0; i < kEntries; i += 3) {
            (void)other.put(entry_name(i), record(i + 1), 5'000'000 + i);
        }
        for (std::size_t i = 0; i < kEntries; i += 7) {
            other.container().tombstone(entry_name(i), 6'000'000 + i);
        }
        for (std::size_t i = kEntries; i < kEntries + 1'000; ++i) {
            (void)other.put(entry_name(i), record(i), 5'000'000 + i);
        }
        return MergeFixture{std::move(VaultFile::parse(base)).value(), other.to_bytes()};
    }();
    return fixture;
}

void BM_derive_kek(benchmark::State& state) {
    const Bytes salt(16, 0x5A);
    for (auto _ : state) {
        auto kek = derive_kek(as_bytes("correct horse battery staple"), salt, kSystemKdfParams);
        benchmark::DoNotOptimize(kek);
    }
}
BENCHMARK(BM_derive_kek)->Unit(benchmark::kMillisecond);

void BM_encrypt_item(benchmark::State& state) {
    const Key32 vault_key = *random_key32();
    const Bytes plaintext(500, 'p');
    for (auto _ : state) {
        auto item = encrypt_item(vault_key, plaintext, entry_name(1));
        benchmark::DoNotOptimize(item);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plaintext.size()));
}
BENCHMARK(BM_encrypt_item);

void BM_decrypt_item(benchmark::State& state) {
    const Key32 vault_key = *random_key32();
    const std::string name = entry_name(1);
    const auto item = *encrypt_item(vault_key, Bytes(500, 'p'), name);
    for (auto _ : state) {
        auto plaintext = decrypt_item(vault_key, item.wrapped_key, item.ciphertext, name);
        benchmark::DoNotOptimize(plaintext);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 500));
}
BENCHMARK(BM_decrypt_item);

void BM_parse(benchmark::State& state) {
    const Bytes& bytes = vault_bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto file = VaultFile::parse(bytes);
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_parse)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_write(benchmark::State& state) {
    const VaultFile file =
        std::move(VaultFile::parse(vault_bytes(static_cast<std::size_t>(state.range(0))))).value();
    for (auto _ : state) {
        auto bytes = file.to_bytes();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_write)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One stored change in a large vault: a lookup by name, not a walk.
void BM_put_unstamped_into(benchmark::State& state) {
    Vault vault =
        std::move(Vault::open_with_password(vault_bytes(static_cast<std::size_t>(state.range(0))),
                                            as_bytes("bench")))
            .value();
    const std::string name = entry_name(static_cast<std::size_t>(state.range(0)) - 1);
    const Bytes plaintext = record(0);
    for (auto _ : state) {
        auto stored = vault.put_unstamped(name, plaintext);
        benchmark::DoNotOptimize(stored);
    }
}
BENCHMARK(BM_put_unstamped_into)->Arg(100'000);

void BM_merge(benchmark::State& state) {
    const MergeFixture& fixture = merge_fixture();
    const VaultFile other = std::move(VaultFile::parse(fixture.other)).value();
    // Held outside the loop so that making and dropping each fresh copy stay
    // out of the figures.
    std::optional<VaultFile> local;
    for (auto _ : state) {
        state.PauseTiming();
        local.emplace(fixture.local);
        state.ResumeTiming();
        benchmark::DoNotOptimize(local->merge(other));
    }
}
BENCHMARK(BM_merge)->Unit(benchmark::kMillisecond);

// What the phone sync host does with a pushed copy: read it and merge it.
void BM_merge_bytes(benchmark::State& state) {
    const MergeFixture& fixture = merge_fixture();
    std::optional<VaultFile> local;
    for (auto _ : state) {
        state.PauseTiming();
        local.emplace(fixture.local);
        state.ResumeTiming();
        auto merged = local->merge_bytes(fixture.other);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_merge_bytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
