#include "shell/core/cached_answers.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <quorvane/crypto/random.hpp>
#include <quorvane/crypto/secret.hpp>

#include "shell/core/url_scope.hpp"

namespace qv::shell {

namespace {

bool is_token_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<std::string> fresh_token() {
    std::array<std::uint8_t, CachedAnswers::kTokenSize / 2> random{};
    if (!crypto::random_fill(random).ok()) {
        return std::nullopt;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(CachedAnswers::kTokenSize);
    for (const std::uint8_t b : random) {
        token += kHex[b >> 4];
        token += kHex[b & 0x0f];
    }
    crypto::secure_wipe(random);
    return token;
}

}  // namespace

std::optional<std::string_view> cached_answer_token(std::string_view path) {
    if (!path.starts_with(kCachedAnswerPath)) {
        return std::nullopt;
    }
    const std::string_view token = path.substr(kCachedAnswerPath.size());
    if (token.size() != CachedAnswers::kTokenSize) {
        return std::nullopt;
    }
    for (const char c : token) {
        if (!is_token_char(c)) {
            return std::nullopt;
        }
    }
    return token;
}

bool cached_answer_initiator_allowed(std::string_view initiator) {
    // Our page's own requests: the engine of this Qt names their initiator
    // as an opaque origin ("null") and sends neither Origin nor Referer,
    // while a page of any other scheme cannot reach ours at all (it is a
    // local scheme). Refused: any other origin named, and no initiator,
    // which is a load the engine or the program made itself.
    if (initiator == "null") {
        return true;
    }
    const std::optional<Url> url = parse_url(initiator);
    return url && url->hierarchical && url->scheme == kAppScheme && url->host == kAppHost &&
           !url->port && !url->has_userinfo && url->rest == "/";
}

CachedAnswers::~CachedAnswers() {
    while (!m_held.empty()) {
        drop(m_held.size() - 1);
    }
}

std::optional<std::string> CachedAnswers::admit(std::size_t size, Clock::time_point now) {
    sweep(now);
    if (m_held.size() >= m_limits.answers || size > m_limits.bytes - m_bytes) {
        return std::nullopt;
    }
    return fresh_token();
}

void CachedAnswers::keep(std::string token, std::shared_ptr<const std::string> answer,
                         Clock::time_point now) {
    m_bytes += answer->size();
    m_held.push_back(Held{std::move(token), std::move(answer), now + m_limits.lifetime});
}

std::optional<std::string> CachedAnswers::hold(std::string& answer, Clock::time_point now) {
    std::optional<std::string> token = admit(answer.size(), now);
    if (!token) {
        return std::nullopt;
    }
    // Moved, not copied: the bytes stay where the caller's answer had them.
    std::shared_ptr<const std::string> owned = crypto::shared_wiped(std::move(answer));
    answer.clear();
    keep(*token, std::move(owned), now);
    return token;
}

std::optional<std::string> CachedAnswers::hold(std::shared_ptr<const std::string> answer,
                                               Clock::time_point now) {
    if (!answer) {
        return std::nullopt;
    }
    std::optional<std::string> token = admit(answer->size(), now);
    if (token) {
        keep(*token, std::move(answer), now);
    }
    return token;
}

std::shared_ptr<const std::string> CachedAnswers::take(std::string_view token,
                                                       Clock::time_point now) {
    sweep(now);
    if (token.size() != kTokenSize) {
        return nullptr;
    }
    // Every entry is compared in full, so the time taken tells nothing of
    // how much of a token was right.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < m_held.size(); ++i) {
        if (crypto::constant_time_equal(bytes_of(m_held[i].token), bytes_of(token))) {
            found = i;
        }
    }
    if (!found) {
        return nullptr;
    }
    std::shared_ptr<const std::string> answer = m_held[*found].answer;
    drop(*found);
    return answer;
}

void CachedAnswers::sweep(Clock::time_point now) {
    for (std::size_t i = m_held.size(); i-- > 0;) {
        if (m_held[i].expires <= now) {
            drop(i);
        }
    }
}

void CachedAnswers::drop(std::size_t index) {
    Held& held = m_held[index];
    m_bytes -= held.answer->size();
    // The last holder of an answer wipes it as it lets go.
    held.answer.reset();
    crypto::secure_wipe(held.token);
    m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace qv::shell
