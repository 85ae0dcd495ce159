// What the vault-service tests share: a data folder of their own, a clock
// they set, and a key-derivation cost cheap enough to run often.
#pragma once

#include "vault/core/env.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace qv::vault::testing {

// 8 KiB, one pass, one lane: the cheapest valid cost.
inline constexpr crypto::KdfParams kCheapKdf{8, 1, 1};

// A clock the test moves by hand; copies of the Env share it.
class TestClock {
public:
    explicit TestClock(std::int64_t unix_ms = 1'700'000'000'000)
        : m_now(std::make_shared<std::chrono::system_clock::time_point>(
              std::chrono::system_clock::time_point(std::chrono::milliseconds(unix_ms)))) {}

    Clock clock() const {
        return [now = m_now] { return *now; };
    }
    void set_unix_ms(std::int64_t ms) {
        *m_now = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
    }
    void advance_ms(std::int64_t ms) { *m_now += std::chrono::milliseconds(ms); }

private:
    std::shared_ptr<std::chrono::system_clock::time_point> m_now;
};

// A fresh temporary folder; the data folder lies inside it and is not
// created, as on a first start.
class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv-vault-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_data = m_root / "com.quorvane.vault";
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    Env env() const { return Env(m_data, m_clock.clock(), kCheapKdf); }

    static std::string slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void spit(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path m_root;
    std::filesystem::path m_data;
    TestClock m_clock;
};

}  // namespace qv::vault::testing
