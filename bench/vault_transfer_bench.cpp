// Figures for export and import: importing a CSV of 10,000 and 100,000 rows
// into an empty vault (read, parse, store, one vault-file write) and
// exporting a vault of as many items in each of the three forms. The files
// and the vaults are built once, outside the timed loops.
#include <benchmark/benchmark.h>

#include "records/item_record.hpp"
#include "vault/base/env.hpp"
#include "vault/base/session.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"
#include "vault/texts/failures.hpp"
#include "vault/transfer/transfer.hpp"

#include <quorvane/crypto/vault.hpp>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace qv::vault;

// Fixtures use the cheapest cost: no benchmark here measures the derivation.
constexpr qv::crypto::KdfParams kFixtureKdf{8, 1, 1};

// A scratch folder for the whole run, removed at exit.
const fs::path& scratch() {
    // A function-local static is made on the first call and destroyed after main returns, so every
    // benchmark of the run shares one folder.
    static const struct Folder {
        fs::path path;
        Folder() {
            // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a
            // writable array and not a pointer to a literal.
            char pattern[] = "/tmp/qv-transfer-bench-XXXXXX";
            if (::mkdtemp(pattern) == nullptr) {
                std::abort();
            }
            path = pattern;
        }
        ~Folder() { fs::remove_all(path); }
    } folder;
    return folder.path;
}

Env bench_env() {
    return Env(
        scratch() / "data", [] { return std::chrono::system_clock::now(); }, kFixtureKdf);
}

qv::crypto::Vault new_vault() {
    return std::move(qv::crypto::Vault::create(qv::crypto::as_bytes("bench"), kFixtureKdf)).value();
}

// A browser's password export of n rows, written once per size.
const fs::path& csv_file(std::size_t rows) {
    static std::map<std::size_t, fs::path> files;
    // For a size not seen yet, operator[] inserts an empty path, and that emptiness marks the file
    // as still to be written. Map entries stay in place when others are added, so a returned
    // reference remains valid.
    auto& path = files[rows];
    if (path.empty()) {
        path = scratch() / ("import-" + std::to_string(rows) + ".csv");
        std::ofstream out(path, std::ios::binary);
        out << "name,url,username,password,note\n";
        for (std::size_t i = 0; i < rows; ++i) {
            // The quoted password holds a comma and the quoted note a line break, so a record
            // spans two physical lines: 10,000 rows give 20,001 lines with the header. A reader
            // that split on bare commas or newlines would get the wrong fields or count.
            out << "site" << i << ".example,https://site" << i << ".example/login,user" << i
                << "@example.com,\"correct, horse " << i << "\",\"note line\nsecond " << i
                << "\"\n";
        }
    }
    return path;
}

qv::records::ItemRecord login(std::size_t i) {
    qv::records::ItemRecord record;
    record.title = "Site " + std::to_string(i);
    record.username = "user" + std::to_string(i) + "@example.com";
    record.password = "correct horse battery staple " + std::to_string(i);
    record.url = "https://site" + std::to_string(i) + ".example/login";
    record.notes = "Recovery codes are in the safe.\nAsk before changing.";
    // The PIN keeps four digits, from 1000 to 9999: item 8999 gets 9999 and item 9000 starts again
    // at 1000.
    record.custom = {{"PIN", std::to_string(1000 + i % 9000), true}, {"Plan", "family", false}};
    record.created_at = 1'700'000'000;
    record.updated_at = 1'700'000'000;
    return record;
}

// An unlocked vault of n items, built once per size.
Session& vault_of(std::size_t items) {
    static std::map<std::size_t, std::unique_ptr<Session>> sessions;
    auto& session = sessions[items];
    if (!session) {
        session = std::make_unique<Session>();
        // The hold lasts until the end of this block, so it is released before the session is
        // returned to a caller that works with it.
        auto held = session->hold();
        held.vault() = new_vault();
        for (std::size_t i = 0; i < items; ++i) {
            (void)store_item(*held.vault(), random_uuid().value(), login(i), 1'700'000'000'000 + i);
        }
    }
    return *session;
}

void BM_ImportCsv(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    const std::string src = csv_file(rows);
    const Env env = bench_env();
    const fs::path vault_file = scratch() / "import.quorvane-vault";
    for (auto _ : state) {
        // Each pass needs a fresh, empty vault, or the rows of the earlier passes would still be
        // in it. Creating that vault is kept off the clock.
        state.PauseTiming();
        Session session;
        ActivePath active;
        set_unlocked(session, active, new_vault(), vault_file);
        state.ResumeTiming();

        const auto stored = import_items(env, session, active, src, "csv");
        // The count is compared as well as the result, so an import that drops or splits rows ends
        // the benchmark with an error instead of giving a figure.
        if (!stored || *stored != rows) {
            state.SkipWithError("import failed");
            break;
        }

        // Locking stays out of the figure too. The clock must run again before the body ends, as
        // the next pass begins by pausing it.
        state.PauseTiming();
        lock_vault(session, active);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
    // The size is that of the file left by the last pass, in units of 1,048,576 bytes.
    state.counters["vault_file_MB"] =
        static_cast<double>(fs::file_size(vault_file)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ImportCsv)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Shared body of the three export benchmarks: `write` takes the session and the destination and
// returns a result that tests false on failure. The vault is fetched before the loop, so building
// it is not timed, and all forms export the same items for a given size. Each pass writes to the
// same destination.
template <class Export>
void run_export(benchmark::State& state, const char* name, Export&& write) {
    Session& session = vault_of(static_cast<std::size_t>(state.range(0)));
    const fs::path dest = scratch() / name;
    for (auto _ : state) {
        const auto written = write(session, dest.string());
        if (!written) {
            state.SkipWithError(qv::vault::error_text(written.error()).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The item count is the N against which the linear fit asked for at registration is made.
    state.SetComplexityN(state.range(0));
    state.counters["file_MB"] = static_cast<double>(fs::file_size(dest)) / (1024.0 * 1024.0);
}

void BM_ExportCsv(benchmark::State& state) {
    // The Env is built inside the callable, so its small cost counts in each timed pass.
    run_export(state, "export.csv", [](Session& session, const std::string& dest) {
        return export_plaintext(bench_env(), session, dest, "csv");
    });
}
void BM_ExportJson(benchmark::State& state) {
    run_export(state, "export.json", [](Session& session, const std::string& dest) {
        return export_plaintext(bench_env(), session, dest, "json");
    });
}
void BM_ExportEncrypted(benchmark::State& state) {
    run_export(state, "export.quorvane-vault", [](Session& session, const std::string& dest) {
        return export_encrypted(bench_env(), session, dest);
    });
}
BENCHMARK(BM_ExportCsv)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ExportJson)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ExportEncrypted)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
