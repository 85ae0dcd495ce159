// Figures for whole commands as the page asks for them: through the
// dispatcher, arguments parsed and the answer written, over vaults of 10,000
// and 100,000 items made with the program's own key-derivation cost. Beside
// them the two floors the commands are held against: the password
// derivation alone, and writing and flushing a file of the vault's size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "realistic_item.hpp"
#include "vault/base/session.hpp"
#include "vault/base/steps.hpp"
#include "vault/base/storage.hpp"

#include <quorvane/crypto/kdf.hpp>
#include <quorvane/crypto/vault.hpp>

namespace {

using namespace qv;

constexpr std::string_view kPassword = "correct horse battery staple";

struct Fixture {
    std::filesystem::path dir;
    vault::Env env;
    vault::Session session;
    vault::ActivePath active;
    // No program folder and no threads: only the vault's commands are timed.
    bridge::BridgeState bridge;
    const bridge::HostPlaces places;
    sync_host::PairState pair;
    const sync_host::AppHandle sync_app;
    commands::Context context{env, session, active, bridge, places, pair, sync_app};
    std::vector<std::string> ids;
    std::uintmax_t file_size = 0;

    explicit Fixture(std::filesystem::path folder)
        : dir(std::move(folder)), env(dir, [] { return std::chrono::system_clock::now(); }) {}
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

std::filesystem::path temp_folder() {
    char pattern[] = "/tmp/qv-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

// The vault file of n items in the default profile's place, unlocked.
Fixture& fixture(std::size_t n) {
    static std::map<std::size_t, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[n];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<Fixture>(temp_folder());
    auto made = crypto::Vault::create(crypto::as_bytes(kPassword), crypto::kSystemKdfParams);
    if (!made) {
        std::abort();
    }
    crypto::Vault vault = std::move(made).value();
    for (std::size_t i = 0; i < n; ++i) {
        slot->ids.push_back(*vault::random_uuid());
        if (!vault::store_item(vault, slot->ids.back(), bench::realistic_item(i), 1'000 + i)) {
            std::abort();
        }
    }
    const auto path = slot->dir / "default.quorvane-vault";
    if (!vault::save_vault_file(path, vault)) {
        std::abort();
    }
    slot->file_size = std::filesystem::file_size(path);
    vault::set_unlocked(slot->session, slot->active, std::move(vault), path);
    return *slot;
}

// Every figure over both vaults, in milliseconds.
void both_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
}

// As the program calls a command: the answer written into the context's
// buffer, then wiped once it has been passed on.
// Answers the answer's size.
std::size_t call(benchmark::State& state, Fixture& f, std::string_view name,
                 const std::string& args) {
    const auto answer = commands::dispatch_if_known(f.context, name, args);
    if (!answer || !answer->ok) {
        state.SkipWithError(answer ? std::string(answer->body).c_str() : "no such command");
    }
    benchmark::DoNotOptimize(answer);
    const std::size_t size = answer ? answer->body.size() : 0;
    commands::wipe_answer(f.context);
    return size;
}

// A command that reads the vault and changes nothing, asked again and again
// as the vault screen does.
void BM_read_command(benchmark::State& state, std::string_view name) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    // What a first call sets up is not what is measured here.
    state.counters["answer_bytes"] = static_cast<double>(call(state, f, name, "{}"));
    for (auto _ : state) {
        call(state, f, name, "{}");
    }
}
BENCHMARK_CAPTURE(BM_read_command, list_items, "list_items")->Apply(both_sizes);
BENCHMARK_CAPTURE(BM_read_command, audit_passwords, "audit_passwords")->Apply(both_sizes);
BENCHMARK_CAPTURE(BM_read_command, find_duplicates, "find_duplicates")->Apply(both_sizes);

// The first answer after an edit, which cannot come from what was kept: one
// item changed in the session's vault as the bridge changes it (no file
// written), and for the audit and the duplicates the listing asked first,
// as the vault screen does after every change; unless `alone`, when the
// command is the first to meet the edit (password health opened over a
// change the bridge made) and reads the changed item itself.
void BM_first_after_edit(benchmark::State& state, std::string_view name, bool alone = false) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const std::string& id = f.ids[f.ids.size() / 2];
    records::ItemRecord record = bench::realistic_item(f.ids.size() / 2);
    std::uint64_t stamp = 1'000'000'000;
    call(state, f, name, "{}");  // every item read once, before the first edit
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto held = f.session.hold();
            record.notes = "Edited " + std::to_string(stamp);
            if (!vault::store_item(*held.vault(), id, record, ++stamp)) {
                state.SkipWithError("store failed");
            }
        }
        if (name != "list_items" && !alone) {
            call(state, f, "list_items", "{}");
        }
        state.ResumeTiming();
        call(state, f, name, "{}");
    }
}
BENCHMARK_CAPTURE(BM_first_after_edit, list_items, "list_items")->Apply(both_sizes);
BENCHMARK_CAPTURE(BM_first_after_edit, audit_passwords, "audit_passwords")->Apply(both_sizes);
BENCHMARK_CAPTURE(BM_first_after_edit, find_duplicates, "find_duplicates")->Apply(both_sizes);
BENCHMARK_CAPTURE(BM_first_after_edit, audit_passwords_alone, "audit_passwords", true)
    ->Apply(both_sizes);

