// Figures for the browser bridge over loopback, as the host program talks
// to it (a new connection per request): requests per second and the median
// and 99th-percentile latency of "status" and of "match" against vaults of
// 10,000 and 100,000 items, with 1, 8 and 64 clients at once, and the request
// handler's own share of a "match"; and the memory an idle connection holds
// in the server. The server runs in this process with the limits of the
// program.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/requests.hpp"
#include "bridge/server.hpp"
#include "vault/base/session.hpp"
#include "vault/base/steps.hpp"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

long proc_status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

int connect_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection, as the host sends it; false when no
// reply line came.
bool request(std::uint16_t port, const std::string& bytes) {
    const int fd = connect_loopback(port);
    if (fd < 0) {
        return false;
    }
    bool ok =
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    std::string reply;
    char chunk[65536];
    for (ssize_t n; ok && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok && !reply.empty() && reply.back() == '\n';
}

// A vault of logins on 2,000 sites (five accounts a site at 10,000 items),
// unlocked, with the server in front of it.
struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<vault::Env> env;
    vault::Session session;
    vault::ActivePath active;
    bridge::BridgeState state;
    std::unique_ptr<bridge::BridgeServer> server;
    std::string token;

    explicit Fixture(std::size_t items) {
        char pattern[] = "/tmp/qv-bridge-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        env = std::make_unique<vault::Env>(
            dir, [] { return std::chrono::system_clock::now(); }, crypto::KdfParams{8, 1, 1});
        auto vault = crypto::Vault::create(crypto::as_bytes("pw"), crypto::KdfParams{8, 1, 1});
        for (std::size_t i = 0; i < items; ++i) {
            records::ItemRecord item;
            item.title = "Account " + std::to_string(i);
            item.username = "user" + std::to_string(i) + "@mail.example.com";
            item.password = "kQ9#vT2!pL" + std::to_string(i * 2654435761u % 1'000'000'007u);
            item.url = "https://www.site" + std::to_string(i % 2000) + ".example.com/login";
            item.notes = "Security questions: first pet, street of birth.";
            (void)vault::store_item(*vault, "item-" + std::to_string(i), item, 1);
        }
        vault::set_unlocked(session, active, std::move(vault).value(), dir / "v.quorvane-vault");
        bridge::set_integration_enabled(state, true);
        server = bridge::BridgeServer::start(
            bridge::BridgeServices{session, active, state, *env, [] {}});
        std::ifstream in(dir / "bridge.txt");
        std::string port_line;
        std::getline(in, port_line);
        std::getline(in, token);
        // The first request after an unlock reads every item; the figures
        // are of the requests after it.
        request(server->port(),
                token + "\n" + R"({"cmd":"match","domain":"site42.example.com"})" + "\n");
    }
    ~Fixture() {
        server.reset();
        std::filesystem::remove_all(dir);
    }
};

Fixture& fixture(std::size_t items = 10'000) {
    if (items == 100'000) {
        static Fixture large(items);
        return large;
    }
    static Fixture f(10'000);
    return f;
}

// Each iteration: every client sends `per_client` requests one after
// another; latencies of all iterations make the percentiles.
void run_clients(benchmark::State& state, const std::string& line, int per_client,
                 std::size_t items = 10'000) {
    Fixture& f = fixture(items);
    const int clients = static_cast<int>(state.range(0));
    const std::string bytes = f.token + "\n" + line + "\n";
    std::vector<double> latencies;
    std::mutex latencies_mutex;
    std::size_t failures = 0;
    std::size_t total = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                std::vector<double> mine;
                std::size_t failed = 0;
                for (int r = 0; r < per_client; ++r) {
                    const auto start = Clock::now();
                    failed += request(f.server->port(), bytes) ? 0 : 1;
                    mine.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
                const std::lock_guard lock(latencies_mutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
                failures += failed;
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        total += static_cast<std::size_t>(clients * per_client);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(latencies.size() - 1,
                                        static_cast<std::size_t>(q * latencies.size()))];
    };
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["failed"] = static_cast<double>(failures);
}

void BM_Status(benchmark::State& state) {
    run_clients(state, R"({"cmd":"status"})", 20);
}
BENCHMARK(BM_Status)->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Match10kItems(benchmark::State& state) {
    run_clients(state, R"({"cmd":"match","domain":"site42.example.com"})", 2);
}
BENCHMARK(BM_Match10kItems)->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Match100kItems(benchmark::State& state) {
    run_clients(state, R"({"cmd":"match","domain":"site42.example.com"})", 2, 100'000);
}
BENCHMARK(BM_Match100kItems)->Arg(1)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

// The request handler alone, without the socket and its thread: the vault's
// share of a "match".
void BM_MatchHandler(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    bridge::BridgeServices services{f.session, f.active, f.state, *f.env, [] {}};
    const auto request = nlohmann::json::parse(R"({"cmd":"match","domain":"site42.example.com"})");
    for (auto _ : state) {
        benchmark::DoNotOptimize(bridge::handle_bridge_request(services, request));
    }
}
BENCHMARK(BM_MatchHandler)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// Opens 64 connections that send nothing (each holds a connection thread
// until the read deadline) and reports the growth of this process's
// resident memory per connection.
void BM_IdleConnectionMemory(benchmark::State& state) {
    Fixture& f = fixture();
    constexpr int kIdle = 64;
    for (auto _ : state) {
        const long threads_before = proc_status_kib("Threads");
        const long rss_before = proc_status_kib("VmRSS");
        std::vector<int> idle;
        for (int i = 0; i < kIdle; ++i) {
            idle.push_back(connect_loopback(f.server->port()));
        }
        for (int wait = 0; wait < 500 && proc_status_kib("Threads") < threads_before + kIdle;
             ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long rss_after = proc_status_kib("VmRSS");
        state.counters["kib_per_idle_connection"] =
            static_cast<double>(rss_after - rss_before) / kIdle;
        state.counters["threads_added"] =
            static_cast<double>(proc_status_kib("Threads") - threads_before);
        for (const int fd : idle) {
            ::close(fd);
        }
        // The server notices the closes at once and frees the slots.
        for (int wait = 0; wait < 500 && proc_status_kib("Threads") > threads_before; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}
BENCHMARK(BM_IdleConnectionMemory)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
