/*
 * Exercises a store that hands out a token for each answer it holds and gives the answer back once
 * for that token. Time is passed in with each call, so expiry is tested to the exact moment
 * without waiting. count and bytes show whether serving and expiry really release what was held.
 * The last tests cover the two checks on a request: whether its path has the shape of a token, and
 * whether its initiator is the program's page.
 */
#include "shell/core/cached_answers.hpp"

#include <gtest/gtest.h>

#include <quorvane/crypto/random_source.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::shell {
namespace {

using namespace std::chrono_literals;
using Clock = CachedAnswers::Clock;

// The clock's epoch. Only the distance from it matters in these tests.
const Clock::time_point t0{};

std::string answer_of(std::size_t size, char fill = 'x') {
    return std::string(size, fill);
}

// What a token serves, as text.
std::optional<std::string> served(CachedAnswers& held, std::string_view token,
                                  Clock::time_point at) {
    // take spends the token. The text is copied out so that a test can compare it by value, with
    // nullopt for a token that finds nothing.
    const std::shared_ptr<const std::string> answer = held.take(token, at);
    return answer ? std::optional<std::string>(*answer) : std::nullopt;
}

// The answers are taken in the reverse order of holding, which shows that a token leads to its own
// answer and not to the oldest.
TEST(CachedAnswers, AnAnswerIsServedOnceWithItsOwnToken) {
    CachedAnswers held;
    std::string first = R"([{"title":"Bank","password":"kQ9#vT2!pL"}])";
    std::string second = answer_of(1000, 'y');
    const auto a = held.hold(first, t0);
    const auto b = held.hold(second, t0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(cached_answer_token(std::string(kCachedAnswerPath) + *a));
    EXPECT_TRUE(first.empty()) << "the store takes the answer over";

    EXPECT_EQ(served(held, *b, t0 + 1s), answer_of(1000, 'y'));
    EXPECT_EQ(served(held, *b, t0 + 1s), std::nullopt) << "a token serves once";
    EXPECT_EQ(served(held, *a, t0 + 2s), R"([{"title":"Bank","password":"kQ9#vT2!pL"}])");
    EXPECT_EQ(served(held, *a, t0 + 2s), std::nullopt);
    EXPECT_EQ(held.count(), 0u);
    EXPECT_EQ(held.bytes(), 0u);
}

TEST(CachedAnswers, TheAnswerMovesThroughWithoutACopyLeftBehind) {
    CachedAnswers held;
    std::string answer = answer_of(1 << 20);
    // A megabyte is far too long for a string's inline buffer, so its bytes are on the heap.
    // Moving keeps that address, whereas a copy would have another.
    const char* const storage = answer.data();
    const auto token = held.hold(answer, t0);
    ASSERT_TRUE(token);
    const auto taken = held.take(*token, t0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->data(), storage);
}

// Holding the same string twice counts its 1000 bytes twice. Serving one and sweeping the other
// must drop the store's references without touching the text, which its owner still uses. A null
// pointer gets no token.
TEST(CachedAnswers, ASharedAnswerIsHeldAsItIsAndLeftWholeToItsOwner) {
    CachedAnswers held({.answers = 8, .bytes = 1 << 20, .lifetime = 10s});
    const auto kept = std::make_shared<const std::string>(answer_of(1000, 'k'));
    const auto served_one = held.hold(kept, t0);
    const auto expiring = held.hold(kept, t0);
    ASSERT_TRUE(served_one && expiring);
    EXPECT_EQ(held.bytes(), 2000u);
    EXPECT_EQ(held.take(*served_one, t0), kept) << "the owner's bytes, not a copy";
    held.sweep(t0 + 10s);
    EXPECT_EQ(held.count(), 0u);
    EXPECT_EQ(held.bytes(), 0u);
    // Only the owner's reference is left; a higher count would mean that the store still keeps
    // one.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(*kept, answer_of(1000, 'k')) << "what the owner keeps is not wiped";
    EXPECT_EQ(held.hold(std::shared_ptr<const std::string>(), t0), std::nullopt);
}

TEST(CachedAnswers, TokensThatAreNotTheHeldOneFindNothing) {
    CachedAnswers held;
    std::string answer = answer_of(100);
    const auto token = held.hold(answer, t0);
    ASSERT_TRUE(token);
    std::string flipped = *token;
    // Picks a digit that differs from the present one, so the token keeps its length and is wrong
    // for certain.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    // Covers an empty token, one character too few, one too many, and two wrong ones of the right
    // length.
    const std::vector<std::string> wrong = {
        "", token->substr(1), *token + "0", flipped, std::string(CachedAnswers::kTokenSize, '0'),
    };
    for (const std::string& w : wrong) {
        EXPECT_EQ(held.take(w, t0), nullptr) << w;
    }
    EXPECT_EQ(held.count(), 1u) << "a wrong guess spends nothing";
    EXPECT_TRUE(held.take(*token, t0));
}

// The lifetime's end is already too late: held at t0 for 10s, the first answer is gone at t0 +
// 10s. The second, held 5s later, lasts until t0 + 15s.
TEST(CachedAnswers, AnAnswerExpiresUnserved) {
    CachedAnswers held({.answers = 8, .bytes = 1 << 20, .lifetime = 10s});
    std::string early = answer_of(100);
    std::string late = answer_of(200);
    const auto a = held.hold(early, t0);
    const auto b = held.hold(late, t0 + 5s);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(held.take(*a, t0 + 10s), nullptr);
    // Asking for the expired answer also dropped it, so only the later one is left before the
    // sweep.
    EXPECT_EQ(held.count(), 1u);
    held.sweep(t0 + 15s);
    EXPECT_EQ(held.count(), 0u);
    EXPECT_EQ(held.bytes(), 0u);
    EXPECT_EQ(held.take(*b, t0 + 15s), nullptr);
}

TEST(CachedAnswers, TheBoundsLeaveTheAnswerWithTheCaller) {
    CachedAnswers held({.answers = 2, .bytes = 1000, .lifetime = 10s});
    struct Case {
        const char* what;
        std::size_t size;
        bool held;
    };
    // The cases run in order on one store. 600 of 1000 bytes leave 400, so 401 is refused and 400
    // fits. After that both limits are used up and a single byte is refused.
    const std::vector<Case> cases = {
        {"fits", 600, true},
        {"more bytes than are left", 401, false},
        {"exactly what is left", 400, true},
        {"one answer more than the count", 1, false},
    };
    std::vector<std::string> tokens;
    for (const Case& c : cases) {
        std::string answer = answer_of(c.size);
        const auto token = held.hold(answer, t0);
        EXPECT_EQ(token.has_value(), c.held) << c.what;
        // A held answer is moved out of the caller's string. A refused one stays whole, so the
        // caller can still deliver it another way.
        EXPECT_EQ(answer.size(), c.held ? 0 : c.size) << c.what;
        if (token) {
            tokens.push_back(*token);
        }
    }
    EXPECT_EQ(held.bytes(), 1000u);
    // Serving one, or its expiry, makes room again.
    ASSERT_TRUE(held.take(tokens.front(), t0));
    // With the first answer served, 400 bytes are held, and 600 more reach the limit of 1000
    // exactly.
    std::string again = answer_of(600);
    EXPECT_TRUE(held.hold(again, t0));
    // Both held answers have expired by t0 + 10s. hold makes room by dropping them itself, as no
    // sweep is called here.
    std::string later = answer_of(1000);
    EXPECT_TRUE(held.hold(later, t0 + 10s));
}

// Without random bytes there is no token, and the answer stays with the caller instead of being
// held under a predictable name.
TEST(CachedAnswers, AFailingRandomGeneratorHoldsNothing) {
    const auto before =
        crypto::detail::set_random_source([](std::uint8_t*, std::size_t) { return false; });
    CachedAnswers held;
    std::string answer = answer_of(100);
    EXPECT_EQ(held.hold(answer, t0), std::nullopt);
    EXPECT_EQ(answer, answer_of(100));
    EXPECT_EQ(held.count(), 0u);
    // The random source is shared by the whole process, so the earlier one has to be put back for
    // the tests that follow.
    crypto::detail::set_random_source(before);
}

// The path must be the prefix followed by exactly kTokenSize lower-case hex digits. "A" and "g"
// are both refused, as is anything before the prefix or after the token.
TEST(HeldAnswerPath, OnlyAPathOfTheTokensShapeNamesAToken) {
    const std::string good(CachedAnswers::kTokenSize, 'a');
    const std::string prefix(kCachedAnswerPath);
    EXPECT_EQ(cached_answer_token(prefix + good), good);
    const std::vector<std::string> refused = {
        "/index.html",
        prefix,
        prefix + good.substr(1),
        prefix + good + "a",
        prefix + std::string(CachedAnswers::kTokenSize, 'A'),
        prefix + std::string(CachedAnswers::kTokenSize - 1, 'a') + "g",
        prefix + good + "/",
        "/x" + prefix + good,
        "/.answer" + good,
    };
    for (const std::string& path : refused) {
        EXPECT_EQ(cached_answer_token(path), std::nullopt) << path;
    }
}

// The initiator is compared as a whole: a port, a user name, another case or a trailing slash is
// enough to refuse it.
TEST(HeldAnswerPath, OnlyOurPagesRequestsAreServed) {
    struct Case {
        const char* initiator;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"null", true},  // how the engine names our page's own requests
        {"quorvane://app", true},
        {"", false},  // the engine's or the program's own load
        {"https://evil.example", false},
        {"quorvane://other", false},
        {"quorvane://app:8080", false},
        {"quorvane://user@app", false},
        {"file://", false},
        {"NULL", false},
        {"null/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cached_answer_initiator_allowed(c.initiator), c.allowed) << c.initiator;
    }
}

}  // namespace
}  // namespace qv::shell