// The processor time so far of every thread of the process, in
// milliseconds. Beside the time of a command that shares its work out among
// threads it says what the work costs, which a busy machine does not change
// as it changes the time.
double process_cpu_ms() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The first listing after an unlock, before anything of it is remembered.
void BM_list_items_after_unlock(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const std::string unlock = R"({"password":")" + std::string(kPassword) + R"("})";
    double cpu_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        call(state, f, "unlock_vault", unlock);
        state.ResumeTiming();
        const double before = process_cpu_ms();
        call(state, f, "list_items", "{}");
        cpu_ms += process_cpu_ms() - before;
    }
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_list_items_after_unlock)->Apply(both_sizes);

// What the page waits for between the click on Unlock and its first rows,
// in the program: the unlock and the first listing after it, one after the
// other as the page asks them. The key derivation is most of it; the rest
// is what BM_key_derivation leaves.
void BM_unlock_then_list(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const std::string unlock = R"({"password":")" + std::string(kPassword) + R"("})";
    for (auto _ : state) {
        call(state, f, "unlock_vault", unlock);
        call(state, f, "list_items", "{}");
    }
}
BENCHMARK(BM_unlock_then_list)->Apply(both_sizes);

// The arguments of save_item for an edit of the item in the middle.
std::string edit_args(const Fixture& f) {
    std::string record;
    records::write_item_record(bench::realistic_item(f.ids.size() / 2), record);
    return R"({"id":")" + f.ids[f.ids.size() / 2] + R"(","record":)" + record + "}";
}

// One edit, then the listing the vault screen asks for after it.
void BM_save_item_then_list(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const std::string args = edit_args(f);
    for (auto _ : state) {
        call(state, f, "save_item", args);
        call(state, f, "list_items", "{}");
    }
}
BENCHMARK(BM_save_item_then_list)->Apply(both_sizes);

void BM_unlock_vault(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const std::string args = R"({"password":")" + std::string(kPassword) + R"("})";
    for (auto _ : state) {
        call(state, f, "unlock_vault", args);
        // The listing an unlock makes aside is waited for untimed, so that
        // it does not hold up the next unlock.
        state.PauseTiming();
        call(state, f, "list_items", "{}");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_unlock_vault)->Apply(both_sizes);

void BM_save_item(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const std::string args = edit_args(f);
    for (auto _ : state) {
        call(state, f, "save_item", args);
    }
}
BENCHMARK(BM_save_item)->Apply(both_sizes);

// Floor of unlock_vault: the derivation with the program's cost.
void BM_key_derivation(benchmark::State& state) {
    const crypto::Bytes salt(16, 7);
    for (auto _ : state) {
        auto kek = crypto::derive_kek(crypto::as_bytes(kPassword), salt, crypto::kSystemKdfParams);
        benchmark::DoNotOptimize(kek);
    }
}
BENCHMARK(BM_key_derivation)->Unit(benchmark::kMillisecond);

// Floor of save_item: the vault's size written to a new file in the same
// folder and flushed to the disk.
void BM_write_and_fsync(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const std::vector<char> bytes(f.file_size, 'x');
    const auto path = f.dir / "floor";
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0) {
            state.SkipWithError("write failed");
        }
        ::close(fd);
    }
}
BENCHMARK(BM_write_and_fsync)->Apply(both_sizes);

}  // namespace

BENCHMARK_MAIN();
