#include "fake_phone.hpp"
#include "sync_fixture.hpp"
#include "sync_host/lan/server.hpp"

#include <dirent.h>
#include <sys/socket.h>

#include <thread>

namespace {

using namespace qv;
using namespace qv::sync_host;
using namespace qv::sync_host::testing;
using Bytes = std::vector<std::uint8_t>;

std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            n += entry->d_name[0] != '.';
        }
        ::closedir(dir);
    }
    return n;
}

// A version-2 vault file without a recovery wrap, with one more entry
// appended whose ciphertext makes the file `total` bytes long.
Bytes with_raw_entry(const Bytes& file, std::string_view name, std::size_t total) {
    Bytes out = file;
    const std::size_t count_at = 23 + file[22] + 32 + 4 + 62 + 4 + 96;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        count = (count << 8) | out[count_at + i];
    }
    ++count;
    for (std::size_t i = 0; i < 4; ++i) {
        out[count_at + i] = static_cast<std::uint8_t>(count >> (8 * (3 - i)));
    }
    const std::size_t ciphertext = total - file.size() - (2 + name.size() + 4 + 4 + 9);
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    for (const std::uint32_t length : {std::uint32_t{0}, static_cast<std::uint32_t>(ciphertext)}) {
        for (int i = 3; i >= 0; --i) {
            out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
        if (length != 0) {
            out.resize(out.size() + length, 0x42);
        }
    }
    const Bytes stamp = be64(9'000'000);
    out.insert(out.end(), stamp.begin(), stamp.end());
    out.push_back(0);
    return out;
}

class LanServerTest : public SyncDirTest {
protected:
    void SetUp() override {
        SyncDirTest::SetUp();
        m_pair.set_data_dir(m_data);
        add_device("Anna's phone", m_token, "active");
        add_device("Stolen phone", m_wiped_token, "wiped");
    }
    void TearDown() override {
        stop();
        SyncDirTest::TearDown();
    }

    void start(LanLimits limits = short_limits()) {
        m_server = LanServer::bind(0, m_app, m_pair, limits);
        ASSERT_NE(m_server, nullptr);
        m_thread = std::thread([this] { m_server->run(); });
    }
    void stop() {
        if (m_server) {
            m_server->stop();
            m_thread.join();
            m_server.reset();
        }
    }
    static LanLimits short_limits() {
        LanLimits limits;
        limits.hello = std::chrono::milliseconds(1500);
        limits.read = std::chrono::milliseconds(1500);
        limits.send_idle = std::chrono::milliseconds(1500);
        return limits;
    }

    void add_device(std::string name, const PairingToken& token, std::string status) {
        const std::lock_guard lock(m_pair.devices->mutex);
        m_pair.devices->value.push_back(
            records::Device{"id-" + name, name, hex_encode(token), "", status, 1, 0});
    }
    std::vector<std::string> device_names() {
        const std::lock_guard lock(m_pair.devices->mutex);
        std::vector<std::string> names;
        for (const auto& d : m_pair.devices->value) {
            names.push_back(d.name);
        }
        return names;
    }

