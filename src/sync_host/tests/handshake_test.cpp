/*
 * Checks, in memory and without a socket, the byte layouts a phone and the desktop exchange: the
 * hello, the header before a served vault and the push that comes back. Small builders make the
 * input, and tables hold the expected results. The push reader keeps state between feeds, so each
 * case runs with a fresh reader for each piece size.
 */
#include "sync_host/lan/handshake.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace qv::sync_host;
using Bytes = std::vector<std::uint8_t>;

// The filler rises from 0xA0, so a token cut at the wrong offset would not compare equal.
Bytes hello_with(std::string_view magic) {
    Bytes hello(magic.begin(), magic.end());
    for (std::size_t i = 0; hello.size() < kHelloSize; ++i) {
        hello.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
    return hello;
}

TEST(Hello, OnlyTheMagicQV1CarriesAToken) {
    const struct {
        std::string_view magic;
        bool accepted;
    } cases[] = {{"QV1", true}, {"QV2", false}, {"qv1", false}, {"\0V1", false}, {"QVX", false}};
    for (const auto& c : cases) {
        // The literal "\0V1" becomes an empty string_view, since its length stops at the first
        // zero byte. Its pointer still reaches all three characters, so copying exactly 3 bytes
        // restores the magic.
        const Bytes hello = hello_with(std::string(c.magic.data(), 3));
        const auto token =
            parse_hello(std::span<const std::uint8_t, kHelloSize>(hello.data(), kHelloSize));
        EXPECT_EQ(token.has_value(), c.accepted) << c.magic;
        if (token) {
            EXPECT_TRUE(std::equal(token->begin(), token->end(), hello.begin() + 3));
        }
    }
}

// 307 is 0x0133, hence the final bytes 01 33; the length with eight different bytes shows up any
// swapped order.
TEST(VaultFrame, StatusThenLengthBigEndian) {
    const struct {
        std::uint64_t length;
        std::array<std::uint8_t, 9> bytes;
    } cases[] = {
        {0, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {307, {1, 0, 0, 0, 0, 0, 0, 0x01, 0x33}},
        {0x0102030405060708, {1, 1, 2, 3, 4, 5, 6, 7, 8}},
        {UINT64_MAX, {1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vault_frame_header(c.length), c.bytes) << c.length;
    }
}

// Announced length and real body size are separate, so a case can promise more or less than it
// sends: push_of(3, 7) is 16 bytes, of which the reader takes 1 + 8 + 3 = 12.
Bytes push_of(std::uint64_t announced, std::size_t body_bytes, std::uint8_t flag = kPushFollows) {
    Bytes bytes = {flag};
    for (int i = 7; i >= 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(announced >> (8 * i)));
    }
    for (std::size_t i = 0; i < body_bytes; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    return bytes;
}

// The same bytes give the same end state whether they come whole, byte by
// byte or in uneven pieces.
TEST(PushReaderTest, StatesForEveryLengthAndEveryCut) {
    using State = PushReader::State;
    const struct {
        const char* what;
        Bytes bytes;
        std::uint64_t max;
        State end;
        std::size_t consumed;
    } cases[] = {
        {"no flag yet", {}, 100, State::Flag, 0},
        {"flag 0", {0x00, 0x01}, 100, State::NoPush, 1},
        {"flag 2", {0x02}, 100, State::NoPush, 1},
        {"length cut", {0x01, 0, 0, 0}, 100, State::Length, 4},
        {"length 0", push_of(0, 5), 100, State::OutOfRange, 9},
        {"length over the bound", push_of(101, 5), 100, State::OutOfRange, 9},
        {"length at the bound", push_of(100, 100), 100, State::Complete, 109},
        {"body cut", push_of(10, 4), 100, State::Body, 13},
        {"bytes after the body stay unread", push_of(3, 7), 100, State::Complete, 12},
        {"largest length", push_of(UINT64_MAX, 1), UINT64_MAX, State::Body, 10},
        {"lan bound + 1", push_of(kMaxLanPush + 1, 1), kMaxLanPush, State::OutOfRange, 9},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            PushReader reader(c.max);
            std::size_t consumed = 0;
            // The position moves on by the whole piece whatever feed took, so a finished reader is
            // fed again and must then take 0 bytes.
            for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
                const std::size_t n = std::min(piece, c.bytes.size() - at);
                consumed += reader.feed(std::span(c.bytes).subspan(at, n));
            }
            EXPECT_EQ(reader.state(), c.end);
            EXPECT_EQ(consumed, c.consumed);
            if (c.end == State::Complete) {
                EXPECT_EQ(reader.body().size(), reader.length());
                EXPECT_TRUE(
                    std::equal(reader.body().begin(), reader.body().end(), c.bytes.begin() + 9));
                EXPECT_EQ(reader.wanted(), 0u);
            }
        }
    }
}

// The full bound is announced but only 10 body bytes arrive: the buffer must grow with what came,
// not with the announced length.
TEST(PushReaderTest, TakesNoRoomOnThePeersWord) {
    PushReader reader;
    const Bytes start = push_of(kMaxLanPush, 10);
    reader.feed(start);
    EXPECT_EQ(reader.state(), PushReader::State::Body);
    EXPECT_EQ(reader.wanted(), kMaxLanPush - 10);
    EXPECT_LT(reader.body().capacity(), 4096u);
}

}  // namespace
