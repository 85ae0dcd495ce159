/*
 * Checks message framing over real pipes: a four-byte length, lowest byte first, then that many
 * bytes of body. The length rule is tested on bare headers, reading on bytes fed through a closed
 * pipe, and writing by comparing the raw bytes that come out.
 */
#include "frames.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <string>

namespace {

using namespace std::string_literals;
using qv::host::incoming_length;
using qv::host::read_frame;
using qv::host::write_frame;

// Lengths from 1 to 16,777,216 (2 to the 24th) pass; zero and anything larger give nothing. The
// bytes 00 01 00 00 mean 256, which fixes the byte order.
TEST(HostFrames, BoundsTheIncomingLength) {
    const struct {
        std::array<unsigned char, 4> header;
        std::optional<std::uint32_t> length;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, std::nullopt}, {{0x01, 0x00, 0x00, 0x00}, 1},
        {{0x00, 0x01, 0x00, 0x00}, 256},          {{0xFF, 0xFF, 0xFF, 0x00}, 16'777'215},
        {{0x00, 0x00, 0x00, 0x01}, 16'777'216},   {{0x01, 0x00, 0x00, 0x01}, std::nullopt},
        {{0x00, 0x00, 0x00, 0x80}, std::nullopt}, {{0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(incoming_length(c.header), c.length);
    }
}

// Feeds bytes through a pipe (closed after them) and reads one frame.
std::optional<std::string> frame_from(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // All bytes go in before anyone reads, so they must fit the pipe's buffer. Closing the writing
    // end afterwards lets a frame that is cut short meet the end of input instead of blocking.
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    auto frame = read_frame(fds[0]);
    ::close(fds[0]);
    return frame;
}

TEST(HostFrames, ReadsWholeFramesOnly) {
    const struct {
        std::string bytes;
        std::optional<std::string> frame;
    } cases[] = {
        {"\x02\0\0\0{}"s, "{}"},     {"\x02\0\0\0{}trailing"s, "{}"},
        {"\x01\0\0\0\n"s, "\n"},     {""s, std::nullopt},
        {"\x02\0"s, std::nullopt},   {"\x05\0\0\0abc"s, std::nullopt},
        {"\0\0\0\0"s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_from(c.bytes), c.frame);
    }
}

// An empty body is written as a bare zero length, although the reader refuses such a frame.
TEST(HostFrames, WritesLengthThenBody) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_TRUE(write_frame(fds[1], "{\"ok\":true}"));
    ASSERT_TRUE(write_frame(fds[1], ""));
    ::close(fds[1]);
    char buffer[64];
    // One read takes both frames, as they already wait in the pipe: 4 + 11 bytes and 4 + 0 make
    // 19, below the 64 of the buffer.
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)),
              "\x0b\0\0\0{\"ok\":true}\0\0\0\0"s);
}

TEST(HostFrames, ReportsAClosedOutput) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // By default SIGPIPE would end the test process at the write; ignored, it leaves the write to
    // fail with an error.
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(write_frame(fds[1], "{}"));
    ::close(fds[1]);
}

}  // namespace
