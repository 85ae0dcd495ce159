// What the tests of the vault service and of the folders above it share: a
// data folder of their own, a clock they set, and vaults made with a
// key-derivation cost cheap enough to run often.
#pragma once

#include "vault/base/env.hpp"
#include "vault/testing/said.hpp"

#include <quorvane/crypto/bytes.hpp>
#include <quorvane/crypto/vault.hpp>

#include <stdlib.h>

#include "testing/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qv::vault::testing {

// 8 KiB, one pass, one lane: the cheapest valid cost.
inline constexpr crypto::KdfParams kCheapKdf{8, 1, 1};

inline crypto::Vault new_vault(std::string_view password = "pw") {
    auto made = crypto::Vault::create(crypto::as_bytes(password), kCheapKdf);
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
}

inline crypto::Vault open_vault(const crypto::Bytes& bytes, std::string_view password = "pw") {
    auto opened = crypto::Vault::open_with_password(bytes, crypto::as_bytes(password));
    EXPECT_TRUE(opened.ok());
    return std::move(opened).value();
}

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
        m_root = m_scratch.path();
        m_data = m_root / "com.quorvane.vault";
    }

    Env env() const { return Env(m_data, m_clock.clock(), kCheapKdf); }

    static std::string slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void spit(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    ScratchDir m_scratch{"qv-vault"};
    std::filesystem::path m_root;
    std::filesystem::path m_data;
    TestClock m_clock;
};

}  // namespace qv::vault::testing
