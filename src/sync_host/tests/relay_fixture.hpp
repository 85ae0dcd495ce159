// What the relay presence tests share: a fake relay, paired devices with
// rendezvous ids, and a presence loop run on a thread of the test's own,
// whose pauses are recorded instead of slept; the loop's clock moves on by
// each pause, as if it had been slept.
#pragma once

#include "fake_phone.hpp"
#include "fake_relay.hpp"
#include "sync_fixture.hpp"
#include "sync_host/relay/presence.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::sync_host::testing {

inline const std::string kDash = " \xE2\x80\x94 ";

class RelayPresenceTest : public SyncDirTest {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override {
        SyncDirTest::SetUp();
        m_pair.set_data_dir(m_data);
        const std::lock_guard lock(m_pair.devices->mutex);
        m_pair.devices->value = {
            {"id-anna", "Anna's phone", hex_encode(m_token), std::string(64, 'a'), "active", 1, 0},
            {"id-stolen", "Stolen phone", hex_encode(m_wiped), std::string(64, 'b'), "wiped", 1, 0},
        };
    }
    void TearDown() override {
        if (m_loop.joinable()) {
            remove_device("id-anna");
            remove_device("id-stolen");
            m_loop.join();
        }
        SyncDirTest::TearDown();
    }

    void set_url(std::string url) {
        const std::lock_guard lock(m_mutex);
        m_url = std::move(url);
    }
    // Runs after each pause the loop takes, on the loop's thread, with the
    // number of pauses so far.
    void on_pause(std::function<void(std::size_t)> hook) { m_on_pause = std::move(hook); }

    PresenceOptions options(RelayLimits limits) {
        PresenceOptions options;
        options.relay_url = [this] {
            const std::lock_guard lock(m_mutex);
            return m_url;
        };
        options.limits = limits;
        options.sleep = [this](std::chrono::milliseconds pause) {
            std::size_t count = 0;
            {
                const std::lock_guard lock(m_mutex);
                m_pauses.push_back(pause);
                m_slept += pause;
                count = m_pauses.size();
            }
            if (m_on_pause) {
                m_on_pause(count);
            }
        };
        options.now = [this] { return loop_clock(); };
        return options;
    }
    // The presence loop's clock: the real one, ahead by every pause taken.
    std::chrono::steady_clock::time_point loop_clock() {
        const std::lock_guard lock(m_mutex);
        return std::chrono::steady_clock::now() + m_slept;
    }
    static RelayLimits test_limits() {
        RelayLimits limits;
        limits.connect = std::chrono::seconds(10);
        return limits;
    }

    void start(std::string_view device_id, char rendezvous_digit,
               RelayLimits limits = test_limits()) {
        auto target = make_presence_target(m_app, m_pair, std::string(device_id),
                                           std::string(64, rendezvous_digit));
        ASSERT_TRUE(target.has_value());
        m_loop = std::thread([this, target = std::move(*target), limits]() mutable {
            relay_presence_loop(std::move(target), options(limits));
        });
    }
    // The next connection to the relay, which must be this device's park.
    std::unique_ptr<RelayPeer> next_park(FakeRelay& relay, char rendezvous_digit) {
        auto peer = relay.next();
        if (peer == nullptr) {
            ADD_FAILURE() << "no connection came";
            return nullptr;
        }
        EXPECT_EQ(peer->read_binary(), rendezvous(rendezvous_digit));
        return peer;
    }
    // Waits for the loop to end (its device must be gone by then).
    void join() { m_loop.join(); }

    void remove_device(std::string_view id) {
        const std::lock_guard lock(m_pair.devices->mutex);
        retain_devices_except(m_pair.devices->value, id);
    }
    bool listed_id(std::string_view id) {
        for (const Device& d : listed(m_pair)) {
            if (d.id == id) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::chrono::milliseconds> pauses() {
        const std::lock_guard lock(m_mutex);
        return m_pauses;
    }

    std::size_t count_lines(const std::string& message) {
        const auto lines = relay_lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), message));
    }
    // Waits, within a bound, for the line to reach the log `times` times.
    bool logged(const std::string& message, std::size_t times = 1) {
        for (int i = 0; i < 400; ++i) {
            if (count_lines(message) >= times) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never logged: " << message << "\n" << log_text();
        return false;
    }

    static Bytes rendezvous(char digit) {
        const auto bytes = hex_decode(std::string(64, digit));
        return bytes.value_or(Bytes{});
    }
    static std::string holding(const std::string& url, char digit) {
        return "holding a spot at " + url + " for rv " + std::string(6, digit) + "\xE2\x80\xA6" +
               kDash + "waiting for phone";
    }
    static std::string stopped(char digit) {
        return "presence stopped for rv " + std::string(6, digit) +
               "\xE2\x80\xA6 (device unpaired)";
    }

    PairState m_pair;
    PairingToken m_token = token_of(1);
    PairingToken m_wiped = token_of(2);

private:
    std::mutex m_mutex;
    std::string m_url;
    std::vector<std::chrono::milliseconds> m_pauses;
    std::chrono::milliseconds m_slept{0};
    std::function<void(std::size_t)> m_on_pause;
    std::thread m_loop;
};

}  // namespace qv::sync_host::testing
