/*
 * Locates, reads and parses the small text file that tells the host where the running program
 * listens and which token to send. A caller takes the paths in order, reads one, and passes the
 * returned text to the parser, which depends on the encoding check made while reading. Failures
 * come back as ready-made error texts, and no state is kept between calls.
 */
#include "bridge_file.hpp"

#include "descriptor.hpp"
#include "platform/data_dir.hpp"
#include "replies.hpp"
#include "text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <optional>

namespace qv::host {

namespace {

// bridge.txt is under 40 bytes; anything far larger was not written by the
// program and is not read whole.
constexpr std::size_t kMaxBridgeFile = 4096;

// The folder the tester build of the program uses; the host looks there
// second.
constexpr std::string_view kTesterFolderName = "com.quorvane.vault.tester";

std::optional<std::uint16_t> parse_port(std::string_view line) {
    if (!line.empty() && line.front() == '+') {
        line.remove_prefix(1);
    }
    const auto value = parse_decimal(line, 65535);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

Result<std::array<std::filesystem::path, 2>, std::string_view> bridge_file_candidates() {
    auto own = platform::data_dir();
    auto tester = platform::data_dir(kTesterFolderName);
    if (!own || !tester) {
        return fail(kNoAppDataDir);
    }
    return std::array<std::filesystem::path, 2>{*own / "bridge.txt", *tester / "bridge.txt"};
}

Result<std::string, std::string_view> read_bridge_file(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO put in its place cannot hold the host.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return fail(kNotRunning);
    }
    struct stat info {};
    // The checks use the open descriptor, not the path, so the file judged here is the one read
    // below even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return fail(kNotRunning);
    }
    std::string text;
    char chunk[1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail(kNotRunning);
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        // Tested after each chunk of at most 1024 bytes, so the text never grows past 5120 bytes;
        // a file of exactly 4096 still passes.
        if (text.size() > kMaxBridgeFile) {
            return fail(kNotRunning);
        }
    }
    if (!is_valid_utf8(text)) {
        return fail(kNotRunning);
    }
    return text;
}

Result<BridgeAddress, std::string_view> parse_bridge_file(std::string_view text) {
    if (text.empty()) {
        return fail(kBadBridgeFile);  // no line at all
    }
    const std::size_t first_end = text.find('\n');
    const auto port = parse_port(trim_white_space(text.substr(0, first_end)));
    if (!port) {
        return fail(kBadBridgeFile);
    }
    BridgeAddress address{*port, {}};
    if (first_end != std::string_view::npos) {
        // If the line feed is the last byte, first_end + 1 equals the size, which substr allows,
        // and the token is empty.
        const std::string_view rest = text.substr(first_end + 1);
        address.token = std::string(trim_white_space(rest.substr(0, rest.find('\n'))));
    }
    return address;
}

}  // namespace qv::host
