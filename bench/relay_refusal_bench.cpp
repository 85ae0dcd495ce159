// Figures for a relay that refuses every hello: one device's presence loop,
// with its real pauses, against a relay on 127.0.0.1 that answers each park
// with a hello the desktop turns away (a malformed one, or one with a token
// nobody holds). Reported: parks a second over the window, the longest gap
// between two parks, and the process's CPU time against the window's wall
// time. The relay is as small as it can be: one connection at a time,
// blocking calls, loopback only.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include "sync_host/lan/handshake.hpp"
#include "sync_host/pairing/pair_state.hpp"
#include "sync_host/relay/presence.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using namespace qv::sync_host;
using Clock = std::chrono::steady_clock;

class RefusingRelay final {
public:
    explicit RefusingRelay(std::vector<std::uint8_t> hello)
        : m_hello(std::move(hello)), m_acceptor(m_io, {asio::ip::address_v4::loopback(), 0}) {
        m_thread = std::thread([this] { serve(); });
    }
    ~RefusingRelay() {
        m_stop = true;
        // Wakes the blocked accept, which then sees the flag.
        boost::system::error_code ignored;
        tcp::socket waker(m_io);
        waker.connect(m_acceptor.local_endpoint(), ignored);
        m_thread.join();
    }
    RefusingRelay(const RefusingRelay&) = delete;
    RefusingRelay& operator=(const RefusingRelay&) = delete;

    std::string url() const {
        return "ws://127.0.0.1:" + std::to_string(m_acceptor.local_endpoint().port());
    }
    std::vector<Clock::time_point> parks() {
        const std::lock_guard lock(m_mutex);
        return m_parks;
    }

private:
    void serve() {
        while (!m_stop) {
            boost::system::error_code ec;
            tcp::socket socket(m_io);
            m_acceptor.accept(socket, ec);
            if (ec || m_stop) {
                return;
            }
            // Without compression, as the program's side.
            websocket::stream<tcp::socket, false> stream(std::move(socket));
            stream.accept(ec);
            boost::beast::flat_buffer buffer;
            if (!ec) {
                stream.read(buffer, ec);  // the park
            }
            if (ec) {
                continue;
            }
            {
                const std::lock_guard lock(m_mutex);
                m_parks.push_back(Clock::now());
            }
            stream.binary(true);
            stream.write(asio::buffer(m_hello), ec);
            // The refusal, then nothing until the desktop drops the connection.
            while (!ec) {
                buffer.clear();
                stream.read(buffer, ec);
            }
        }
    }

    std::vector<std::uint8_t> m_hello;
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_parks;
    std::thread m_thread;
};

// The loop's pauses, real but cut short when the run ends.
class Pauses final {
public:
    void sleep(std::chrono::milliseconds pause) {
        std::unique_lock lock(m_mutex);
        m_woken.wait_for(lock, pause, [this] { return m_over; });
    }
    void end() {
        const std::lock_guard lock(m_mutex);
        m_over = true;
        m_woken.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_over = false;
};

std::chrono::nanoseconds process_cpu() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Arguments: the window in seconds, and 0 for a malformed hello or 1 for a
// hello with an unknown token.
void BM_RelayRefusingEveryHello(benchmark::State& state) {
    const auto window = std::chrono::seconds(state.range(0));
    std::vector<std::uint8_t> hello = {'Q', 'V', '1'};
    hello.resize(state.range(1) == 0 ? 20 : kHelloSize, 0x5A);

    char pattern[] = "/tmp/qv-relay-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path data = pattern;

    for (auto _ : state) {
        RefusingRelay relay(hello);
        PairState pair;
        pair.set_data_dir(data);
        {
            const std::lock_guard lock(pair.devices->mutex);
            pair.devices->value = {{"bench", "Bench phone", std::string(64, '1'),
                                    std::string(64, 'a'), "active", 1, 0}};
        }
        Pauses pauses;
        PresenceOptions options = default_presence_options();
        options.relay_url = [url = relay.url()] { return url; };
        options.sleep = [&pauses](std::chrono::milliseconds pause) { pauses.sleep(pause); };
        auto target = make_presence_target(AppHandle{}, pair, "bench", std::string(64, 'a'));

        const Clock::time_point start = Clock::now();
        const std::chrono::nanoseconds cpu_start = process_cpu();
        std::thread loop([&] { relay_presence_loop(std::move(*target), options); });
        std::this_thread::sleep_for(window);
        const std::chrono::nanoseconds cpu = process_cpu() - cpu_start;
        const Clock::time_point end = Clock::now();
        {
            const std::lock_guard lock(pair.devices->mutex);
            pair.devices->value.clear();
        }
        pauses.end();
        loop.join();

        std::vector<Clock::time_point> parks = relay.parks();
        std::erase_if(parks, [&](Clock::time_point t) { return t > end; });
        Clock::duration longest{};
        for (std::size_t i = 1; i < parks.size(); ++i) {
            longest = std::max(longest, parks[i] - parks[i - 1]);
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.counters["parks"] = static_cast<double>(parks.size());
        state.counters["parks_per_s"] = static_cast<double>(parks.size()) / seconds;
        state.counters["longest_gap_s"] = std::chrono::duration<double>(longest).count();
        state.counters["cpu_pct"] = 100.0 * std::chrono::duration<double>(cpu).count() / seconds;
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_RelayRefusingEveryHello)
    ->ArgsProduct({{10, 60}, {0, 1}})
    ->ArgNames({"window_s", "unknown_token"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
