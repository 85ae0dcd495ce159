// server-load: the bridge and the local-network sync server under hostile
// load, run by hand (not a timed test). Each server runs in a child
// process of its own, as in the program, so that its threads, descriptors
// and memory can be read from /proc apart from the load's.
//
//   server-load bridge [--host PATH] [--idle N] [--slow N] [--requests N]
//       N idle clients (default 1,000) and N slow ones sending a byte a
//       second (default 200) against the bridge, each reconnecting a second
//       after the server closed it, while an honest client asks `status`
//       (default 50 times): through the native-messaging host at PATH when
//       given, else straight to the bridge.
//   server-load lan [--idle N] [--slow N] [--requests N]
//       The same against the sync server, the load from 127.0.0.2, while a
//       paired phone on 127.0.0.1 says hello and takes the vault.
//   server-load push [--phones N] [--mib N]
//       N paired phones (default 16) at once push a vault of N MiB
//       (default 64) each; the server's memory before, at most, and after.
// Exits 1 when an honest request or a push was not answered; the figures
// themselves are never judged.
//
//   server-load guess
//       Wrong pairing tokens from one address for 10 s, as fast as they go:
//       how many were answered and whether the log kept its start line.
#include "bridge/server.hpp"
#include "sync_host/lan/server.hpp"
#include "sync_host/tests/fake_phone.hpp"
#include "vault/base/session.hpp"
#include "vault/base/steps.hpp"

#include <quorvane/crypto/vault.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qv;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr crypto::KdfParams kCheapKdf{8, 1, 1};

struct Options {
    std::string mode;
    std::string host;
    int idle = 1000;
    int slow = 200;
    int requests = 50;
    int phones = 16;
    int mib = 64;
};

long status_kib(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

long descriptors(pid_t pid) {
    long n = 0;
    if (DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            n += entry->d_name[0] != '.';
        }
        ::closedir(dir);
    }
    return n;
}

// The server's threads, descriptors and memory, sampled while the load
// runs; the highest seen.
struct Watch {
    pid_t pid;
    std::atomic<bool> done{false};
    long threads = 0, fds = 0, rss = 0;
    std::thread thread;

