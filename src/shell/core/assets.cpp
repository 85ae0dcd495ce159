/*
 * Turns a request path into a file of the embedded table, and that file's compressed bytes into
 * plain ones. The path is trimmed, decoded and tried as a series of keys, and the entry found is a
 * pointer into the table, still compressed. Unpacking and naming the media type are separate
 * steps, taken from the entry's bytes and its key. Nothing is cached or shared between calls, so
 * each unpacking starts a decoder of its own.
 */
#include "shell/core/assets.hpp"

#include "platform/hex.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace qv::shell {

namespace {

constexpr std::string_view kStartPage = "/index.html";

// Each file of the front end is well under this once decompressed; a stream
// that inflates beyond it is not one the build made.
constexpr std::size_t kMaxPlainSize = 64u * 1024u * 1024u;

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const AssetEntry* find_asset(const FrontEnd& front_end, std::string_view key) {
    // A linear, case-sensitive scan: with duplicate keys the first wins. The pointer is good for
    // as long as the storage behind the span.
    const auto it = std::find_if(front_end.assets.begin(), front_end.assets.end(),
                                 [key](const AssetEntry& e) { return e.key == key; });
    return it == front_end.assets.end() ? nullptr : &*it;
}

const PageHashes* find_page_hashes(const FrontEnd& front_end, std::string_view key) {
    const auto it = std::find_if(front_end.pages.begin(), front_end.pages.end(),
                                 [key](const PageHashes& p) { return p.key == key; });
    return it == front_end.pages.end() ? nullptr : &*it;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the sign, so a cut-off escape such as "%4" at the end is
        // copied as it stands. Output is not scanned again: "%2541" gives "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = platform::hex_value(text[i + 1]);
            const int lo = platform::hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

const AssetEntry* resolve_request(const FrontEnd& front_end, std::string_view url_path) {
    std::string_view path = url_path;
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    // Tested afresh, since "/" is already empty here. Trimming comes before decoding, so an
    // escaped slash at either end stays part of the name.
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    std::string decoded = percent_decode(path);
    if (decoded.empty()) {
        decoded = "index.html";
    }
    const std::string key = "/" + decoded;
    // For "/docs/" the keys tried are "/docs", "/docs.html" and "/docs/index.html".
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
        if (const AssetEntry* entry = find_asset(front_end, candidate)) {
            return entry;
        }
    }
    return find_asset(front_end, kStartPage);
}

Result<std::vector<std::uint8_t>, std::string> decompress(std::span<const std::uint8_t> brotli) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) {
        return fail(std::string("out of memory"));
    }
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    std::size_t avail_in = brotli.size();
    const std::uint8_t* next_in = brotli.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // All input is handed over at once, so a decoder asking for more means a truncated stream: the
    // loop ends and the check below fails it.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t avail_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        const std::size_t produced = chunk.size() - avail_out;
        // Checked before the chunk is appended, so the output never grows past the limit. The
        // error replaces even a success reported with this last chunk.
        if (out.size() + produced > kMaxPlainSize) {
            result = BROTLI_DECODER_RESULT_ERROR;
            break;
        }
        out.insert(out.end(), chunk.data(), chunk.data() + produced);
    }
    BrotliDecoderDestroyInstance(state);
    // Bytes left over after a complete stream also count as corruption.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) {
        return fail(std::string("corrupt front-end file"));
    }
    return out;
}

std::string_view mime_type_for(std::string_view key) {
    struct Type {
        std::string_view suffix;
        std::string_view mime;
    };
    static constexpr std::array<Type, 12> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
        {".webmanifest", "application/manifest+json"},
    }};
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Order does not matter: each suffix starts at its only dot, so ".js" matches neither "a.mjs"
    // nor "a.json".
    for (const Type& t : kTypes) {
        if (ends_with(lower, t.suffix)) {
            return t.mime;
        }
    }
    return "application/octet-stream";
}

}  // namespace qv::shell
