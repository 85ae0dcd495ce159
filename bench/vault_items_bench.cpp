// Figures for the item commands over large vaults: listing, the password
// audit, the duplicate finder, saving one item (which rewrites the whole
// file) and moving many items at once. Each vault is built once per size,
// outside the timed loops, and saved into a temporary folder.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "realistic_item.hpp"
#include "vault/base/session.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"
#include "vault/items/audit.hpp"
#include "vault/items/items.hpp"
#include "vault/texts/failures.hpp"

namespace {

using namespace qv;
using namespace qv::vault;
using qv::bench::realistic_item;

// The cheapest cost: no command here derives a key.
constexpr crypto::KdfParams kFixtureKdf{8, 1, 1};

Env bench_env(const std::filesystem::path& dir) {
    return Env(
        dir, [] { return std::chrono::system_clock::now(); }, kFixtureKdf);
}

struct Fixture {
    std::filesystem::path dir;
    Session session;
    ActivePath active;
    std::vector<std::string> ids;

    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Fixture& fixture(std::size_t n) {
    static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[n];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        char pattern[] = "/tmp/qv-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        slot->dir = pattern;
        auto vault =
            std::move(crypto::Vault::create(crypto::as_bytes("bench"), kFixtureKdf)).value();
        for (std::size_t i = 0; i < n; ++i) {
            slot->ids.push_back(*random_uuid());
            if (!store_item(vault, slot->ids.back(), realistic_item(i), 1'000 + i)) {
                std::abort();
            }
        }
        const auto path = slot->dir / "default.quorvane-vault";
        if (!save_vault_file(path, vault)) {
            std::abort();
        }
        // As an unlock would: the session knows the version it saved.
        set_unlocked(slot->session, slot->active, std::move(vault), path, read_known_version(path));
    }
    return *slot;
}

// A command that reads every item and changes nothing.
template <class Command>
void BM_read(benchmark::State& state, Command command) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto answer = command(f.session);
        if (!answer) {
            state.SkipWithError("the command failed");
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
// The listing as the command hands it out: written from the remembered
// items once, then kept (command_path_bench times the first call).
Result<std::shared_ptr<const std::string>, Error> list_answer(Session& session) {
    return cached_answer(session, CachedAnswer::list);
}
BENCHMARK_CAPTURE(BM_read, list_answer, &list_answer)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_read, audit_passwords, &audit_passwords)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_read, find_duplicates, &find_duplicates)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// One edit of an existing item: store it and write the whole vault file.
void BM_save_item(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const Env env = bench_env(f.dir);
    const std::string id = f.ids[f.ids.size() / 2];
    for (auto _ : state) {
        auto saved = save_item(env, f.session, f.active, id, realistic_item(f.ids.size() / 2));
        if (!saved) {
            state.SkipWithError(qv::vault::error_text(saved.error()).c_str());
        }
    }
}
BENCHMARK(BM_save_item)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// 10,000 items filed under one folder in one call, and the file written.
void BM_move_items(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const Env env = bench_env(f.dir);
    const std::vector<std::string> ids(f.ids.begin(), f.ids.begin() + 10'000);
    for (auto _ : state) {
        auto moved =
            move_items(env, f.session, f.active, ids, "3f2a9c1e-0000-4000-8000-00000000000f");
        if (!moved || *moved != ids.size()) {
            state.SkipWithError("move_items failed");
        }
    }
}
BENCHMARK(BM_move_items)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