    // Waits, within a bound, for the line to reach the log.
    bool logged(const std::string& line) {
        for (int i = 0; i < 600; ++i) {
            if (log_text().find("[LAN]  " + line + "\n") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never logged: " << line << "\n" << log_text();
        return false;
    }
    std::size_t lines_with(const std::string& text) {
        const std::string log = log_text();
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    // Takes the vault after the hello, as a phone does; the served bytes.
    Bytes fetch(FakePhone& phone) {
        EXPECT_TRUE(phone.connected());
        auto file = phone.take_vault(m_token);
        EXPECT_TRUE(file.has_value());
        return file.value_or(Bytes{});
    }

    PairState m_pair;
    PairingToken m_token = token_of(1);
    PairingToken m_wiped_token = token_of(2);
    std::unique_ptr<LanServer> m_server;
    std::thread m_thread;
};

// The primary profile's file goes out as it lies on disk, byte for byte,
// whatever vault is open.
TEST_F(LanServerTest, AcceptedPhoneGetsTheStoredFileExactly) {
    const crypto::Bytes file = seed_vault_file();
    crypto::Vault other = new_vault("other");
    put_all(other, {"other profile's item"});
    m_session.hold().vault() = std::move(other);
    start();

    FakePhone phone(m_server->port());
    ASSERT_TRUE(phone.send(hello_of(m_token)));
    const Bytes answer_header = phone.read(9).value_or(Bytes{});
    EXPECT_EQ(answer_header, concat({{kSyncReplyVault}, be64(file.size())}));
    EXPECT_EQ(phone.read(file.size()).value_or(Bytes{}), file);
    ASSERT_TRUE(phone.send({0x00}));
    EXPECT_TRUE(phone.closed_by_desktop());

    logged("served vault to 'Anna's phone' (" + phone.peer_text() + ", " +
           std::to_string(file.size()) + " bytes)");
    EXPECT_EQ(slurp(vault_file()), file);
    EXPECT_FALSE(std::filesystem::exists(backup())) << "no push, no backup";
    EXPECT_EQ(lines_with("[SYNC]"), 0u);
    const std::lock_guard lock(m_pair.devices->mutex);
    EXPECT_NE(m_pair.devices->value[0].last_seen, 0u) << "the handshake is stamped";
}

TEST_F(LanServerTest, OutcomeOfEveryHello) {
    struct Case {
        const char* what;
        Bytes sent;
        bool vault_file;
        std::optional<std::uint8_t> reply;  // none: the desktop closes unanswered
        std::string line;                   // {peer} stands for the phone
    };
    Bytes cut = hello_of(m_token);
    cut.pop_back();
    const Case cases[] = {
        {"34 bytes then close", cut, true, std::nullopt,
         "phone {peer} connected but sent nothing \xE2\x80\x94 ignored"},
        {"bad magic", hello_of(m_token, "QV2"), true, kSyncReplyReject,
         "phone {peer} sent a bad handshake \xE2\x80\x94 rejected"},
        {"unknown token", hello_of(token_of(99)), true, kSyncReplyReject,
         "phone {peer} rejected \xE2\x80\x94 unrecognised pairing token"},
        {"wiped device", hello_of(m_wiped_token), true, kSyncReplyWipe,
         "remote-wipe delivered to 'Stolen phone' ({peer})"},
        {"no vault file", hello_of(m_token), false, kSyncReplyReject,
         "'Anna's phone' asked to sync but no vault file exists yet"},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(vault_file());
        if (c.vault_file) {
            seed_vault_file();
        }
        FakePhone phone(m_server->port());
        ASSERT_TRUE(phone.connected());
        ASSERT_TRUE(phone.send(c.sent));
        std::string line = c.line;
        if (const auto at = line.find("{peer}"); at != std::string::npos) {
            line.replace(at, 6, phone.peer_text());
        }
        if (c.reply) {
            EXPECT_EQ(phone.read_to_end(), Bytes{*c.reply});
        } else {
            phone.close();
        }
        logged(line);
    }
    EXPECT_EQ(device_names(), std::vector<std::string>{"Anna's phone"})
        << "the wiped device leaves the list once its wipe went out";
}

// After the vault: a push of 0 bytes or of one byte over 64 MiB is ignored
// without a word and without reading on; one of exactly 64 MiB is taken.
TEST_F(LanServerTest, PushLengthBounds) {
    const crypto::Bytes file = seed_vault_file();
    // 64 MiB through a sanitised build beside other tests may stall longer
    // than the short read limit between two pieces.
    LanLimits limits = short_limits();
    limits.read = std::chrono::seconds(20);
    start(limits);
    for (const std::uint64_t announced : {std::uint64_t{0}, kMaxLanPush + 1}) {
        SCOPED_TRACE(announced);
        FakePhone phone(m_server->port());
        ASSERT_EQ(fetch(phone), file);
        ASSERT_TRUE(phone.send(concat({{kPushFollows}, be64(announced), Bytes(64, 0x51)})));
        EXPECT_TRUE(phone.closed_by_desktop());
    }
    EXPECT_EQ(lines_with("back from phone"), 0u);
    EXPECT_EQ(slurp(vault_file()), file);
    EXPECT_FALSE(std::filesystem::exists(backup()));

    // The desktop's own vault grown to exactly the bound by one more entry,
    // appended to the file as bytes (the merge needs no key, so its blobs
    // need not decrypt).
    const crypto::Bytes pushed = with_raw_entry(file, "big", kMaxLanPush);
    ASSERT_EQ(pushed.size(), kMaxLanPush);

    FakePhone phone(m_server->port());
    ASSERT_EQ(fetch(phone), file);
    ASSERT_TRUE(phone.send(concat({{kPushFollows}, be64(pushed.size()), pushed})));
    EXPECT_TRUE(phone.closed_by_desktop());
    logged("received 67108864 bytes back from phone \xE2\x80\x94 merging");
    EXPECT_TRUE(has_live(stored(), "big"));
    EXPECT_EQ(slurp(backup()), file);
}

// A push cut short, by a close or by silence, is not applied.
TEST_F(LanServerTest, PushCutShortIsNotApplied) {
    const crypto::Bytes file = seed_vault_file();
    start();
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "stalled" : "closed");
        FakePhone phone(m_server->port());
        ASSERT_EQ(fetch(phone), file);
        ASSERT_TRUE(phone.send(concat({{kPushFollows}, be64(1000), Bytes(500, 0x51)})));
        if (stall) {
            // Stays connected, sends nothing more: the read deadline ends it.
            EXPECT_TRUE(phone.closed_by_desktop());
        } else {
            phone.close();
        }
        stop();  // waits for the connection's thread
        EXPECT_EQ(lines_with("phone began a push but the connection dropped"), stall ? 2u : 1u);
        start();
    }
    EXPECT_EQ(slurp(vault_file()), file);
    EXPECT_FALSE(std::filesystem::exists(backup()));
}

// A push over the network reaches the vault like any other.
TEST_F(LanServerTest, PushedChangesReachTheFile) {
    const crypto::Bytes file = seed_vault_file({"x"});
    start();
    crypto::Vault phone_vault = open_vault(file);
    put_all(phone_vault, {"from the phone"}, 7000);
    const crypto::Bytes pushed = phone_vault.to_bytes();

    FakePhone phone(m_server->port());
    ASSERT_EQ(fetch(phone), file);
    // The push arrives in two pieces, a moment apart.
    const Bytes all = concat({{kPushFollows}, be64(pushed.size()), pushed});
    ASSERT_TRUE(phone.send(Bytes(all.begin(), all.begin() + 20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(phone.send(Bytes(all.begin() + 20, all.end())));
    EXPECT_TRUE(phone.closed_by_desktop());

    logged("received " + std::to_string(pushed.size()) +
           " bytes back from phone \xE2\x80\x94 merging");
    EXPECT_TRUE(has_live(stored(), "from the phone"));
    EXPECT_EQ(events(), std::vector<std::string>{"vault-synced"});
}

// Phones that connect and say nothing hold at most the connection cap of
// threads and are closed at the hello deadline; a real phone among them is
// served once a slot is free.
TEST_F(LanServerTest, IdleConnectionsCannotStarveTheServer) {
    const crypto::Bytes file = seed_vault_file();
    LanLimits limits = short_limits();
    limits.hello = std::chrono::milliseconds(500);
    const std::size_t base_threads = thread_count();
    start(limits);

    std::vector<std::unique_ptr<FakePhone>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<FakePhone>(m_server->port()));
    }
    FakePhone phone(m_server->port());
    std::size_t most_threads = 0;
    std::thread watch([&] {
        for (int i = 0; i < 100; ++i) {
            most_threads = std::max(most_threads, thread_count());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_EQ(fetch(phone), file);
    ASSERT_TRUE(phone.send({0x00}));
    watch.join();
    for (auto& p : idle) {
        EXPECT_TRUE(p->closed_by_desktop());
    }
    stop();
    EXPECT_EQ(lines_with("connected but sent nothing"), 100u);
    // The server thread, the watcher and at most the cap of connections. A
    // connection thread gives back its slot before it has quite ended, so on
    // a busy machine each slot's thread may still be there as its successor
    // starts: twice the cap, and still far below one thread per caller.
    EXPECT_LE(most_threads, base_threads + 2 + 2 * limits.max_connections);
}

// Wrong tokens from one address: after the free ones each answer waits its
// back-off, while a paired phone from that same address is served at once;
// the log gets one line for the first and one count at the window's end.
TEST_F(LanServerTest, WrongTokensAreSlowedAndTheirLinesCoalesced) {
    seed_vault_file();
    LanLimits limits = short_limits();
    limits.free_refusals = 3;
    limits.refusal_delay = std::chrono::seconds(60);
    limits.refusal_delay_max = std::chrono::seconds(60);
    limits.log_window = std::chrono::milliseconds(400);
    limits.quiet_lines = 2;
    start(limits);
    std::string first_peer;
    for (int i = 0; i < 3; ++i) {
        FakePhone guesser(m_server->port());
        ASSERT_TRUE(guesser.send(hello_of(token_of(static_cast<std::uint8_t>(100 + i)))));
        EXPECT_EQ(guesser.read_to_end(), Bytes{kSyncReplyReject});
        if (i == 0) {
            first_peer = guesser.peer_text();
        }
    }
    FakePhone held(m_server->port());
    ASSERT_TRUE(held.send(hello_of(token_of(120))));
    FakePhone phone(m_server->port());
    EXPECT_FALSE(fetch(phone).empty());
    ASSERT_TRUE(phone.send({0x00}));
    EXPECT_TRUE(phone.closed_by_desktop());
    EXPECT_FALSE(held.readable_now()) << "the fourth guess is still waiting for its answer";

    // Silent connections: the first two lines in full, then a count.
    for (int i = 0; i < 5; ++i) {
        FakePhone silent(m_server->port());
        ASSERT_TRUE(silent.send({'Q'}));
        silent.close();
    }
    logged("phone " + first_peer + " rejected \xE2\x80\x94 unrecognised pairing token");
    logged(
        "phone 127.0.0.1 rejected 3 more times this minute \xE2\x80\x94 "
        "unrecognised pairing token");
    logged(
        "phone 127.0.0.1 connected but sent nothing 3 more times this minute \xE2\x80\x94 "
        "ignored");
    stop();
    EXPECT_EQ(lines_with("unrecognised pairing token"), 2u);
    EXPECT_EQ(lines_with("connected but sent nothing"), 3u);
}

// Pushes wait for their bodies' share of the bound: a second push is not
// read while the first holds most of it, and both are merged in the end.
TEST_F(LanServerTest, PushBodiesInMemoryStayWithinTheBound) {
    const crypto::Bytes file = seed_vault_file({"x"});
    std::vector<Bytes> pushes;
    for (const char* name : {"from phone A", "from phone B"}) {
        crypto::Vault copy = open_vault(file);
        put_all(copy, {name}, 7000);
        pushes.push_back(copy.to_bytes());
    }
    LanLimits limits = short_limits();
    limits.read = std::chrono::seconds(20);
    limits.push_memory = pushes[0].size() + pushes[0].size() / 2;
    start(limits);

    FakePhone a(m_server->port());
    ASSERT_EQ(fetch(a), file);
    const Bytes all_a = concat({{kPushFollows}, be64(pushes[0].size()), pushes[0]});
    ASSERT_TRUE(a.send(Bytes(all_a.begin(), all_a.end() - 1)));
    FakePhone b(m_server->port());
    ASSERT_EQ(fetch(b), file);
    ASSERT_TRUE(b.send(concat({{kPushFollows}, be64(pushes[1].size()), pushes[1]})));
    for (int i = 0; i < 1000 && m_server->push_memory().waiting == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const PushMemory::Use use = m_server->push_memory();
    EXPECT_EQ(use.waiting, 1u);
    EXPECT_EQ(use.held, pushes[0].size());

    ASSERT_TRUE(a.send(Bytes(all_a.end() - 1, all_a.end())));
    EXPECT_TRUE(a.closed_by_desktop());
    EXPECT_TRUE(b.closed_by_desktop());
    stop();
    EXPECT_EQ(lines_with("bytes back from phone"), 2u);
    EXPECT_TRUE(has_live(stored(), "from phone A"));
    EXPECT_TRUE(has_live(stored(), "from phone B"));
}

TEST_F(LanServerTest, PortInUseIsLoggedAndNothingServes) {
    auto taken = LanListener::bind(0);
    ASSERT_TRUE(taken.ok());
    const std::uint16_t port = taken->port();
    EXPECT_EQ(LanServer::bind(port, m_app, m_pair), nullptr);
    logged("could not bind port " + std::to_string(port) +
           " (Address already in use (os error 98)) \xE2\x80\x94 LAN pairing unavailable this run");
    EXPECT_EQ(lines_with("pairing server listening"), 0u);
}

// A wipe byte that cannot be sent is not a delivered wipe: the device goes
// back into the list, still marked, for the phone's next connection.
TEST_F(LanServerTest, UndeliveredWipeKeepsTheDeviceMarked) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const Bytes hello = hello_of(m_wiped_token);
    ASSERT_EQ(::send(ends[1], hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
    ::close(ends[1]);  // the phone is gone before the answer
    {
        LanConnection connection(ends[0], "?");
        serve_lan_connection(connection, m_pair, m_app, short_limits());
    }
    const std::lock_guard lock(m_pair.devices->mutex);
    ASSERT_EQ(m_pair.devices->value.size(), 2u);
    EXPECT_EQ(m_pair.devices->value.back().name, "Stolen phone");
    EXPECT_EQ(m_pair.devices->value.back().status, "wiped");
    EXPECT_EQ(lines_with("remote-wipe delivered"), 0u);
}

}  // namespace
