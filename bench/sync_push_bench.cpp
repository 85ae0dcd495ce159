// Figures for a phone's sync over loopback with a vault of 10,000 items
// (about 6.5 MB): the vault served and the phone's push applied, merged into
// the open vault and, while locked, into the file without a key; beside them
// the time of just reading and writing that file. The vault is built once,
// outside the timed loops.
#include <benchmark/benchmark.h>

#include "platform/files.hpp"
#include "sync_host/lan/server.hpp"
#include "sync_host/push.hpp"
#include "sync_host/tests/fake_phone.hpp"

#include <quorvane/crypto/vault.hpp>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace qv;
using namespace qv::sync_host;

constexpr crypto::KdfParams kFixtureKdf{8, 1, 1};
constexpr std::size_t kItems = 10'000;

// A paired phone with the token, and the data folder, as the sync host
// keeps them.
void add_bench_device(PairState& pair, const fs::path& data, const PairingToken& token) {
    pair.set_data_dir(data);
    const std::lock_guard lock(pair.devices->mutex);
    pair.devices->value.push_back(
        records::Device{"bench", "Bench phone", hex_encode(token), "", "active", 1, 0});
}

struct Fixture {
    fs::path root;
    fs::path data;
    crypto::Bytes desk_bytes;  // the stored vault
    crypto::Bytes pushed;      // the phone's copy: one item changed
    vault::Session session;
    PairState pair;
    PairingToken token{};
    std::unique_ptr<LanServer> server;
    std::thread serving;

    Fixture() {
        char pattern[] = "/tmp/qv-sync-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        root = pattern;
        data = root / "com.quorvane.vault";
        fs::create_directories(data);

        auto made = crypto::Vault::create(crypto::as_bytes("bench"), kFixtureKdf);
        crypto::Vault desk = std::move(made).value();
        const std::string body(500, 'p');
        for (std::size_t i = 0; i < kItems; ++i) {
            (void)desk.put("00000000-0000-4000-8000-" + std::to_string(100000000000 + i),
                           crypto::as_bytes(body), 1000 + i);
        }
        desk_bytes = desk.to_bytes();
        (void)desk.put("00000000-0000-4000-8000-100000000000", crypto::as_bytes("changed"), 99999);
        pushed = desk.to_bytes();

        for (std::size_t i = 0; i < token.size(); ++i) {
            token[i] = static_cast<std::uint8_t>(i);
        }
        add_bench_device(pair, data, token);
        server = LanServer::bind(0, AppHandle{&session, {}}, pair);
        serving = std::thread([this] { server->run(); });
    }
    ~Fixture() {
        server->stop();
        serving.join();
        fs::remove_all(root);
    }

    fs::path file() const { return data / kVaultFileName; }
    void reset_file() { (void)platform::write_file_atomic(file(), desk_bytes); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One exchange as a phone runs it: fetch, then push its copy back.
void sync_once(Fixture& f, benchmark::State& state) {
    testing::FakePhone phone(f.server->port());
    const auto served = phone.take_vault(f.token);
    if (!served || served->size() != f.desk_bytes.size()) {
        state.SkipWithError("the vault was not served");
        return;
    }
    std::vector<std::uint8_t> push = {kPushFollows};
    const auto length = testing::be64(f.pushed.size());
    push.insert(push.end(), length.begin(), length.end());
    push.insert(push.end(), f.pushed.begin(), f.pushed.end());
    phone.send(push);
    phone.closed_by_desktop();  // the desktop closes once the push is applied
}

void BM_ReadAndWriteTheFile(benchmark::State& state) {
    Fixture& f = fixture();
    f.reset_file();
    for (auto _ : state) {
        auto bytes = platform::read_regular_file(f.file(), std::uint64_t{1} << 32);
        benchmark::DoNotOptimize(bytes);
        (void)platform::write_file_atomic(f.file(), *bytes);
    }
    state.counters["MB"] = static_cast<double>(f.desk_bytes.size()) / 1e6;
}
BENCHMARK(BM_ReadAndWriteTheFile)->Unit(benchmark::kMillisecond);

void BM_ServeAndMergeUnlocked(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.reset_file();
        f.session.hold().vault() =
            crypto::Vault::open_with_password(f.desk_bytes, crypto::as_bytes("bench")).value();
        state.ResumeTiming();
        sync_once(f, state);
    }
    f.session.hold().vault().reset();
}
BENCHMARK(BM_ServeAndMergeUnlocked)->Unit(benchmark::kMillisecond);

void BM_ServeAndMergeLocked(benchmark::State& state) {
    Fixture& f = fixture();
    f.session.hold().vault().reset();
    for (auto _ : state) {
        state.PauseTiming();
        f.reset_file();
        state.ResumeTiming();
        sync_once(f, state);
    }
}
BENCHMARK(BM_ServeAndMergeLocked)->Unit(benchmark::kMillisecond);

void BM_ApplyPushLocked(benchmark::State& state) {
    Fixture& f = fixture();
    f.session.hold().vault().reset();
    const AppHandle app{&f.session, {}};
    for (auto _ : state) {
        state.PauseTiming();
        f.reset_file();
        state.ResumeTiming();
        apply_phone_push(f.data, app, f.pushed);
    }
}
BENCHMARK(BM_ApplyPushLocked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
