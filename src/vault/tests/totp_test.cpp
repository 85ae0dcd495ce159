/*
 * Tests the one-time codes on two levels. The VerifyTotp tests call the pure check with a secret,
 * a code and a time in seconds, where step = time / 30 and the steps beside it count too. The
 * AuthenticatorTest tests go through enable, status, check and disable, which keep one secret file
 * per profile and take the time from the Env's clock. Enabling must see a matching code before it
 * writes, and later checks read the file afresh.
 */
#include "vault/access/totp.hpp"

#include "vault/access/lifecycle.hpp"
#include "vault/testing/support.hpp"

#include <cstdint>

namespace {

using namespace qv::vault;
using qv::vault::testing::DataDirTest;
using qv::vault::testing::kCheapKdf;

// The shared secret of the RFC's SHA-1 examples, "12345678901234567890".
constexpr const char* kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Its HOTP codes for the counters 0 to 9.
constexpr const char* kHotp[] = {"755224", "287082", "359152", "969429", "338314",
                                 "254676", "287922", "162583", "399871", "520489"};

TEST(VerifyTotp, MatchesTheTimeBasedVectors) {
    // The eight-digit codes of the vectors; a six-digit code is the same
    // number modulo 10^6.
    const std::pair<std::uint64_t, std::uint32_t> vectors[] = {
        {59, 94287082},         {1111111109, 7081804},  {1111111111, 14050471},
        {1234567890, 89005924}, {2000000000, 69279037}, {20000000000, 65353130},
    };
    for (const auto& [time, code8] : vectors) {
        // std::to_string writes no leading zeros: 7081804 % 1000000 is passed as "81804", five
        // digits. The test thus leans on the code being compared as a number.
        const std::string code = std::to_string(code8 % 1'000'000);
        EXPECT_TRUE(verify_totp(kSecret, code, time)) << time;
        // The long code is not reduced before comparing: 94287082 is refused although its last six
        // digits, 287082, are the valid code.
        EXPECT_FALSE(verify_totp(kSecret, std::to_string(code8), time)) << time;
        EXPECT_FALSE(verify_totp(kSecret, std::to_string((code8 + 1) % 1'000'000), time)) << time;
    }
}

TEST(VerifyTotp, AcceptsOneStepEitherWay) {
    // 150 to 179 is step 5: the codes of 4, 5 and 6 pass, 3 and 7 do not.
    for (const std::uint64_t time : {150u, 165u, 179u}) {
        // Each time is tried against all ten codes, so a window too wide fails as surely as one
        // too narrow. 150, 165 and 179 are the first, a middle and the last second of step 5.
        for (int counter = 0; counter < 10; ++counter) {
            EXPECT_EQ(verify_totp(kSecret, kHotp[counter], time), counter >= 4 && counter <= 6)
                << "time " << time << ", counter " << counter;
        }
    }
    // The window moves with the step: at 149 it is 3 to 5, at 180 it is 5 to 7.
    EXPECT_TRUE(verify_totp(kSecret, kHotp[3], 149));
    // 149 / 30 is 4 and 180 / 30 is 6, so a single second over a boundary drops the oldest code
    // and lets in a new one.
    EXPECT_FALSE(verify_totp(kSecret, kHotp[6], 149));
    EXPECT_FALSE(verify_totp(kSecret, kHotp[4], 180));
    EXPECT_TRUE(verify_totp(kSecret, kHotp[7], 180));
    // At the start of time the step before is step 0 again: 0, 0, 1.
    for (const std::uint64_t time : {0u, 29u}) {
        // The step before 0 must not be computed as an unsigned 0 - 1, which would wrap to the
        // largest counter.
        EXPECT_TRUE(verify_totp(kSecret, kHotp[0], time));
        EXPECT_TRUE(verify_totp(kSecret, kHotp[1], time));
        EXPECT_FALSE(verify_totp(kSecret, kHotp[2], time));
    }
}

TEST(VerifyTotp, ReadsTheCodeAsANumber) {
    // At 1111111109 the code is 081804 and at 59 it is 287082.
    const std::pair<const char*, bool> codes[] = {
        {"081804", true},
        {"81804", true},       // leading zero left off
        {"0000081804", true},  // or more of them
        {"+081804", true},
        {"  081804\t\n", true},  // white space around
        {"\xc2\xa0"
         "081804"
         "\xe3\x80\x80",
         true},  // Unicode white space around
        {"081 804", false},
        {"-81804", false},
        {"+", false},
        {"", false},
        {"   ", false},
        {"++81804", false},
        {"081804x", false},
        {"\xef\xbc\x90\xef\xbc\x98\xef\xbc\x91\xef\xbc\x98\xef\xbc\x90\xef\xbc\x94", false},
        {"4294967295", false},  // fits, but is no code of this step
        {"4294967296", false},  // does not fit 32 bits
        {"99999999999999999999081804", false},
    };
    // The accepted rows come down to the number 81804 after the outer white space and one plus
    // sign are taken off. The refused ones either do not parse as an unsigned 32-bit number or,
    // like 4294967295, parse to one that matches no step in the window.
    for (const auto& [code, valid] : codes) {
        EXPECT_EQ(verify_totp(kSecret, code, 1111111109), valid) << code;
    }
}

TEST(VerifyTotp, ReadsTheSecretLeniently) {
    // Letter case does not matter, and spaces, hyphens and equals signs are skipped wherever they
    // stand. Another character outside the base32 alphabet, even a tab or line break, spoils the
    // whole secret rather than being skipped. A secret that yields no bytes is refused too.
    const std::pair<const char*, bool> secrets[] = {
        {kSecret, true},
        {"gezdgnbvgy3tqojqgezdgnbvgy3tqojq", true},
        {"GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ", true},
        {"gezd-gnbv-gy3t-qojq-gezd-gnbv-gy3t-qojq", true},
        {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ======", true},
        {"=GEZDGNBVGY3TQOJQ GEZDGNBVGY3TQOJQ-", true},
        {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n", false},  // a line break is no base32
        {"GEZDGNBVGY3TQOJQ\tGEZDGNBVGY3TQOJQ", false},
        {"GEZDGNBVGY3TQOJ0GEZDGNBVGY3TQOJQ", false},
        {"GEZDGNBVGY3TQOJ1GEZDGNBVGY3TQOJQ", false},
        {"GEZDGNBVGY3TQOJ8GEZDGNBVGY3TQOJQ", false},
        {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJ\xc3\x89", false},
        {"", false},
        {"A", false},  // five bits: no byte at all
        {" -= ", false},
    };
    for (const auto& [secret, valid] : secrets) {
        // 59 / 30 is step 1 and 287082 is the code of counter 1, so a true row also shows that the
        // spelling decodes to the same key as kSecret.
        EXPECT_EQ(verify_totp(secret, "287082", 59), valid) << secret;
    }
}

// Puts the clock in step 1, so the codes of counters 0, 1 and 2 pass and 969429, that of counter
// 3, does not. The data folder does not exist yet; a test that plants a secret file itself has to
// create it first.
class AuthenticatorTest : public DataDirTest {
protected:
    void SetUp() override {
        // The base must run first: it makes the temporary folder and sets m_data, from which
        // secret_file builds its path.
        DataDirTest::SetUp();
        m_clock.set_unix_ms(59'000);  // the code of the moment is 287082
    }
    std::filesystem::path secret_file(const std::string& name = "totp.secret") const {
        return m_data / name;
    }
};

// Each env() is a new object, so what lasts from one call to the next is the secret file and the
// shared clock alone.
TEST_F(AuthenticatorTest, EnableCheckDisable) {
    // No file, and not even a folder, is a plain false and no error.
    EXPECT_EQ(*totp_status(env(), std::nullopt), false);
    ASSERT_TRUE(
        totp_enable(env(), std::nullopt, "  gezd gnbv gy3t qojq gezd gnbv gy3t qojq ", "287082")
            .ok());
    // Only the outer spaces are trimmed before storing. The inner spaces and the lower case stay
    // as typed, and reading the secret copes with them later.
    EXPECT_EQ(slurp(secret_file()), "gezd gnbv gy3t qojq gezd gnbv gy3t qojq");
    EXPECT_EQ(std::filesystem::status(secret_file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(*totp_status(env(), std::nullopt), true);
    EXPECT_EQ(*totp_status(env(), "kid"), false);

    EXPECT_EQ(*totp_check(env(), std::nullopt, "287082"), true);
    EXPECT_EQ(*totp_check(env(), std::nullopt, "287082"), true) << "a code may be used again";
    EXPECT_EQ(*totp_check(env(), std::nullopt, "359152"), true) << "the next step";
    EXPECT_EQ(*totp_check(env(), std::nullopt, "969429"), false);
    // 120 s is step 4, whose window is 3 to 5, so the code of counter 1 has dropped out.
    m_clock.set_unix_ms(120'000);
    EXPECT_EQ(*totp_check(env(), std::nullopt, "287082"), false) << "two steps later";

    ASSERT_TRUE(totp_disable(env(), std::nullopt).ok());
    EXPECT_FALSE(std::filesystem::exists(secret_file()));
    EXPECT_EQ(*totp_status(env(), std::nullopt), false);
    ASSERT_TRUE(totp_disable(env(), std::nullopt).ok()) << "nothing to disable is no error";
}

TEST_F(AuthenticatorTest, TheProfileSelectsTheSecretFile) {
    for (const std::optional<std::string>& profile :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("default")}) {
        ASSERT_TRUE(totp_enable(env(), profile, kSecret, "287082").ok());
        EXPECT_TRUE(std::filesystem::exists(secret_file()));
        // Removed on each pass so that the next pass proves that its own call wrote the file.
        std::filesystem::remove(secret_file());
    }
    ASSERT_TRUE(totp_enable(env(), "my_kid-1", kSecret, "287082").ok());
    EXPECT_EQ(slurp(secret_file("totp-my_kid-1.secret")), kSecret);
    EXPECT_EQ(*totp_check(env(), "my_kid-1", "287082"), true);
    // The loop deleted the default file, and the file of "my_kid-1" does not stand in for it. A
    // check without a secret is an error, unlike a wrong code, which is false.
    EXPECT_EQ(totp_check(env(), std::nullopt, "287082").error(), "Authenticator not set up.");
}

TEST_F(AuthenticatorTest, EnableWritesOnlyAfterAMatchingCode) {
    // The rows fail for different reasons, a code outside the window, a secret that does not
    // decode and an empty code, yet share one answer. The row with the line break shows that the
    // secret is tested before any trimming could mend it.
    const std::pair<std::string, std::string> refused[] = {
        {kSecret, "969429"},
        {std::string(kSecret) + "\n", "287082"},  // checked as sent, line break and all
        {"not base32!", "287082"},
        {kSecret, ""},
    };
    for (const auto& [secret, code] : refused) {
        const auto enabled = totp_enable(env(), std::nullopt, secret, code);
        ASSERT_FALSE(enabled.ok()) << secret << " " << code;
        EXPECT_EQ(enabled.error(),
                  "That code didn't match. Check your Authenticator and try again.");
        // A refusal comes before the folder is made, so a failed attempt leaves no trace on disk.
        EXPECT_FALSE(std::filesystem::exists(m_data));
    }

    // A new secret replaces the old one with a code of its own alone.
    ASSERT_TRUE(totp_enable(env(), std::nullopt, kSecret, "287082").ok());
    const std::string other = "MFRGGZDFMZTWQ2LKNNWG23TPOBYXE43U";  // "abcdefghijklmnopqrst"
    ASSERT_TRUE(totp_enable(env(), std::nullopt, other, "241063").ok());
    EXPECT_EQ(slurp(secret_file()), other);
    EXPECT_EQ(*totp_check(env(), std::nullopt, "287082"), false);
    EXPECT_EQ(*totp_check(env(), std::nullopt, "241063"), true);
}

TEST_F(AuthenticatorTest, WhatTheStoredFileHolds) {
    // spit does not create folders, and the fixture leaves the data folder out.
    std::filesystem::create_directories(m_data);
    const std::pair<std::string, std::string> files[] = {
        {std::string(kSecret) + "\n", "false"},  // read as it is, never trimmed
        {"@@@@", "false"},
        {"", "false"},
        {"GEZD\xff", "Authenticator not set up."},  // not UTF-8
        {kSecret, "true"},
    };
    // A stored secret that is text but does not decode makes the check answer false. One that is
    // not even UTF-8 counts as not set up. The results are turned into text so that one table can
    // hold both outcomes.
    for (const auto& [content, answer] : files) {
        spit(secret_file(), content);
        const auto checked = totp_check(env(), std::nullopt, "287082");
        EXPECT_EQ(checked.ok() ? (*checked ? "true" : "false") : said(checked.error()), answer)
            << content;
    }
    std::filesystem::remove(secret_file());
    // A folder in the file's place cannot be read as a secret, so the check says not set up, while
    // the status only asks whether the name exists.
    std::filesystem::create_directories(secret_file());
    EXPECT_EQ(totp_check(env(), std::nullopt, "287082").error(), "Authenticator not set up.");
    EXPECT_EQ(*totp_status(env(), std::nullopt), true) << "a folder of that name counts";
    // With something inside, the folder could not be removed as an empty one either. The expected
    // text is the system's answer to unlinking a directory.
    std::filesystem::create_directories(secret_file() / "x");
    EXPECT_EQ(totp_disable(env(), std::nullopt).error(), "Is a directory (os error 21)");
}

TEST_F(AuthenticatorTest, BeforeTheEpochTheTimeIsZero) {
    std::filesystem::create_directories(m_data);
    spit(secret_file(), kSecret);
    // A day before the epoch is clamped to time 0, which is step 0: counters 0 and 1 pass and 2 is
    // already too far ahead.
    m_clock.set_unix_ms(-86'400'000);
    EXPECT_EQ(*totp_check(env(), std::nullopt, kHotp[0]), true);
    EXPECT_EQ(*totp_check(env(), std::nullopt, kHotp[1]), true);
    EXPECT_EQ(*totp_check(env(), std::nullopt, kHotp[2]), false);
}

TEST_F(AuthenticatorTest, FolderAndFileFailures) {
    // This Env carries a failed folder lookup instead of a path, and each of the four calls must
    // hand its text on unchanged.
    const Env unnamed(qv::fail(std::string("unknown path")), m_clock.clock(), kCheapKdf);
    EXPECT_EQ(totp_status(unnamed, std::nullopt).error(), "unknown path");
    EXPECT_EQ(totp_enable(unnamed, std::nullopt, kSecret, "287082").error(), "unknown path");
    EXPECT_EQ(totp_check(unnamed, std::nullopt, "287082").error(), "unknown path");
    EXPECT_EQ(totp_disable(unnamed, std::nullopt).error(), "unknown path");
    // The code is looked at first.
    EXPECT_EQ(totp_enable(unnamed, std::nullopt, kSecret, "1").error(),
              "That code didn't match. Check your Authenticator and try again.");

    // Here the data folder's path is a file. Enabling has to write below it and fails, while the
    // status and disabling treat a path below a file as one that does not exist.
    spit(m_root / "a-file", "");
    const Env blocked(m_root / "a-file", m_clock.clock(), kCheapKdf);
    EXPECT_EQ(totp_enable(blocked, std::nullopt, kSecret, "287082").error(),
              "Not a directory (os error 20)");
    EXPECT_EQ(*totp_status(blocked, std::nullopt), false);
    EXPECT_TRUE(totp_disable(blocked, std::nullopt).ok());
}

TEST_F(AuthenticatorTest, UnlockingTakesNoCode) {
    Session session;
    ActivePath active;
    ASSERT_TRUE(create_vault(env(), session, active, std::nullopt, "pw").ok());
    lock_vault(session, active);
    // Enabled while the vault is locked: the authenticator needs neither the session nor the
    // password. The unlock below then succeeds on the password alone, with the secret in place.
    ASSERT_TRUE(totp_enable(env(), std::nullopt, kSecret, "287082").ok());
    EXPECT_TRUE(unlock_vault(env(), session, active, std::nullopt, "pw").ok());
    // Resetting the vault leaves the authenticator on.
    ASSERT_TRUE(reset_vault(env(), session, active, std::nullopt).ok());
    EXPECT_EQ(*totp_status(env(), std::nullopt), true);
}

}  // namespace
