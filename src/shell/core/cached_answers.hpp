// Large command answers, held for the page to fetch once as bytes from our
// own scheme instead of being copied through the web channel's messages.
// Each answer hangs on a fresh random token that the page learns over the
// channel; it is served once, expires soon, and is let go either way, to be
// wiped by its last holder, since answers carry passwords. Used from the UI
// thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// Where the page fetches a cached answer: kCachedAnswerPath + token, on the
// front end's own origin.
inline constexpr std::string_view kCachedAnswerPath = "/.answer/";

// The token in a request path of that form, when it has the shape of one.
std::optional<std::string_view> cached_answer_token(std::string_view path);

// Whether a request for a cached answer may be served, by the initiator the
// engine names for it (its serialised origin).
bool cached_answer_initiator_allowed(std::string_view initiator);

class CachedAnswers final {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t answers = 8;
        std::size_t bytes = std::size_t{96} << 20;
        Clock::duration lifetime = std::chrono::seconds(30);
    };

    // 32 random bytes, in lower-case hexadecimal.
    static constexpr std::size_t kTokenSize = 64;

    CachedAnswers() : CachedAnswers(Limits{}) {}
    explicit CachedAnswers(Limits limits) : m_limits(limits) {}
    ~CachedAnswers();
    CachedAnswers(const CachedAnswers&) = delete;
    CachedAnswers& operator=(const CachedAnswers&) = delete;

    // Takes the answer and answers its token; nothing when holding it would
    // pass the bounds (after expired answers are dropped) or the random
    // generator fails, and the answer is then left with the caller, who
    // sends it the usual way. Its bytes are wiped when the last holder lets
    // them go.
    std::optional<std::string> hold(std::string& answer, Clock::time_point now);
    // The same for an answer whose owner shares it (a cached listing): held as
    // it is, not copied, and left to its owner to wipe.
    std::optional<std::string> hold(std::shared_ptr<const std::string> answer,
                                    Clock::time_point now);

    // The answer of the token, once, before it expires; the entry is gone
    // afterwards. Null for any other token.
    std::shared_ptr<const std::string> take(std::string_view token, Clock::time_point now);

    // Lets go of what has expired.
    void sweep(Clock::time_point now);

    std::size_t count() const { return m_held.size(); }
    std::size_t bytes() const { return m_bytes; }
    const Limits& limits() const { return m_limits; }

private:
    struct Held {
        std::string token;
        std::shared_ptr<const std::string> answer;
        Clock::time_point expires;
    };
    // A fresh token for an answer of `size` bytes, when it fits once expired
    // answers are dropped.
    std::optional<std::string> admit(std::size_t size, Clock::time_point now);
    void keep(std::string token, std::shared_ptr<const std::string> answer, Clock::time_point now);
    void drop(std::size_t index);

    Limits m_limits;
    std::vector<Held> m_held;
    std::size_t m_bytes = 0;
};

}  // namespace qv::shell
