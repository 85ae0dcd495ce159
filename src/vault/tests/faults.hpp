// Failures on purpose for the vault-service tests: a file-size limit that
// makes every write past it fail as a full disk would, and a random
// generator that gives out after a number of draws.
#pragma once

#include <quorvane/crypto/random_source.hpp>

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>

namespace qv::vault::testing {

// While it lives, a file cannot grow past `bytes`: a write beyond that fails
// with EFBIG (the signal the kernel would send is ignored meanwhile). The
// tests run as root, for whom no file mode stops a write; this does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previous_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::signal(SIGXFSZ, m_previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    sighandler_t m_previous_handler = SIG_DFL;
};

inline constexpr const char* kFileTooLarge = "File too large (os error 27)";

// The system generator for the first `draws` calls, failures after them;
// counts the calls either way. One at a time per process.
class RandomThatGivesOut {
public:
    explicit RandomThatGivesOut(int draws = INT_MAX) {
        s_left = draws;
        s_calls = 0;
        s_system = crypto::detail::set_random_source(&draw);
    }
    ~RandomThatGivesOut() { crypto::detail::set_random_source(s_system); }
    RandomThatGivesOut(const RandomThatGivesOut&) = delete;
    RandomThatGivesOut& operator=(const RandomThatGivesOut&) = delete;

    int calls() const { return s_calls; }

private:
    static bool draw(std::uint8_t* out, std::size_t size) {
        ++s_calls;
        if (s_left.fetch_sub(1) <= 0) {
            return false;
        }
        return s_system(out, size);
    }

    static inline std::atomic<int> s_left{0};
    static inline std::atomic<int> s_calls{0};
    static inline crypto::detail::RandomSource s_system = nullptr;
};

}  // namespace qv::vault::testing
