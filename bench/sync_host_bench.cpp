// Figures for the phone sync host: the cost of one sync log line (a
// metadata query, an open, a write and a close, with the trims it causes),
// and the look-up of a pairing token among many paired devices, with and
// without the rewrite of paired_devices.json that an accepted phone causes.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sync_host/pairing/pair_state.hpp"
#include "sync_host/sync_log.hpp"

namespace {

using namespace qv::sync_host;

class TempFolder final {
public:
    TempFolder() {
        char pattern[] = "/tmp/qv-sync-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        m_path = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

std::array<std::uint8_t, kTokenSize> token(std::uint64_t n) {
    std::array<std::uint8_t, kTokenSize> bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[kTokenSize - 1 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return bytes;
}

PairState paired(std::int64_t count, const std::optional<std::filesystem::path>& dir) {
    PairState pair;
    if (dir) {
        pair.set_data_dir(*dir);
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint64_t>(i);
        pair.devices->value.push_back({"device" + std::to_string(i), "Phone " + std::to_string(i),
                                       hex_encode(token(n)), hex_encode(token(n + 1'000'000)),
                                       "active", 1'700'000'000, 0});
    }
    return pair;
}

// Lines of a usual length, through many trims.
void BM_AppendLogLine(benchmark::State& state) {
    const TempFolder folder;
    const std::optional<std::filesystem::path> dir = folder.path();
    for (auto _ : state) {
        append_sync_log(dir, tag::kLan,
                        "served vault to 'My phone' (192.168.1.20:51234, 48211 bytes)");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendLogLine);

// A token no device has: the whole list is walked, nothing is saved.
void BM_LookupUnknownToken(benchmark::State& state) {
    const PairState pair = paired(state.range(0), std::nullopt);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup_pairing_token(pair, token(9'999'999)));
    }
}
BENCHMARK(BM_LookupUnknownToken)->Arg(10)->Arg(1000);

// The last device's token: its last_seen is stamped and the file rewritten.
void BM_LookupAcceptedAndSave(benchmark::State& state) {
    const TempFolder folder;
    const PairState pair = paired(state.range(0), folder.path());
    const auto last = token(static_cast<std::uint64_t>(state.range(0) - 1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup_pairing_token(pair, last));
    }
}
BENCHMARK(BM_LookupAcceptedAndSave)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