    explicit Watch(pid_t p) : pid(p) {
        thread = std::thread([this] {
            while (!done) {
                threads = std::max(threads, status_kib(pid, "Threads"));
                fds = std::max(fds, descriptors(pid));
                rss = std::max(rss, status_kib(pid, "VmRSS"));
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~Watch() {
        done = true;
        thread.join();
    }
};

void print_state(const char* when, pid_t pid) {
    std::printf("  %-8s threads %3ld  descriptors %4ld  RSS %7.1f MB\n", when,
                status_kib(pid, "Threads"), descriptors(pid),
                static_cast<double>(status_kib(pid, "VmRSS")) / 1024.0);
}

int connect_from(const char* source, std::uint16_t port, bool nonblocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Idle and slow clients on one thread, each connecting again a second after
// the server closed it, as a hostile peer keeps its connections up.
class Load final {
public:
    Load(const char* source, std::uint16_t port, int idle, int slow, char byte) {
        for (int i = 0; i < idle + slow; ++i) {
            m_sockets.push_back({-1, i >= idle, Clock::now(), Clock::now()});
        }
        m_thread = std::thread([this, source, port, byte] { loop(source, port, byte); });
    }
    ~Load() {
        m_stop = true;
        m_thread.join();
        for (const auto& s : m_sockets) {
            if (s.fd >= 0) {
                ::close(s.fd);
            }
        }
    }
    long reconnects() const { return m_reconnects; }

private:
    struct Socket {
        int fd;
        bool slow;
        Clock::time_point next_byte;
        Clock::time_point retry_at;
    };

    void loop(const char* source, std::uint16_t port, char byte) {
        std::vector<pollfd> polled;
        std::vector<std::size_t> which;
        while (!m_stop) {
            const auto now = Clock::now();
            polled.clear();
            which.clear();
            for (std::size_t i = 0; i < m_sockets.size(); ++i) {
                Socket& s = m_sockets[i];
                if (s.fd < 0 && now >= s.retry_at) {
                    s.fd = connect_from(source, port, true);
                    s.next_byte = now + 1s;
                    s.retry_at = now + 1s;
                }
                if (s.fd < 0) {
                    continue;
                }
                if (s.slow && now >= s.next_byte) {
                    (void)::send(s.fd, &byte, 1, MSG_NOSIGNAL);
                    s.next_byte += 1s;
                }
                polled.push_back({s.fd, POLLIN, 0});
                which.push_back(i);
            }
            ::poll(polled.data(), polled.size(), 50);
            for (std::size_t k = 0; k < polled.size(); ++k) {
                if (polled[k].revents == 0) {
                    continue;
                }
                char sink[256];
                const ssize_t n = ::recv(polled[k].fd, sink, sizeof sink, MSG_DONTWAIT);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) {
                    continue;
                }
                Socket& s = m_sockets[which[k]];
                ::close(s.fd);
                s.fd = -1;
                s.retry_at = Clock::now() + 1s;
                ++m_reconnects;
            }
        }
    }

    std::vector<Socket> m_sockets;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_reconnects{0};
    std::thread m_thread;
};

// The load in a process of its own, run as another user (nobody) when this
// one may change users, as a hostile local user would hold it.
class LoadProcess final {
public:
    LoadProcess(const char* source, std::uint16_t port, int idle, int slow, char byte) {
        int quit[2];
        int result[2];
        if (::pipe2(quit, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) {
            std::exit(1);
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(quit[1]);
            ::close(result[0]);
            if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                std::_Exit(1);
            }
            long reconnects = 0;
            {
                Load load(source, port, idle, slow, byte);
                char c;
                while (::read(quit[0], &c, 1) > 0) {
                }
                reconnects = load.reconnects();
            }
            (void)::write(result[1], &reconnects, sizeof reconnects);
            std::_Exit(0);
        }
        ::close(quit[0]);
        ::close(result[1]);
        m_quit = quit[1];
        m_result = result[0];
    }
    ~LoadProcess() { (void)stop(); }
    // Ends the load; how many of its connections the server closed.
    long stop() {
        if (m_pid < 0) {
            return m_reconnects;
        }
        ::close(m_quit);
        if (::read(m_result, &m_reconnects, sizeof m_reconnects) != sizeof m_reconnects) {
            m_reconnects = -1;
        }
        ::close(m_result);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return m_reconnects;
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_quit = -1;
    int m_result = -1;
    long m_reconnects = 0;
};

void print_latencies(const char* what, std::vector<double> ms, int failures) {
    std::sort(ms.begin(), ms.end());
    const auto pick = [&](double q) {
        return ms.empty() ? 0.0
                          : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    std::printf("  %s: %zu answered, %d failed; p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", what,
                ms.size(), failures, pick(0.50), pick(0.99), ms.empty() ? 0.0 : ms.back());
}

// A server in a child process: `serve` starts it and returns its port; the
// child then waits until the parent closes the pipe.
struct Child {
    pid_t pid = -1;
    int quit = -1;
    std::uint16_t port = 0;

    explicit Child(const std::function<std::uint16_t()>& serve_and_port,
                   const std::function<void()>& stop) {
        int ready[2];
        int quit_pipe[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(quit_pipe, O_CLOEXEC) != 0) {
            std::exit(1);
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(quit_pipe[1]);
            const std::uint16_t p = serve_and_port();
            (void)::write(ready[1], &p, sizeof p);
            char c;
            while (::read(quit_pipe[0], &c, 1) > 0) {
            }
            stop();
            std::_Exit(0);
        }
        ::close(ready[1]);
        ::close(quit_pipe[0]);
        quit = quit_pipe[1];
        if (::read(ready[0], &port, sizeof port) != sizeof port || port == 0) {
            std::fprintf(stderr, "the server did not start\n");
            std::exit(1);
        }
        ::close(ready[0]);
    }
    ~Child() {
        ::close(quit);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

fs::path make_root() {
    char pattern[] = "/tmp/qv-server-load-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::exit(1);
    }
    const fs::path root = pattern;
    fs::create_directories(root / "com.quorvane.vault");
    return root;
}

// The native-messaging host as a browser runs it: frames on its stdin and
// stdout, one host for every message.
class Host final {
public:
    Host(const std::string& path, const fs::path& data_home) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            std::exit(1);
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
            ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Host() {
        ::close(m_in);
        ::close(m_out);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::string round_trip(const std::string& message) {
        const auto n = static_cast<std::uint32_t>(message.size());
        std::string frame(reinterpret_cast<const char*>(&n), 4);
        frame += message;
        if (::write(m_in, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
            return {};
        }
        std::uint32_t length = 0;
        if (!read_all(&length, 4)) {
            return {};
        }
        std::string reply(length, '\0');
        return read_all(reply.data(), length) ? reply : std::string();
    }

private:
    bool read_all(void* to, std::size_t n) {
        auto* p = static_cast<char*>(to);
        while (n > 0) {
            const ssize_t got = ::read(m_out, p, n);
            if (got <= 0) {
                return false;
            }
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

std::string direct_status(std::uint16_t port, const std::string& token) {
    const int fd = connect_from("127.0.0.1", port, false);
    if (fd < 0) {
        return {};
    }
    const std::string sent = token + "\n{\"cmd\":\"status\"}\n";
    (void)::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
    std::string reply;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// The honest requests under the load from `source`, one after another;
// their latencies and the server's state at rest, under load and `settle`
// after the load has gone.
int measure_under_load(const Options& o, const Child& child, const char* source, char byte,
                       const char* what, std::chrono::seconds settle,
                       const std::function<bool()>& ask) {
    print_state("rest", child.pid);
    std::vector<double> ms;
    int failures = 0;
    long reconnects = 0;
    {
        LoadProcess load(source, child.port, o.idle, o.slow, byte);
        Watch watch(child.pid);
        std::this_thread::sleep_for(3s);  // the load is up, the slow ones have sent bytes
        for (int i = 0; i < o.requests; ++i) {
            const auto start = Clock::now();
            const bool answered = ask();
            const double took =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (answered) {
                ms.push_back(took);
            } else {
                ++failures;
            }
            std::this_thread::sleep_for(20ms);
        }
        print_state("load", child.pid);
        reconnects = load.stop();
        std::printf("  most     threads %3ld  descriptors %4ld  RSS %7.1f MB\n", watch.threads,
                    watch.fds, static_cast<double>(watch.rss) / 1024.0);
    }
    print_latencies(what, ms, failures);
    std::printf("  the load's connections closed by the server: %ld\n", reconnects);
    std::this_thread::sleep_for(settle);
    print_state("after", child.pid);
    return failures == 0 ? 0 : 1;
}

int run_bridge(const Options& o) {
    const fs::path root = make_root();
    const fs::path data = root / "com.quorvane.vault";
    std::unique_ptr<vault::Env> env;
    std::unique_ptr<vault::Session> session;
    std::unique_ptr<vault::ActivePath> active;
    std::unique_ptr<bridge::BridgeState> state;
    std::unique_ptr<bridge::BridgeServer> server;
    Child child(
        [&]() -> std::uint16_t {
            env = std::make_unique<vault::Env>(
                data, [] { return std::chrono::system_clock::now(); }, kCheapKdf);
            session = std::make_unique<vault::Session>();
            active = std::make_unique<vault::ActivePath>();
            state = std::make_unique<bridge::BridgeState>();
            bridge::set_integration_enabled(*state, true);
            server = bridge::BridgeServer::start(
                bridge::BridgeServices{*session, *active, *state, *env, [] {}});
            return server ? server->port() : 0;
        },
        [&] { server.reset(); });
    std::ifstream in(data / "bridge.txt");
    std::string port_line, token;
    std::getline(in, port_line);
    std::getline(in, token);

    std::printf("bridge: %d idle and %d slow clients, %d honest `status` %s\n", o.idle, o.slow,
                o.requests, o.host.empty() ? "straight to the bridge" : "through the host");
    std::unique_ptr<Host> host;
    if (!o.host.empty()) {
        host = std::make_unique<Host>(o.host, root);
    }
    const int result = measure_under_load(o, child, "127.0.0.1", 'a', "status", 3s, [&] {
        const std::string reply =
            host ? host->round_trip("{\"cmd\":\"status\"}") : direct_status(child.port, token);
        return reply.find("\"unlocked\":false") != std::string::npos;
    });
    host.reset();
    fs::remove_all(root);
    return result;
}

// A paired phone's token, the data folder and a small vault file on disk.
struct SyncSetup {
    fs::path root = make_root();
    fs::path data = root / "com.quorvane.vault";
    sync_host::PairingToken token{};
    crypto::Bytes file;

    explicit SyncSetup(std::size_t items) {
        for (std::size_t i = 0; i < token.size(); ++i) {
            token[i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        crypto::Vault desk = crypto::Vault::create(crypto::as_bytes("load"), kCheapKdf).value();
        for (std::size_t i = 0; i < items; ++i) {
            (void)desk.put("00000000-0000-4000-8000-" + std::to_string(100000000000 + i),
                           crypto::as_bytes(std::string(500, 'p')), 1000 + i);
        }
        file = desk.to_bytes();
        std::ofstream(data / "default.quorvane-vault", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
    }
    ~SyncSetup() { fs::remove_all(root); }

    // The server, in the child.
    std::unique_ptr<vault::Session> session;
    std::unique_ptr<sync_host::PairState> pair;
    std::unique_ptr<sync_host::LanServer> server;
    std::thread running;

    std::uint16_t serve() {
        session = std::make_unique<vault::Session>();
        pair = std::make_unique<sync_host::PairState>();
        pair->set_data_dir(data);
        {
            const std::lock_guard lock(pair->devices->mutex);
            pair->devices->value.push_back(records::Device{
                "load", "Load phone", sync_host::hex_encode(token), "", "active", 1, 0});
        }
        server = sync_host::LanServer::bind(0, sync_host::AppHandle{session.get(), {}}, *pair);
        if (!server) {
            return 0;
        }
        running = std::thread([this] { server->run(); });
        return server->port();
    }
    void stop() {
        server->stop();
        running.join();
    }
};

int run_lan(const Options& o) {
    SyncSetup setup(100);
    Child child([&] { return setup.serve(); }, [&] { setup.stop(); });
    std::printf(
        "lan: %d idle and %d slow connections from 127.0.0.2, %d syncs of a paired phone "
        "(a %zu-byte vault)\n",
        o.idle, o.slow, o.requests, setup.file.size());
    // Past the hello deadline of the last ones before "after".
    return measure_under_load(o, child, "127.0.0.2", 'Q', "hello to vault", 6s, [&] {
        sync_host::testing::FakePhone phone(child.port);
        const auto served = phone.take_vault(setup.token);
        if (!served || served->size() != setup.file.size()) {
            return false;
        }
        phone.send({0x00});
        phone.closed_by_desktop();
        return true;
    });
}

int run_push(const Options& o) {
    SyncSetup setup(100);
    // Forked before the push is built, so that none of it counts as the
    // server's memory.
    Child child([&] { return setup.serve(); }, [&] { setup.stop(); });
    // The desk's vault with large entries added, just under the push bound.
    crypto::Vault copy =
        crypto::Vault::open_with_password(setup.file, crypto::as_bytes("load")).value();
    std::string body(1 << 20, 'x');
    for (int i = 0; i + 2 < o.mib; ++i) {
        body[0] = static_cast<char>('a' + i % 26);
        (void)copy.put("big-" + std::to_string(i), crypto::as_bytes(body), 50'000 + i);
    }
    const crypto::Bytes pushed = copy.to_bytes();
    std::vector<std::uint8_t> frame = {sync_host::kPushFollows};
    const auto length = sync_host::testing::be64(pushed.size());
    frame.insert(frame.end(), length.begin(), length.end());
    frame.insert(frame.end(), pushed.begin(), pushed.end());

    std::printf("push: %d phones at once, each pushing %.1f MiB\n", o.phones,
                static_cast<double>(pushed.size()) / (1 << 20));
    print_state("rest", child.pid);
    const auto start = Clock::now();
    bool pushed_all = false;
    {
        Watch watch(child.pid);
        std::vector<std::thread> phones;
        std::atomic<int> done{0};
        for (int i = 0; i < o.phones; ++i) {
            phones.emplace_back([&] {
                sync_host::testing::FakePhone phone(child.port);
                if (phone.take_vault(setup.token) && phone.send(frame)) {
                    // The desktop closes once the push is merged; a phone
                    // whose turn is late waits up to its own time-outs.
                    for (int tries = 0; tries < 20 && !phone.closed_by_desktop(); ++tries) {
                    }
                    ++done;
                }
            });
        }
        for (auto& t : phones) {
            t.join();
        }
        pushed_all = done.load() == o.phones;
        std::printf("  %d of %d pushes sent and closed in %.1f s\n", done.load(), o.phones,
                    std::chrono::duration<double>(Clock::now() - start).count());
        std::printf("  most     threads %3ld  descriptors %4ld  RSS %7.1f MB\n", watch.threads,
                    watch.fds, static_cast<double>(watch.rss) / 1024.0);
    }
    print_state("done", child.pid);
    std::this_thread::sleep_for(3s);
    print_state("after", child.pid);
    return pushed_all ? 0 : 1;
}

// Wrong tokens from one address as fast as 64 threads can send them, each
// waiting at most 100 ms for its answer, for 10 s; what reached the log.
int run_guess() {
    SyncSetup setup(10);
    Child child([&] { return setup.serve(); }, [&] { setup.stop(); });
    std::printf("guess: wrong tokens from 127.0.0.2 on 64 threads for 10 s\n");
    std::atomic<long> sent{0};
    std::atomic<long> answered{0};
    const auto end = Clock::now() + 10s;
    {
        Watch watch(child.pid);
        std::vector<std::thread> threads;
        for (int t = 0; t < 64; ++t) {
            threads.emplace_back([&, t] {
                std::vector<std::uint8_t> hello = {'Q', 'V', '1'};
                hello.resize(sync_host::kHelloSize, static_cast<std::uint8_t>(t));
                for (long n = 0; Clock::now() < end; ++n) {
                    hello[3] = static_cast<std::uint8_t>(n);
                    const int fd = connect_from("127.0.0.2", child.port, false);
                    if (fd < 0) {
                        std::this_thread::sleep_for(10ms);
                        continue;
                    }
                    timeval wait{0, 100'000};
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                    (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
                    ++sent;
                    std::uint8_t reply = 0xFF;
                    if (::recv(fd, &reply, 1, 0) == 1) {
                        ++answered;
                    }
                    ::close(fd);
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        std::printf("  most     threads %3ld  descriptors %4ld  RSS %7.1f MB\n", watch.threads,
                    watch.fds, static_cast<double>(watch.rss) / 1024.0);
    }
    std::this_thread::sleep_for(1s);
    std::ifstream in(setup.data / "sync-diagnostics.log");
    long lines = 0;
    bool start_line = false;
    for (std::string line; std::getline(in, line); ++lines) {
        start_line = start_line || line.find("pairing server listening") != std::string::npos;
    }
    std::printf(
        "  %ld guesses sent, %ld answered within 100 ms; the log: %ld lines, start line "
        "%s\n",
        sent.load(), answered.load(), lines, start_line ? "kept" : "gone");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    if (argc < 2) {
        std::fprintf(stderr, "usage: server-load bridge|lan|push|guess [options]\n");
        return 2;
    }
    o.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--host") {
            o.host = value;
        } else if (key == "--idle") {
            o.idle = std::stoi(value);
        } else if (key == "--slow") {
            o.slow = std::stoi(value);
        } else if (key == "--requests") {
            o.requests = std::stoi(value);
        } else if (key == "--phones") {
            o.phones = std::stoi(value);
        } else if (key == "--mib") {
            o.mib = std::stoi(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (o.mode == "bridge") {
        return run_bridge(o);
    }
    if (o.mode == "lan") {
        return run_lan(o);
    }
    if (o.mode == "push") {
        return run_push(o);
    }
    if (o.mode == "guess") {
        return run_guess();
    }
    std::fprintf(stderr, "usage: server-load bridge|lan|push|guess [options]\n");
    return 2;
}
